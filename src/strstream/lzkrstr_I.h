// The string-backed stream as an interface, for callers that pass it around as one.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/lZKRInterface.h"
#include "platform/Streams.h"

namespace salvorin::strstream {

// Lets callers use a string-backed stream without knowing the class behind it; TZKRStringStreamI
// implements it by passing the calls to the stream it owns. Size, position and contents are state
// of that one stream, so a change made through Stream shows in GetPosition and GetDataString as
// well.
class IZKRStringStream : public virtual dialogs::IInterface {
 public:
  static constexpr dialogs::TGUID IID{0xA1E3F69D, 0x5295, 0x446B,
                                      {0x8F, 0xB7, 0x17, 0x3C, 0x4C, 0x05, 0x01, 0xF0}};

  virtual void SetSize(std::int32_t Value) = 0;
  virtual std::int32_t GetSize() = 0;
  virtual void SetPosition(std::int32_t Value) = 0;
  virtual std::int32_t GetPosition() = 0;
  virtual void SetDataString(const std::string& Value) = 0;
  // Returns a copy, so changing the result leaves the stream as it was.
  virtual std::string GetDataString() = 0;
  virtual std::int32_t Read(void* Buffer, std::int32_t Count) = 0;
  virtual std::int32_t Write(const void* Buffer, std::int32_t Count) = 0;
  virtual std::string ReadString(std::int32_t Count) = 0;
  virtual void WriteString(const std::string& AString) = 0;
  virtual std::int32_t Seek(std::int32_t Offset, std::uint16_t Origin) = 0;
  virtual void LoadFromFile(const std::string& FileName) = 0;
  virtual void SaveToFile(const std::string& FileName) = 0;
  virtual void LoadFromStream(platform::TStream& Stream) = 0;
  virtual void SaveToStream(platform::TStream& Stream) = 0;
  virtual void StrHash64Crc64(std::int64_t& iCRC64, std::int64_t& iHash64) = 0;
  virtual void StrHash32Crc32(std::int32_t& iCRC32, std::int32_t& iHash32) = 0;
  virtual void Clear() = 0;
  // The wrapped stream itself; it belongs to the object behind the interface.
  virtual platform::TStream& Stream() = 0;

 protected:
  // Protected and not virtual: deleting through this interface does not compile, and the object's
  // owner must free it by its own type.
  ~IZKRStringStream() = default;
};

}  // namespace salvorin::strstream
