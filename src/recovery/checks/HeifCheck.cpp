// HEIC, HEIF and AVIF pictures: the primary image decoded strictly, so that a fault in its coded
// data is an error rather than a picture patched over. The HEVC and AV1 decoders take a run of
// zeros in the coded data for pictures of their own, so the media data is also searched for the
// sectors of zeros that unreadable sectors of a card leave.
#include <libheif/heif.h>

#include <memory>

#include "recovery/checks/FileBytes.h"
#include "recovery/checks/KindChecks.h"

namespace salvorin::recovery {
namespace {

// Wider or taller pictures than this are refused before anything is decoded.
constexpr int kLargestSide = 1 << 14;

struct ContextCloser {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleCloser {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageCloser {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsCloser {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

bool Failed(const heif_error& error) { return error.code != heif_error_Ok; }

Integrity DecodePrimary(heif_context& context) {
  heif_image_handle* handle = nullptr;
  if (Failed(heif_context_get_primary_image_handle(&context, &handle)))
    return Integrity::Unreadable;
  const std::unique_ptr<heif_image_handle, HandleCloser> primary(handle);
  const std::unique_ptr<heif_decoding_options, OptionsCloser> options(
      heif_decoding_options_alloc());
  options->ignore_transformations = 1;
  options->strict_decoding = 1;
  heif_image* image = nullptr;
  const heif_error error = heif_decode_image(primary.get(), &image, heif_colorspace_undefined,
                                            heif_chroma_undefined, options.get());
  const std::unique_ptr<heif_image, ImageCloser> decoded(image);
  if (error.code == heif_error_Unsupported_feature ||
      error.code == heif_error_Memory_allocation_error)
    return Integrity::Unchecked;
  return Failed(error) ? Integrity::Damaged : Integrity::Whole;
}

}  // namespace

Integrity CheckHeifFile(const std::string& fileName) {
  const auto bytes = ReadFileBytes(fileName);
  if (!bytes) return Integrity::Unchecked;
  const std::unique_ptr<heif_context, ContextCloser> context(heif_context_alloc());
  heif_context_set_maximum_image_size_limit(context.get(), kLargestSide);
  // The checker already decodes a file on each processor.
  heif_context_set_max_decoding_threads(context.get(), 0);
  const heif_error read = heif_context_read_from_memory_without_copy(context.get(), bytes->data(),
                                                                    bytes->size(), nullptr);
  // Boxes that point past the file's end: it was cut.
  if (read.subcode == heif_suberror_End_of_data) return Integrity::Damaged;
  if (Failed(read)) return Integrity::Unreadable;
  const Integrity decoded = DecodePrimary(*context);
  const ByteRange media = MediaDataOf(BytesOf(*bytes));
  if (decoded == Integrity::Whole && HasZeroSector(BytesOf(*bytes), media.begin, media.end))
    return Integrity::Damaged;
  return decoded;
}

}  // namespace salvorin::recovery
