/*
 * A stream over a byte string held in memory, with 32-bit positions, and a second class that
 * offers it through an interface. Reads and writes start at FPosition and move it on; writes and
 * seeks beyond the end enlarge the string. Loading replaces the contents and returns to the start,
 * while saving begins at the first byte wherever the position stands. The size reported by Size()
 * can be a set value that differs from the string's real length, so code that touches the bytes
 * goes by Length().
 */
#include "strstream/lZKRStr.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "strstream/uCRC32.h"

namespace salvorin::strstream {
namespace {

constexpr std::int64_t kMaxLength = std::numeric_limits<std::int32_t>::max();

// Refuses a size that 32-bit positions cannot reach, and takes a negative one as empty.
std::int32_t LengthToLoad(std::int64_t streamSize) {
  if (streamSize > kMaxLength)
    throw platform::EStreamError("Stream too large for a string stream");
  return static_cast<std::int32_t>(std::max<std::int64_t>(streamSize, 0));
}

}  // namespace

TZKRStringStream::TZKRStringStream(std::string AString) : F_DataString(std::move(AString)) {}

// A position set below 0 stands for the start.
std::int32_t TZKRStringStream::From() const { return std::max(FPosition, 0); }

void TZKRStringStream::GrowTo(std::int64_t length) {
  // Thrown before the resize, so a refused write or seek leaves the contents and the position as
  // they were.
  if (length > kMaxLength) throw platform::EStreamError("String stream beyond 32-bit positions");
  F_DataString.resize(static_cast<std::size_t>(length));
}

std::int32_t TZKRStringStream::Read(void* Buffer, std::int32_t Count) {
  // Near the end this gives fewer bytes than asked for: at position 8 of 10, a request for 5 reads
  // 2. A negative count reads as 0.
  const std::int32_t n = std::min(Length() - From(), std::max(Count, 0));
  if (n > 0) std::memcpy(Buffer, F_DataString.data() + From(), static_cast<std::size_t>(n));
  FPosition = From() + n;
  return n;
}

std::int32_t TZKRStringStream::Write(const void* Buffer, std::int32_t Count) {
  const std::int32_t count = std::max(Count, 0);
  // Added in 64 bits, since a position and a count that each fit in 32 bits may not fit when
  // summed.
  const std::int64_t end = std::int64_t{From()} + count;
  // Bytes already there are overwritten and only the excess grows the string: 5 bytes at position
  // 8 of 10 end at 13 and add 3.
  if (end > Length()) GrowTo(end);
  if (count > 0) std::memcpy(F_DataString.data() + From(), Buffer, static_cast<std::size_t>(count));
  FPosition = static_cast<std::int32_t>(end);
  return count;
}

std::int32_t TZKRStringStream::Seek(std::int32_t Offset, std::uint16_t Origin) {
  std::int64_t position = FPosition;
  switch (Origin) {
    case 0: position = Offset; break;
    case 1: position += Offset; break;
    // Counts back from the end for a positive offset: 3 on a string of 10 gives 7, and -3 gives
    // 13.
    case 2: position = std::int64_t{Length()} - Offset; break;
    default: break;
  }
  // Going past the end fills the gap with zero bytes, so even a seek can change the contents.
  if (position > Length()) GrowTo(position);
  else if (position < 0) position = 0;
  FPosition = static_cast<std::int32_t>(position);
  return FPosition;
}

std::int64_t TZKRStringStream::Seek(std::int64_t offset, platform::SeekOrigin origin) {
  // The 32-bit overload does the work, and an offset outside its range would be cut to a different
  // position by the cast.
  if (offset < std::numeric_limits<std::int32_t>::min() || offset > kMaxLength)
    throw platform::EStreamError("Seek offset beyond 32 bits");
  return Seek(static_cast<std::int32_t>(offset), static_cast<std::uint16_t>(origin));
}

std::int64_t TZKRStringStream::Size() { return F_bUseHackSize ? F_iHackSize : Length(); }

void TZKRStringStream::SetSize(std::int32_t Value) {
  F_DataString.resize(static_cast<std::size_t>(std::max(Value, 0)));
  // Shrinking pulls the position back to the new end; growing adds zero bytes and leaves it in
  // place.
  if (Value < FPosition) FPosition = Value;
  // Kept for Size(), which reports it instead of the real length while F_bUseHackSize is set.
  F_iHackSize = Value;
}

void TZKRStringStream::SetDataString(std::string Value) {
  F_DataString = std::move(Value);
  FPosition = 0;
}

std::string TZKRStringStream::ReadString(std::int32_t Count) {
  // The same limit as in Read, so the two can be mixed on one position.
  const std::int32_t n = std::min(Length() - From(), std::max(Count, 0));
  std::string result = n > 0 ? F_DataString.substr(static_cast<std::size_t>(From()),
                                                   static_cast<std::size_t>(n))
                             : std::string();
  FPosition = From() + n;
  return result;
}

void TZKRStringStream::WriteString(const std::string& AString) {
  Write(AString.data(), static_cast<std::int32_t>(AString.size()));
}

void TZKRStringStream::LoadFromFile(const std::string& FileName) {
  platform::TFileStream file(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
  LoadFromStream(file);
}

void TZKRStringStream::SaveToFile(const std::string& FileName) {
  platform::TFileStream file(FileName, platform::fmCreate);
  SaveToStream(file);
}

// Only the bytes the stream delivers are kept, so a stream read from its middle or cut short
// gives what it had, not a tail of zeros.
void TZKRStringStream::LoadFromStream(platform::TStream& Stream) {
  // The reported size only sets the buffer's length; the count that Read returns decides how much
  // of it is kept.
  std::string contents(static_cast<std::size_t>(LengthToLoad(Stream.Size())), '\0');
  const std::int32_t delivered = Stream.Read(contents.data(), static_cast<std::int32_t>(contents.size()));
  contents.resize(static_cast<std::size_t>(std::max(delivered, 0)));
  // Done last, so an exception while reading leaves the old contents and position in place.
  SetDataString(std::move(contents));
}

// A short write raises: a file cut off by a full disk must not pass for a saved one.
void TZKRStringStream::SaveToStream(platform::TStream& Stream) {
  // The reported size can be larger than the string, and writing that many bytes would read past
  // its end.
  const auto size = static_cast<std::int32_t>(std::min<std::int64_t>(Size(), Length()));
  Stream.WriteBuffer(F_DataString.data(), size);
  FPosition = size;
}

// Gives the bytes before the position and leaves the position where it is.
std::string TZKRStringStream::DataString_PosThisEndString() const {
  return F_DataString.substr(0, static_cast<std::size_t>(std::min(From(), Length())));
}

// A std::string never shares its bytes with another, so they are the stream's own already. A
// position past the end gives the end.
char* TZKRStringStream::DataString_Pointer_AddPosition() {
  // The pointer holds only until the string is resized or replaced, so it must be fetched again
  // after a write that grows it, a load or a SetSize.
  return F_DataString.data() + std::min(From(), Length());
}

void TZKRStringStream::StrHash64Crc64(std::int64_t& iCRC64, std::int64_t& iHash64) const {
  std::uint64_t crc = 0, hash = 0;
  StrCrc64Hash64(F_DataString, crc, hash);
  // The casts keep the bits and change only the sign: a value with the top bit set comes out
  // negative. The whole string is hashed, whatever the position.
  iCRC64 = static_cast<std::int64_t>(crc);
  iHash64 = static_cast<std::int64_t>(hash);
}

void TZKRStringStream::StrHash32Crc32(std::int32_t& iCRC32, std::int32_t& iHash32) const {
  std::uint32_t crc = 0, hash = 0;
  StrCrc32Hash32(F_DataString, crc, hash);
  iCRC32 = static_cast<std::int32_t>(crc);
  iHash32 = static_cast<std::int32_t>(hash);
}

void TZKRStringStream::Clear() {
  F_DataString.clear();
  FPosition = 0;
}

// Starts with an empty stream of its own, which the methods below forward to and which is
// destroyed with this object.
TZKRStringStreamI::TZKRStringStreamI() : F_SS(std::make_unique<TZKRStringStream>()) {}

std::int32_t TZKRStringStreamI::Read(void* Buffer, std::int32_t Count) {
  return F_SS->Read(Buffer, Count);
}

std::int32_t TZKRStringStreamI::Write(const void* Buffer, std::int32_t Count) {
  return F_SS->Write(Buffer, Count);
}

std::int32_t TZKRStringStreamI::Seek(std::int32_t Offset, std::uint16_t Origin) {
  return F_SS->Seek(Offset, Origin);
}

void TZKRStringStreamI::StrHash64Crc64(std::int64_t& iCRC64, std::int64_t& iHash64) {
  F_SS->StrHash64Crc64(iCRC64, iHash64);
}

void TZKRStringStreamI::StrHash32Crc32(std::int32_t& iCRC32, std::int32_t& iHash32) {
  F_SS->StrHash32Crc32(iCRC32, iHash32);
}

void* TZKRStringStreamI::FindInterface(const dialogs::TGUID& iid) {
  // The cast has to come before the pointer turns into void*, because the interface part may lie
  // at another address than the object itself.
  if (iid == IZKRStringStream::IID) return static_cast<IZKRStringStream*>(this);
  return TInterfaceObjectZKR::FindInterface(iid);
}

}  // namespace salvorin::strstream
