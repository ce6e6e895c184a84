/*
 * Keeps a stream's content in one byte string, with a position that Read, Write and Seek share.
 * Loading and saving move the whole string through a file stream, cut into pieces by InPieces, and
 * neither use nor change the position.
 */
#include "platform/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace salvorin::platform {
namespace {

// A stream moves at most this much in one call, as its counts are 32-bit.
constexpr std::size_t kLargestTransfer = std::numeric_limits<std::int32_t>::max();

// A total of 5 GiB goes as two pieces of 2147483647 bytes and one of 1073741826; a total of 0
// makes no call.
template <class Transfer>
void InPieces(std::size_t total, Transfer transfer) {
  for (std::size_t done = 0; done < total;) {
    const std::size_t piece = std::min(total - done, kLargestTransfer);
    transfer(done, static_cast<std::int32_t>(piece));
    done += piece;
  }
}

std::string ReadWholeFile(TFileStream& file) {
  const std::int64_t size = file.Size();
  // Checked before the cast below, which would turn -1 into an enormous length.
  if (size < 0) throw EReadError("Cannot read the size of \"" + file.FileName() + "\"");
  std::string content(static_cast<std::size_t>(size), '\0');
  InPieces(content.size(), [&](std::size_t at, std::int32_t count) {
    file.ReadBuffer(content.data() + at, count);
  });
  return content;
}

}  // namespace

std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  if (count <= 0 || position_ >= size) return 0;
  // With 10 bytes held and the position at 7, a request for 8 moves 3.
  const auto moved = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - position_));
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(moved));
  position_ += moved;
  return moved;
}

std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  const auto end = static_cast<std::size_t>(position_) + static_cast<std::size_t>(count);
  // Only growth resizes, so overwriting in the middle keeps the bytes after it.
  if (end > data_.size()) data_.resize(end, '\0');
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = position_;
  if (origin == SeekOrigin::End) base = Size();
  // A refused move leaves the position as it was.
  if (base + offset < 0) return -1;
  position_ = base + offset;
  return position_;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  // The content is replaced only once the read is complete, so an exception cannot leave half a
  // file here.
  data_ = ReadWholeFile(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream file(fileName, fmCreate);
  InPieces(data_.size(), [&](std::size_t at, std::int32_t count) {
    file.WriteBuffer(data_.data() + at, count);
  });
}

}  // namespace salvorin::platform
