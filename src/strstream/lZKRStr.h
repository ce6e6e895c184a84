// A byte stream whose contents live in one 8-bit string, its interfaced wrapper, and the unit's
// shared objects.
//
// Positions and counts are 32-bit. Bytes that growth adds read as zeros. A position set below 0
// through SetPosition reads and writes as 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dialogs/lZKRInterface.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "strstream/lzkrstr_I.h"

namespace salvorin::strstream {

class TZKRStringStream : public platform::TStream {
 public:
  TZKRStringStream() = default;
  explicit TZKRStringStream(std::string AString);

  // Up to Count bytes from the position. Past the end the result is the (negative) distance back
  // to the end, and the position returns there.
  std::int32_t Read(void* Buffer, std::int32_t Count) override;
  // Grows the contents as needed; returns Count.
  std::int32_t Write(const void* Buffer, std::int32_t Count) override;
  // Origin 0 from the beginning, 1 from the current position, 2 back from the end (a positive
  // Offset counts towards the start); any other origin leaves the position. A position past the
  // end grows the contents to it; a negative one becomes 0.
  std::int32_t Seek(std::int32_t Offset, std::uint16_t Origin) override;
  // Raises platform::EStreamError for an offset beyond 32 bits.
  std::int64_t Seek(std::int64_t offset, platform::SeekOrigin origin) override;
  std::int64_t Size() override;
  // Cuts or grows the contents; a position beyond the new size moves to it.
  void SetSize(std::int32_t Value);

  std::int32_t Position() const { return FPosition; }
  void SetPosition(std::int32_t Value) { FPosition = Value; }

  const std::string& DataString() const { return F_DataString; }
  // Replaces the contents and returns to the start.
  void SetDataString(std::string Value);
  const std::string& DataStringHack() const { return F_DataString; }
  // Replaces the contents and keeps the position.
  void SetDataStringHack(std::string Value) { F_DataString = std::move(Value); }

  std::string ReadString(std::int32_t Count);
  void WriteString(const std::string& AString);

  // Errors of the file layer (platform::EFOpenError, EFCreateError, EWriteError) are raised; a
  // file that cannot be opened leaves the contents as they were.
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // Takes what Stream delivers from its position on; raises platform::EStreamError for a stream
  // too large for 32-bit positions.
  void LoadFromStream(platform::TStream& Stream);
  // Raises platform::EWriteError when Stream takes fewer bytes than it was given.
  void SaveToStream(platform::TStream& Stream);

  std::string DataString_PosThisEndString() const;
  // Valid until the contents next change length or are replaced; never null.
  const char* DataString_Pointer() const { return F_DataString.c_str(); }
  char* DataString_Pointer_AddPosition();

  // Over the whole contents, whatever the position.
  void StrHash64Crc64(std::int64_t& iCRC64, std::int64_t& iHash64) const;
  void StrHash32Crc32(std::int32_t& iCRC32, std::int32_t& iHash32) const;

  void Clear();

 private:
  std::int32_t Length() const { return static_cast<std::int32_t>(F_DataString.size()); }
  std::int32_t From() const;
  void GrowTo(std::int64_t length);

  std::int32_t FPosition = 0;
  bool F_bUseHackSize = false;
  std::int32_t F_iHackSize = 0;
  std::string F_DataString;
};

// Owns one string stream and offers it through IZKRStringStream. Not reference-counted: its owner
// frees it, and the stream handed out by Stream must not outlive it.
class TZKRStringStreamI : public dialogs::TInterfaceObjectZKR, public IZKRStringStream {
 public:
  TZKRStringStreamI();

  void SetSize(std::int32_t Value) override { F_SS->SetSize(Value); }
  std::int32_t GetSize() override { return static_cast<std::int32_t>(F_SS->Size()); }
  void SetPosition(std::int32_t Value) override { F_SS->SetPosition(Value); }
  std::int32_t GetPosition() override { return F_SS->Position(); }
  void SetDataString(const std::string& Value) override { F_SS->SetDataString(Value); }
  std::string GetDataString() override { return F_SS->DataString(); }
  std::int32_t Read(void* Buffer, std::int32_t Count) override;
  std::int32_t Write(const void* Buffer, std::int32_t Count) override;
  std::string ReadString(std::int32_t Count) override { return F_SS->ReadString(Count); }
  void WriteString(const std::string& AString) override { F_SS->WriteString(AString); }
  std::int32_t Seek(std::int32_t Offset, std::uint16_t Origin) override;
  void LoadFromFile(const std::string& FileName) override { F_SS->LoadFromFile(FileName); }
  void SaveToFile(const std::string& FileName) override { F_SS->SaveToFile(FileName); }
  void LoadFromStream(platform::TStream& Stream) override { F_SS->LoadFromStream(Stream); }
  void SaveToStream(platform::TStream& Stream) override { F_SS->SaveToStream(Stream); }
  void StrHash64Crc64(std::int64_t& iCRC64, std::int64_t& iHash64) override;
  void StrHash32Crc32(std::int32_t& iCRC32, std::int32_t& iHash32) override;
  void Clear() override { F_SS->Clear(); }
  platform::TStream& Stream() override { return *F_SS; }

 protected:
  void* FindInterface(const dialogs::TGUID& iid) override;

 private:
  std::unique_ptr<TZKRStringStream> F_SS;
};

// The unit's start-up and shut-down steps, which the program's main runs in its defined order:
// the shared objects are created in the order below and freed in the same order.
void lZKRStr_Initialization();
void lZKRStr_Finalization();

// The shared objects, from start-up to shut-down; asking outside that time raises
// std::logic_error.
TZKRStringStreamI& SharedStrStream1();
TZKRStringStreamI& SharedStrStream2();
// The file library's scratch list for building paths; one user at a time.
platform::TStringList& SharedPathList();
platform::TStringList& SharedStrList();

// Empties SharedPathList and sets its delimiter to the character of code 0.
void ResetSharedPathList();

}  // namespace salvorin::strstream
