/*
 * Opens a camera's RAW file from memory and keeps a record of what LibRaw reads of it. The
 * constructor loads the file, wraps its bytes in a WatchingStream and hands that to the processor;
 * the stream passes reads on to the buffer stream and records their extent through Note.
 * StartCounting clears that record, so it then covers just the reads that follow.
 */
#include "recovery/checks/RawFile.h"

#include <algorithm>
#include <limits>

#include "recovery/checks/FileBytes.h"

namespace salvorin::recovery {
namespace {

// The raw data of today's largest sensors takes a few hundred megabytes unpacked.
constexpr unsigned kLargestRawMegabytes = 1024;

void CountDataFault(void* faults, const char*, const int) { ++*static_cast<int*>(faults); }

}  // namespace

int WatchingStream::read(void* into, size_t size, size_t count) {
  const INT64 at = tell();
  const int got = LibRaw_buffer_datastream::read(into, size, count);
  if (got < 0 || static_cast<size_t>(got) < count) readPastEnd = true;
  // The base class returns a count of items, hence the product: 100 items of 2 bytes note 200
  // bytes.
  if (got > 0) Note(at, static_cast<std::uint64_t>(got) * size);
  return got;
}

int WatchingStream::get_char() {
  const INT64 at = tell();
  const int got = LibRaw_buffer_datastream::get_char();
  if (got < 0) readPastEnd = true;
  if (got >= 0) Note(at, 1);
  return got;
}

int WatchingStream::jpeg_src(void* decompressor) {
  handedToJpeg = true;
  return LibRaw_buffer_datastream::jpeg_src(decompressor);
}

void WatchingStream::StartCounting() {
  readPastEnd = handedToJpeg = false;
  bytesRead = 0;
  // The largest value lets the first Note set the start through min.
  firstRead = std::numeric_limits<std::uint64_t>::max();
  lastRead = 0;
}

// Reads of 50 bytes at 100 and 10 at 400 give bytesRead 60 but the span [100, 410), gap included.
void WatchingStream::Note(INT64 at, std::uint64_t length) {
  bytesRead += length;
  firstRead = std::min(firstRead, static_cast<std::uint64_t>(at));
  lastRead = std::max(lastRead, static_cast<std::uint64_t>(at) + length);
}

RawFile::RawFile(const std::string& fileName) {
  auto bytes = ReadFileBytes(fileName);
  if (!bytes) return;
  bytes_ = std::move(*bytes);
  // The stream points into bytes_, which must not change from here on.
  stream_.emplace(bytes_.data(), bytes_.size());
  processor_ = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  processor_->imgdata.params.max_raw_memory_mb = kLargestRawMegabytes;
  // Set before the opening, so that faults met there count too.
  processor_->set_dataerror_handler(CountDataFault, &dataFaults_);
  outcome_ = processor_->open_datastream(&*stream_) == LIBRAW_SUCCESS ? Opening::Opened
                                                                      : Opening::Unreadable;
}

RawFile::~RawFile() {
  if (processor_) processor_->recycle();  // before the stream goes
}

std::span<const std::uint8_t> RawFile::Bytes() const { return BytesOf(bytes_); }

}  // namespace salvorin::recovery
