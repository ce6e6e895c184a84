// Reads a source ahead of the scan on a thread of its own, a chunk at a time into a few buffers,
// so that the next read is under way while a chunk is examined and its files are written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "recovery/reading/TrackedSource.h"
#include "recovery/support/Sector.h"

namespace salvorin::recovery {

class ChunkReader {
 public:
  struct Chunk {
    std::uint8_t* data = nullptr;
    ReadResult read;  // a partial last sector is followed by zeros up to the sector's end
    // The unreadable sectors counted once this chunk was read.
    UnreadableSectors unreadable;
    // The source's end, or a failure, comes with this chunk: no chunk follows it.
    bool last = false;
    // What `afterRead` said went wrong after this chunk was read; empty when nothing did.
    std::string afterReadFault;
  };
  // Runs on the reader's thread after each read, while the source is not being read (the map of
  // what was read is saved there); says what went wrong, or nothing.
  using AfterRead = std::function<std::string()>;
  // Runs on the reader's thread with the bytes of every chunk as soon as it is read, so that work
  // on them that is not the scan's (the card's directories) goes on beside the scan.
  using Read = std::function<void(std::span<const std::uint8_t> bytes)>;

  // Reads `source` from its current position, in chunks of `chunkSize` bytes. Until the reader
  // is destroyed, only its thread touches the source.
  ChunkReader(TrackedSource& source, AfterRead afterRead, std::size_t chunkSize,
              std::size_t lookahead, Read onRead = {});
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // The next chunk, once it is read; the one before it is given back.
  const Chunk& Next();

  // Whether the bytes after `offset` of the current chunk reach into the next chunk, which is not
  // at hand yet.
  bool Awaits(std::size_t offset) const;
  // Waits for the next chunk to be read and puts its head after the current chunk.
  void TakeNextHead();
  // The bytes after `offset` of the current chunk, and after them the head of the next chunk, up
  // to `lookahead` bytes: fewer only where the source ends or stops reading. The next chunk is
  // waited for when it is needed, so that what the kinds are shown never depends on how far the
  // reading has got.
  std::span<const std::uint8_t> Following(std::size_t offset);

 private:
  struct Buffer {
    std::vector<std::uint8_t> bytes;
    Chunk chunk;
  };

  void ReadAhead();
  Buffer& WaitForRead(std::size_t index);

  TrackedSource& source_;
  const AfterRead afterRead_;
  const Read onRead_;
  const std::size_t chunkSize_;
  const std::size_t lookahead_;
  std::vector<Buffer> buffers_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t readCount_ = 0;     // chunks read so far; chunk i lives in buffers_[i % size]
  std::size_t handedCount_ = 0;   // chunks handed to the scan; the last of them is current
  bool readerDone_ = false;
  bool stopping_ = false;
  // Whether the current chunk's tail holds the next chunk's head, and how much of it.
  bool tailFilled_ = false;
  std::size_t tailBytes_ = 0;
  std::thread thread_;
};

}  // namespace salvorin::recovery
