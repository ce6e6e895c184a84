/*
 * Passes chunks from a reading thread to the scan through a ring of three buffers. The reader
 * fills buffers in order and waits when it is too far ahead; Next hands them out in the same
 * order, and Following joins a chunk's end to the head of the next. The two counters, guarded by
 * the lock, decide which side may touch a buffer.
 */
#include "recovery/reading/ChunkReader.h"

#include <algorithm>
#include <cstring>

namespace salvorin::recovery {
namespace {

// The chunk being examined, the one after it for a look ahead, and one being read.
constexpr std::size_t kBuffers = 3;

}  // namespace

ChunkReader::ChunkReader(TrackedSource& source, AfterRead afterRead, std::size_t chunkSize,
                         std::size_t lookahead, Read onRead)
    : source_(source),
      afterRead_(std::move(afterRead)),
      onRead_(std::move(onRead)),
      chunkSize_(chunkSize),
      lookahead_(lookahead),
      buffers_(kBuffers) {
  // The tail holds the look ahead, and the zeros after a partial last sector.
  for (Buffer& buffer : buffers_) buffer.bytes.resize(chunkSize + std::max(lookahead, static_cast<std::size_t>(kSectorSize)));
  // Started last, since the thread uses the buffers at once.
  thread_ = std::thread([this] { ReadAhead(); });
}

ChunkReader::~ChunkReader() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  // A read already under way is finished first, so the source must outlive the reader.
  thread_.join();
}

void ChunkReader::ReadAhead() {
  for (std::size_t index = 0;; ++index) {
    Buffer* buffer;
    {
      std::unique_lock guard(lock_);
      // A buffer is free once the scan has moved past the chunk in it and the one after.
      changed_.wait(guard, [&] { return stopping_ || index < handedCount_ + kBuffers - 1; });
      if (stopping_) return;
      buffer = &buffers_[index % kBuffers];
    }
    Chunk& chunk = buffer->chunk;
    chunk.data = buffer->bytes.data();
    chunk.read = source_.Read({chunk.data, chunkSize_});
    chunk.unreadable = source_.Unreadable();
    const std::int64_t tail = chunk.read.bytes % kSectorSize;
    if (tail != 0)
      std::memset(chunk.data + chunk.read.bytes, 0, static_cast<std::size_t>(kSectorSize - tail));
    // A short read counts as the source's end, even without a failure.
    chunk.last = chunk.read.failed || chunk.read.bytes < static_cast<std::int64_t>(chunkSize_);
    if (onRead_) onRead_({chunk.data, static_cast<std::size_t>(chunk.read.bytes)});
    chunk.afterReadFault = chunk.last ? std::string() : afterRead_();
    {
      std::lock_guard guard(lock_);
      ++readCount_;
      readerDone_ = chunk.last;
    }
    changed_.notify_all();
    if (chunk.last) return;
  }
}

ChunkReader::Buffer& ChunkReader::WaitForRead(std::size_t index) {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return index < readCount_; });
  return buffers_[index % kBuffers];
}

// Must not be called again after a chunk marked `last`: no further read would end the wait. The
// reference given before may be overwritten from here on.
const ChunkReader::Chunk& ChunkReader::Next() {
  Buffer& buffer = WaitForRead(handedCount_);
  {
    std::lock_guard guard(lock_);
    ++handedCount_;
    tailFilled_ = false;
  }
  changed_.notify_all();
  return buffer.chunk;
}

bool ChunkReader::Awaits(std::size_t offset) const {
  const Chunk& current = buffers_[(handedCount_ - 1) % kBuffers].chunk;
  const auto bytes = static_cast<std::size_t>(current.read.bytes);
  // With 1000 bytes and a look ahead of 100, offset 900 is served from the chunk alone, while 901
  // needs the next one.
  return !current.last && !tailFilled_ && std::min(offset, bytes) + lookahead_ > bytes;
}

void ChunkReader::TakeNextHead() {
  Chunk& current = buffers_[(handedCount_ - 1) % kBuffers].chunk;
  const Chunk& next = WaitForRead(handedCount_).chunk;
  tailBytes_ = std::min(lookahead_, static_cast<std::size_t>(next.read.bytes));
  std::memcpy(current.data + current.read.bytes, next.data, tailBytes_);
  tailFilled_ = true;
}

std::span<const std::uint8_t> ChunkReader::Following(std::size_t offset) {
  if (Awaits(offset)) TakeNextHead();
  const Chunk& current = buffers_[(handedCount_ - 1) % kBuffers].chunk;
  const auto bytes = static_cast<std::size_t>(current.read.bytes);
  offset = std::min(offset, bytes);
  return {current.data + offset, bytes - offset + (tailFilled_ ? tailBytes_ : 0)};
}

}  // namespace salvorin::recovery
