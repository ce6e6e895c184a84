// JPEG photos: decoded at 1/8 scale, which still reads all the coded data, and walked strictly;
// a photo rebuilt from pieces is decoded whole to see that its picture goes on across each join.
#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "recovery/checks/PhotoCheck.h"
#include "recovery/checks/FileBytes.h"
#include "recovery/checks/KindChecks.h"
#include "recovery/rebuild/JpegWalk.h"
#include "recovery/rebuild/Seams.h"

namespace salvorin::recovery {
namespace {

struct DecompressorCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, DecompressorCloser>;

// The strict walk of the coded data: a photo that holds a sector of text, or of zeros where the
// picture is not flat, or that breaks anywhere, is not whole even where the decoder fills in.
bool WalksWhole(std::span<const std::uint8_t> bytes) {
  rebuild::JpegWalk walk;
  walk.Feed(bytes);
  return walk.State() == rebuild::JpegWalk::Verdict::Ended ||
         walk.State() == rebuild::JpegWalk::Verdict::Unsupported;
}

// The first MCU that the bytes after each join decode, joins in increasing order.
std::vector<std::int64_t> McusAtJoins(std::span<const std::uint8_t> bytes,
                                      std::span<const std::int64_t> joins) {
  rebuild::JpegWalk walk;
  std::vector<std::int64_t> mcus;
  std::size_t fed = 0;
  for (const std::int64_t join : joins) {
    const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(join, 0, std::ssize(bytes)));
    walk.Feed(bytes.subspan(fed, at - fed));
    fed = at;
    mcus.push_back(walk.McusDone());
  }
  return mcus;
}

struct Frame {
  int width = 0;
  int height = 0;
  int subsampling = 0;
};

std::optional<Frame> ReadFrame(void* decompressor, std::span<const std::uint8_t> bytes) {
  Frame frame;
  int colourspace = 0;
  if (bytes.empty() ||
      tjDecompressHeader3(decompressor, bytes.data(), bytes.size(), &frame.width, &frame.height,
                          &frame.subsampling, &colourspace) != 0 ||
      frame.width <= 0 || frame.height <= 0)
    return std::nullopt;
  return frame;
}

// The picture in grey at full size; a photo cut short decodes with the rest left grey.
std::optional<std::vector<std::uint8_t>> DecodeGrey(void* decompressor,
                                                    std::span<const std::uint8_t> bytes,
                                                    const Frame& frame) {
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(frame.width) *
                                 static_cast<std::size_t>(frame.height));
  if (tjDecompress2(decompressor, bytes.data(), bytes.size(), grey.data(), frame.width, 0,
                    frame.height, TJPF_GRAY, 0) != 0 &&
      tjGetErrorCode(decompressor) != TJERR_WARNING)
    return std::nullopt;
  return grey;
}

rebuild::GreyPicture PictureOf(const std::vector<std::uint8_t>& grey, const Frame& frame) {
  return {grey, frame.width, frame.height, tjMCUWidth[frame.subsampling],
          tjMCUHeight[frame.subsampling]};
}

// Whether the picture goes on across every join, decoded whole in grey.
bool JoinsContinue(void* decompressor, std::span<const std::uint8_t> bytes, const Frame& frame,
                   std::span<const std::int64_t> joins) {
  const auto grey = DecodeGrey(decompressor, bytes, frame);
  if (!grey) return false;
  const rebuild::GreyPicture picture = PictureOf(*grey, frame);
  const std::vector<std::int64_t> mcus = McusAtJoins(bytes, joins);
  return std::all_of(mcus.begin(), mcus.end(),
                     [&](std::int64_t mcu) { return rebuild::ContinuesAcross(picture, mcu); });
}

}  // namespace

PhotoClass CheckPhoto(std::span<const std::uint8_t> bytes, std::span<const std::int64_t> joins) {
  const Decompressor decompressor(tjInitDecompress());
  if (!decompressor) return PhotoClass::NotAPicture;
  const std::optional<Frame> frame = ReadFrame(decompressor.get(), bytes);
  if (!frame) return PhotoClass::NotAPicture;
  const tjscalingfactor eighth{1, 8};
  const int scaledWidth = TJSCALED(frame->width, eighth);
  const int scaledHeight = TJSCALED(frame->height, eighth);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(scaledWidth) * scaledHeight * 3);
  // A progressive photo of a camera has about ten scans; one of thousands is built to take
  // the decoder's time.
  if (tjDecompress2(decompressor.get(), bytes.data(), bytes.size(), pixels.data(), scaledWidth, 0,
                    scaledHeight, TJPF_RGB, TJFLAG_LIMITSCANS) != 0 ||
      !WalksWhole(bytes))
    return PhotoClass::Damaged;
  if (!joins.empty() && !JoinsContinue(decompressor.get(), bytes, *frame, joins))
    return PhotoClass::Damaged;
  return PhotoClass::Whole;
}

std::optional<double> JoinRoughness(std::span<const std::uint8_t> photo, std::int64_t join) {
  const Decompressor decompressor(tjInitDecompress());
  if (!decompressor) return std::nullopt;
  const std::optional<Frame> frame = ReadFrame(decompressor.get(), photo);
  if (!frame) return std::nullopt;
  const auto grey = DecodeGrey(decompressor.get(), photo, *frame);
  if (!grey) return std::nullopt;
  const std::int64_t joins[] = {join};
  return rebuild::SeamRoughness(PictureOf(*grey, *frame), McusAtJoins(photo, joins).front());
}

Integrity CheckJpegFile(const std::string& fileName) { return CheckRebuiltJpegFile(fileName, {}); }

Integrity CheckRebuiltJpegFile(const std::string& fileName, std::span<const std::int64_t> joins) {
  const auto bytes = ReadFileBytes(fileName);
  if (!bytes) return Integrity::Unchecked;
  switch (CheckPhoto(BytesOf(*bytes), joins)) {
    case PhotoClass::Whole: return Integrity::Whole;
    case PhotoClass::Damaged: return Integrity::Damaged;
    case PhotoClass::NotAPicture: return Integrity::Unreadable;
  }
  return Integrity::Unreadable;
}

}  // namespace salvorin::recovery
