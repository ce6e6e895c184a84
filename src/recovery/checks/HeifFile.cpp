#include "recovery/checks/HeifFile.h"

#include "recovery/checks/FileBytes.h"

namespace salvorin::recovery {
namespace {

// Wider or taller pictures than this are refused before anything is decoded.
constexpr int kLargestSide = 1 << 14;

}  // namespace

HeifFile::HeifFile(const std::string& fileName) {
  auto bytes = ReadFileBytes(fileName);
  if (!bytes) return;
  bytes_ = std::move(*bytes);
  context_.reset(heif_context_alloc());
  heif_context_set_maximum_image_size_limit(context_.get(), kLargestSide);
  // The check and the thumbnails each run on threads of their own already.
  heif_context_set_max_decoding_threads(context_.get(), 0);
  const heif_error read = heif_context_read_from_memory_without_copy(
      context_.get(), bytes_.data(), bytes_.size(), nullptr);
  if (read.subcode == heif_suberror_End_of_data)
    outcome_ = Opening::Cut;
  else
    outcome_ = read.code == heif_error_Ok ? Opening::Opened : Opening::Unreadable;
}

std::span<const std::uint8_t> HeifFile::Bytes() const { return BytesOf(bytes_); }

HeifHandle PrimaryImage(heif_context& context) {
  heif_image_handle* handle = nullptr;
  if (heif_context_get_primary_image_handle(&context, &handle).code != heif_error_Ok) return {};
  return HeifHandle(handle);
}

}  // namespace salvorin::recovery
