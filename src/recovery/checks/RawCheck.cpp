// RAW files of cameras: opened and their raw data unpacked. The unpacking counts the faults it
// meets in coded data, but reads uncompressed data as far as the file goes without a word, and
// leaves a lossless DNG tile that is no JPEG at all unfilled: so the stream it reads from notes
// every read that the file's end cut short, and which bytes the unpacking read, where a sector
// of zeros is a sector the card could not give (a sensor's noise never reads zero so long).
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "recovery/checks/FileBytes.h"
#include "recovery/checks/KindChecks.h"

namespace salvorin::recovery {
namespace {

// The raw data of today's largest sensors takes a few hundred megabytes unpacked.
constexpr unsigned kLargestRawMegabytes = 1024;

class EndWatchingStream final : public LibRaw_buffer_datastream {
 public:
  using LibRaw_buffer_datastream::LibRaw_buffer_datastream;

  int read(void* into, size_t size, size_t count) override {
    const INT64 at = tell();
    const int got = LibRaw_buffer_datastream::read(into, size, count);
    if (got < 0 || static_cast<size_t>(got) < count) readPastEnd = true;
    if (got > 0) Note(at, static_cast<std::uint64_t>(got) * size);
    return got;
  }
  int get_char() override {
    const INT64 at = tell();
    const int got = LibRaw_buffer_datastream::get_char();
    if (got < 0) readPastEnd = true;
    if (got >= 0) Note(at, 1);
    return got;
  }
  // Lossy DNG data goes to the JPEG decoder whole, past the reads counted here.
  int jpeg_src(void* decompressor) override {
    handedToJpeg = true;
    return LibRaw_buffer_datastream::jpeg_src(decompressor);
  }

  void StartCounting() {
    readPastEnd = handedToJpeg = false;
    bytesRead = 0;
    firstRead = std::numeric_limits<std::uint64_t>::max();
    lastRead = 0;
  }

  bool readPastEnd = false;
  bool handedToJpeg = false;
  std::uint64_t bytesRead = 0;
  std::uint64_t firstRead = 0, lastRead = 0;  // the span of the file read: [firstRead, lastRead)

 private:
  void Note(INT64 at, std::uint64_t length) {
    bytesRead += length;
    firstRead = std::min(firstRead, static_cast<std::uint64_t>(at));
    lastRead = std::max(lastRead, static_cast<std::uint64_t>(at) + length);
  }
};

// Every coding of raw data that cameras use spends at least a bit on each pixel; reading less
// than half that means the raw data was not where the header says.
bool ReadTooLittle(const EndWatchingStream& stream, const libraw_image_sizes_t& sizes) {
  const std::uint64_t pixels = std::uint64_t{sizes.raw_width} * sizes.raw_height;
  return !stream.handedToJpeg && stream.bytesRead < pixels / 16;
}

// Called for each place where coded data ends early or cannot be decoded.
void CountDataFault(void* faults, const char*, const int) { ++*static_cast<int*>(faults); }

}  // namespace

Integrity CheckRawFile(const std::string& fileName) {
  auto bytes = ReadFileBytes(fileName);
  if (!bytes) return Integrity::Unchecked;
  EndWatchingStream stream(bytes->data(), bytes->size());
  // The processor's state is large: it does not belong on a worker's stack.
  const auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  raw->imgdata.params.max_raw_memory_mb = kLargestRawMegabytes;
  int faults = 0;
  raw->set_dataerror_handler(CountDataFault, &faults);
  if (raw->open_datastream(&stream) != LIBRAW_SUCCESS) return Integrity::Unreadable;
  // Reading the header may look past the end; only the raw data must be there.
  stream.StartCounting();
  const int unpacked = raw->unpack();
  if (unpacked == LIBRAW_UNSUFFICIENT_MEMORY || unpacked == LIBRAW_TOO_BIG)
    return Integrity::Unchecked;
  const bool whole = unpacked == LIBRAW_SUCCESS && faults == 0 && !stream.readPastEnd &&
                     !ReadTooLittle(stream, raw->imgdata.sizes) &&
                     !HasZeroSector(BytesOf(*bytes), stream.firstRead, stream.lastRead);
  raw->recycle();  // before the stream goes
  return whole ? Integrity::Whole : Integrity::Damaged;
}

}  // namespace salvorin::recovery
