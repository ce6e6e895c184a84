// PNG pictures: every row decoded and every chunk's CRC checked, up to IEND.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "recovery/checks/FileBytes.h"
#include "recovery/checks/KindChecks.h"

namespace salvorin::recovery {
namespace {

constexpr png_uint_32 kLargestSide = 1 << 16;
constexpr std::uint64_t kLargestPixelCount = std::uint64_t{1} << 28;
// Text and colour-profile chunks are inflated in memory: none of a real file is this large.
constexpr png_alloc_size_t kLargestChunk = 16 << 20;

// What the decoding needs past a fault: the library leaves by longjmp, so this lives outside the
// function that calls setjmp.
struct Decoding {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  std::vector<png_byte> row;
  Integrity onFault = Integrity::Unreadable;  // what a fault means at the stage reached
};

void ReadBytes(png_structp png, png_bytep out, std::size_t length) {
  auto& decoding = *static_cast<Decoding*>(png_get_io_ptr(png));
  if (length > decoding.bytes.size() - decoding.at) png_error(png, "the file ends early");
  std::memcpy(out, decoding.bytes.data() + decoding.at, length);
  decoding.at += length;
}

[[noreturn]] void LeaveOnFault(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

void ReadRows(png_structp png, png_infop info, Decoding& decoding) {
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  decoding.row.resize(png_get_rowbytes(png, info));
  const png_uint_32 height = png_get_image_height(png, info);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, decoding.row.data(), nullptr);
}

Integrity Decode(png_structp png, png_infop info, Decoding& decoding) {
  if (setjmp(png_jmpbuf(png))) return decoding.onFault;
  png_set_read_fn(png, &decoding, ReadBytes);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_user_limits(png, kLargestSide, kLargestSide);
  png_set_chunk_malloc_max(png, kLargestChunk);
  png_read_info(png, info);
  const std::uint64_t pixels =
      std::uint64_t{png_get_image_width(png, info)} * png_get_image_height(png, info);
  if (pixels > kLargestPixelCount) return Integrity::Unchecked;
  decoding.onFault = Integrity::Damaged;
  ReadRows(png, info, decoding);
  png_read_end(png, nullptr);
  return Integrity::Whole;
}

}  // namespace

Integrity CheckPngFile(const std::string& fileName) {
  const auto bytes = ReadFileBytes(fileName);
  if (!bytes) return Integrity::Unchecked;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, LeaveOnFault, IgnoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  Decoding decoding;
  decoding.bytes = BytesOf(*bytes);
  const Integrity integrity = info ? Decode(png, info, decoding) : Integrity::Unchecked;
  png_destroy_read_struct(&png, &info, nullptr);
  return integrity;
}

}  // namespace salvorin::recovery
