// A byte stream kept in memory: it grows as it is written and can be filled from, or written to,
// a whole file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Streams.h"

namespace salvorin::platform {

class TMemoryStream : public TStream {
 public:
  std::int32_t Read(void* buffer, std::int32_t count) override;
  // Writing past the end fills the gap with zero bytes.
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  // A position past the end is allowed; one before the start is not.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

  const char* Memory() const { return data_.data(); }

  // The whole file becomes the content; the position is kept. Raises EFOpenError or EReadError
  // and then leaves the content as it was.
  void LoadFromFile(const std::string& fileName);
  // The whole content becomes the file, created or emptied. Raises EFCreateError or EWriteError.
  void SaveToFile(const std::string& fileName) const;

 private:
  std::string data_;
  std::int64_t position_ = 0;
};

}  // namespace salvorin::platform
