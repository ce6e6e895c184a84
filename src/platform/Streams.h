// The byte streams the program builds on: an abstract seekable stream and a stream over one open
// file that owns its handle.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/Platform.h"

namespace salvorin::platform {

// Keeps the system's error code from the moment of the failure: on Windows, throwing and
// catching may change the thread's last error before a handler reads it.
class EStreamError : public std::runtime_error {
 public:
  explicit EStreamError(const std::string& message)
      : std::runtime_error(message), systemError_(Current().GetLastError()) {}
  ErrorCode SystemError() const { return systemError_; }

 private:
  ErrorCode systemError_;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class TStream {
 public:
  virtual ~TStream() = default;

  // Move up to count bytes and return how many moved; 0 at the end or on a failed call.
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  // Returns the new position, or -1 when the position cannot be set.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  // The older 32-bit seek: origin 0 from the beginning, 1 from the current position, 2 from the
  // end; any other origin leaves the position. Streams of 32-bit positions replace it; the others
  // answer it through the 64-bit seek.
  virtual std::int32_t Seek(std::int32_t offset, std::uint16_t origin);

  std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Begin); }
  virtual std::int64_t Size();

  // Move exactly count bytes or raise EReadError / EWriteError.
  void ReadBuffer(void* buffer, std::int32_t count);
  void WriteBuffer(const void* buffer, std::int32_t count);
  // Copies count bytes from source's position, or the whole of source from its start when count
  // is 0; returns the bytes copied. Raises EReadError / EWriteError when a block falls short.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// Opening modes: one access mode combined with one share mode, or fmCreate, alone or with a share
// mode (alone, others may read the new file).
enum FileMode : std::uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

class TFileStream : public TStream {
 public:
  // Raises EFCreateError or EFOpenError, naming the file and the system's reason.
  TFileStream(const std::string& fileName, std::uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  using TStream::Seek;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override;

  const std::string& FileName() const { return fileName_; }
  Handle FileHandle() const { return handle_; }

 private:
  std::string fileName_;
  Handle handle_ = kInvalidHandle;
};

}  // namespace salvorin::platform
