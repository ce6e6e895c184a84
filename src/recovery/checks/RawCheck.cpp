// RAW files of cameras: opened and their raw data unpacked. The unpacking counts the faults it
// meets in coded data, but reads uncompressed data as far as the file goes without a word, and
// leaves a lossless DNG tile that is no JPEG at all unfilled: so the stream it reads from notes
// every read that the file's end cut short, and which bytes the unpacking read, where a sector
// of zeros is a sector the card could not give (a sensor's noise never reads zero so long).
#include "recovery/checks/FileBytes.h"
#include "recovery/checks/KindChecks.h"
#include "recovery/checks/RawFile.h"

namespace salvorin::recovery {
namespace {

// Every coding of raw data that cameras use spends at least a bit on each pixel; reading less
// than half that means the raw data was not where the header says.
bool ReadTooLittle(const WatchingStream& stream, const libraw_image_sizes_t& sizes) {
  const std::uint64_t pixels = std::uint64_t{sizes.raw_width} * sizes.raw_height;
  return !stream.handedToJpeg && stream.bytesRead < pixels / 16;
}

}  // namespace

Integrity CheckRawFile(const std::string& fileName) {
  RawFile file(fileName);
  switch (file.Outcome()) {
    case RawFile::Opening::NotRead: return Integrity::Unchecked;
    case RawFile::Opening::Unreadable: return Integrity::Unreadable;
    case RawFile::Opening::Opened: break;
  }
  LibRaw& raw = file.Processor();
  WatchingStream& stream = file.Stream();
  // Reading the header may look past the end; only the raw data must be there.
  stream.StartCounting();
  const int unpacked = raw.unpack();
  if (unpacked == LIBRAW_UNSUFFICIENT_MEMORY || unpacked == LIBRAW_TOO_BIG)
    return Integrity::Unchecked;
  const bool whole = unpacked == LIBRAW_SUCCESS && file.DataFaults() == 0 && !stream.readPastEnd &&
                     !ReadTooLittle(stream, raw.imgdata.sizes) &&
                     !HasZeroSector(file.Bytes(), stream.firstRead, stream.lastRead);
  return whole ? Integrity::Whole : Integrity::Damaged;
}

}  // namespace salvorin::recovery
