/*
 * Reads from a descriptor at its current position, choosing the path anew on each call from the
 * descriptor's O_DIRECT flag. Direct reads go straight to the caller's memory when its address and
 * length fit, and otherwise through a per-thread aligned buffer. If the device refuses with
 * EINVAL, the flag is cleared, so later calls take the plain path.
 */
#include "platform/linux/DirectRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace salvorin::platform::linux_backend {
namespace {

constexpr std::size_t kSectorBytes = 512;
// A page satisfies the memory alignment of every block device.
constexpr std::size_t kMemoryAlignment = 4096;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The backend's aligned buffer, kept per thread and grown to the largest read asked of it.
class AlignedBuffer {
 public:
  void* Reserve(std::size_t bytes) {
    if (bytes > capacity_) {
      // aligned_alloc is given a multiple of the alignment: 5000 bytes become 8192. Growing does
      // not keep the old contents, which is fine because each read refills the buffer.
      const std::size_t rounded = (bytes + kMemoryAlignment - 1) / kMemoryAlignment * kMemoryAlignment;
      data_.reset(std::aligned_alloc(kMemoryAlignment, rounded));
      capacity_ = data_ ? rounded : 0;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<void, FreeDeleter> data_;
  std::size_t capacity_ = 0;
};

bool IsDirect(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_DIRECT) != 0;
}

// Looks at the address and length only; an unsuitable file position shows up as EINVAL from the
// read.
bool FitsDirectRead(const void* buffer, std::size_t count) {
  return reinterpret_cast<std::uintptr_t>(buffer) % kMemoryAlignment == 0 &&
         count % kSectorBytes == 0;
}

// Whole sectors into the aligned buffer; the position then moves back to just past the bytes
// handed to the caller.
ssize_t ReadThroughAlignedBuffer(int fd, void* buffer, std::size_t count) {
  thread_local AlignedBuffer aligned;
  const std::size_t sectors = (count + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
  void* bounce = aligned.Reserve(sectors);
  if (bounce == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (start < 0) return -1;
  const ssize_t n = ::read(fd, bounce, sectors);
  if (n < 0) return -1;
  // For 700 bytes asked, 1024 are read and 700 delivered, and the position is set to start + 700.
  // Without that step the next read would skip 324 bytes.
  const auto delivered = static_cast<ssize_t>(std::min(static_cast<std::size_t>(n), count));
  std::memcpy(buffer, bounce, static_cast<std::size_t>(delivered));
  if (delivered < n && ::lseek(fd, start + delivered, SEEK_SET) < 0) return -1;
  return delivered;
}

bool StopDirectReads(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

}  // namespace

int DirectReadFlag() { return O_DIRECT; }

ssize_t ReadAtPosition(int fd, void* buffer, std::size_t count) {
  if (!IsDirect(fd)) return ::read(fd, buffer, count);
  const ssize_t n = FitsDirectRead(buffer, count) ? ::read(fd, buffer, count)
                                                  : ReadThroughAlignedBuffer(fd, buffer, count);
  // Only EINVAL leads to a second attempt; other errors, such as EIO for a bad sector, go back to
  // the caller unchanged.
  if (n >= 0 || errno != EINVAL || !StopDirectReads(fd)) return n;
  return ::read(fd, buffer, count);
}

}  // namespace salvorin::platform::linux_backend
