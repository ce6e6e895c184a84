// GIF pictures: every frame's pixels decoded and every extension read, up to the trailer.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "recovery/checks/FileBytes.h"
#include "recovery/checks/KindChecks.h"

namespace salvorin::recovery {
namespace {

// An animation has a few hundred frames; one built to exhaust the check has far more.
constexpr std::int64_t kLargestFrameCount = 1 << 16;
// Summed over all frames, so many small frames reach it as surely as a few huge ones.
constexpr std::int64_t kLargestPixelCount = std::int64_t{1} << 30;

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// The library's read callback. The count is cut to what remains, so `at` never passes the end, and
// the library takes a count shorter than it asked for as a failed read.
int ReadBytes(GifFileType* gif, GifByteType* out, int length) {
  auto& reader = *static_cast<Reader*>(gif->UserData);
  const std::size_t count = std::min<std::size_t>(length, reader.bytes.size() - reader.at);
  std::memcpy(out, reader.bytes.data() + reader.at, count);
  reader.at += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

bool ReadExtension(GifFileType& gif) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(&gif, &code, &block) == GIF_ERROR) return false;
  // The library hands out an extension block by block and gives null after the last; stopping
  // sooner would leave the next record's type to be read from the middle of this extension.
  while (block != nullptr)
    if (DGifGetExtensionNext(&gif, &block) == GIF_ERROR) return false;
  return true;
}

bool ReadFrame(GifFileType& gif, std::vector<GifPixelType>& line) {
  if (DGifGetImageDesc(&gif) == GIF_ERROR) return false;
  const int width = gif.Image.Width;
  // The buffer is shared by all frames and resized for each; at least one element keeps its
  // pointer valid for a frame of zero width.
  line.resize(static_cast<std::size_t>(std::max(width, 1)));
  for (int y = 0; y < gif.Image.Height; ++y)
    if (DGifGetLine(&gif, line.data(), width) == GIF_ERROR) return false;
  return true;
}

Integrity ReadRecords(GifFileType& gif) {
  std::vector<GifPixelType> line;
  std::int64_t frames = 0, pixels = 0;
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  while (record != TERMINATE_RECORD_TYPE) {
    if (DGifGetRecordType(&gif, &record) == GIF_ERROR) return Integrity::Damaged;
    if (record == EXTENSION_RECORD_TYPE && !ReadExtension(gif)) return Integrity::Damaged;
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (!ReadFrame(gif, line)) return Integrity::Damaged;
    pixels += std::int64_t{gif.Image.Width} * gif.Image.Height;
    // The limits are tested after a frame is decoded: with frames of 1000 by 1000, the 1074th
    // brings the sum to 1,074,000,000, above 1,073,741,824, and the file is left unchecked.
    if (++frames > kLargestFrameCount || pixels > kLargestPixelCount) return Integrity::Unchecked;
  }
  return frames > 0 ? Integrity::Whole : Integrity::Damaged;
}

}  // namespace

Integrity CheckGifFile(const std::string& fileName) {
  const auto bytes = ReadFileBytes(fileName);
  if (!bytes) return Integrity::Unchecked;
  // Declared before `gif`, so that the bytes and the reader outlive the handle that points to
  // them.
  Reader reader{BytesOf(*bytes)};
  int error = 0;
  const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, ReadBytes, &error));
  if (!gif) return Integrity::Unreadable;
  return ReadRecords(*gif);
}

}  // namespace salvorin::recovery
