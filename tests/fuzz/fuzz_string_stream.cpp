// The string stream driven by the input: each operation (write, read, seek, resize, replace,
// hash, save to and load from another stream) is made on the stream and on a plain model of its
// contents and position, which must agree after every step. Positions come small or at the ends
// of 32 bits; an operation that would grow the contents past kLargest is left out, one past 32
// bits must raise and change nothing.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "platform/MemoryStream.h"
#include "strstream/lZKRStr.h"

namespace {

namespace platform = salvorin::platform;
using salvorin::fuzz::FuzzInput;
using salvorin::fuzz::Require;
using salvorin::strstream::TZKRStringStream;

constexpr std::int64_t kLargest = 1 << 12;
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();

struct Model {
  std::string data;
  std::int64_t position = 0;  // as set: below 0 it reads and writes as 0

  std::int64_t From() const { return std::max<std::int64_t>(position, 0); }
  std::int64_t Length() const { return static_cast<std::int64_t>(data.size()); }
};

std::int32_t Position32(FuzzInput& in) {
  const std::uint8_t kind = in.Byte();
  if (kind < 0xF0) return in.Number<std::int16_t>();
  switch (kind % 4) {
    case 0: return static_cast<std::int32_t>(kMin32);
    case 1: return static_cast<std::int32_t>(kMax32);
    case 2: return static_cast<std::int32_t>(kMax32 - in.Byte());
    default: return static_cast<std::int32_t>(kMin32 + in.Byte());
  }
}

// Reflected, from all ones, no final complement, a byte at a time through a table built a bit at
// a time; the hash is hash * 33 + byte.
template <typename Word, Word kPolynomial>
void ReferenceCrcAndHash(const std::string& text, Word& crc, Word& hash) {
  static const auto table = [] {
    std::array<Word, 256> entries{};
    for (std::size_t byte = 0; byte < entries.size(); ++byte) {
      Word c = static_cast<Word>(byte);
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
      entries[byte] = c;
    }
    return entries;
  }();
  crc = ~Word{0};
  hash = 0;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    hash = hash * 33 + byte;
  }
}

// Expects the raise of a position past 32 bits; the stream must be left as it was.
template <typename Operation>
void Raises(Operation operation) {
  bool raised = false;
  try {
    operation();
  } catch (const platform::EStreamError&) {
    raised = true;
  }
  Require(raised, "a position past 32 bits raises");
}

class Run {
 public:
  explicit Run(FuzzInput& in) : in_(in) {}

  void Step() {
    switch (in_.Byte() % 14) {
      case 0: Write(); break;
      case 1: Read(); break;
      case 2: ReadString(); break;
      case 3: Seek32(); break;
      case 4: Seek64(); break;
      case 5: SetSize(); break;
      case 6: SetPosition(); break;
      case 7: Replace(); break;
      case 8:
        stream_.Clear();
        model_ = {};
        break;
      case 9: Hashes(); break;
      case 10: Pointers(); break;
      case 11: SaveToStream(); break;
      case 12: LoadFromStream(); break;
      default: CopyFrom(); break;
    }
    Require(stream_.DataString() == model_.data, "the contents agree with the model");
    Require(stream_.Position() == model_.position, "the position agrees with the model");
    Require(stream_.Size() == model_.Length(), "the size is the contents' length");
  }

 private:
  void Write() {
    const std::string text = in_.Text(64);
    const std::int64_t end = model_.From() + static_cast<std::int64_t>(text.size());
    if (end > kMax32) return Raises([&] { stream_.WriteString(text); });
    if (end > kLargest) return;
    Require(stream_.Write(text.data(), static_cast<std::int32_t>(text.size())) ==
                static_cast<std::int32_t>(text.size()),
            "a write moves every byte");
    WriteInModel(text);
  }

  void WriteInModel(const std::string& bytes) {
    const std::int64_t from = model_.From();
    MoveTo(from + static_cast<std::int64_t>(bytes.size()));
    model_.data.replace(static_cast<std::size_t>(from), bytes.size(), bytes);
  }

  // What a read of `count` gives: the bytes, and the count, negative past the end.
  std::int64_t ReadInModel(std::int32_t count, std::string& bytes) {
    const std::int64_t n =
        std::min(model_.Length() - model_.From(), std::int64_t{std::max(count, 0)});
    if (n > 0)
      bytes =
          model_.data.substr(static_cast<std::size_t>(model_.From()), static_cast<std::size_t>(n));
    model_.position = model_.From() + n;
    return n;
  }

  void Read() {
    const auto count = in_.Number<std::int16_t>();
    // Exactly as long as the count, so that a read past it is caught.
    const auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(std::max<int>(count, 0)));
    const std::int32_t got = stream_.Read(buffer.get(), count);
    std::string expected;
    Require(got == ReadInModel(count, expected), "a read moves what lies before the end");
    Require(std::string(buffer.get(), static_cast<std::size_t>(std::max(got, 0))) == expected,
            "a read gives the contents");
  }

  void ReadString() {
    const auto count = in_.Number<std::int16_t>();
    std::string expected;
    ReadInModel(count, expected);
    Require(stream_.ReadString(count) == expected, "a string read gives the contents");
  }

  // Past the end the contents grow to the new position.
  void MoveTo(std::int64_t position) {
    if (position > model_.Length()) model_.data.resize(static_cast<std::size_t>(position));
    model_.position = position;
  }

  // The new position, from origin 0, 1 or 2 (back from the end); any other keeps it. Below 0 it
  // becomes 0.
  std::int64_t Target(std::int64_t offset, int origin) const {
    std::int64_t target = model_.position;
    if (origin == 0) target = offset;
    if (origin == 1) target += offset;
    if (origin == 2) target = model_.Length() - offset;
    return std::max<std::int64_t>(target, 0);
  }

  void Seek32() {
    const std::int32_t offset = Position32(in_);
    const std::uint16_t origin = in_.Byte() % 4;
    const std::int64_t target = Target(offset, origin);
    if (target > kMax32) return Raises([&] { stream_.Seek(offset, origin); });
    if (target > kLargest) return;
    Require(stream_.Seek(offset, origin) == target, "a seek gives the new position");
    MoveTo(target);
  }

  void Seek64() {
    const auto offset =
        in_.Byte() < 0xF0 ? std::int64_t{Position32(in_)} : in_.Number<std::int64_t>();
    const int origin = in_.Byte() % 3;
    const auto seekOrigin = static_cast<platform::SeekOrigin>(origin);
    const bool beyond32 = offset < kMin32 || offset > kMax32;
    const std::int64_t target = beyond32 ? 0 : Target(offset, origin);
    if (beyond32 || target > kMax32) return Raises([&] { stream_.Seek(offset, seekOrigin); });
    if (target > kLargest) return;
    Require(stream_.Seek(offset, seekOrigin) == target, "a seek gives the new position");
    MoveTo(target);
  }

  void SetPosition() {
    const std::int32_t position = Position32(in_);
    stream_.SetPosition(position);
    model_.position = position;
  }

  // A position beyond the new size moves to it.
  void SetSize() {
    const std::int32_t size = Position32(in_);
    if (size > kLargest) return;
    stream_.SetSize(size);
    model_.data.resize(static_cast<std::size_t>(std::max(size, 0)));
    model_.position = std::min<std::int64_t>(model_.position, size);
  }

  void Replace() {
    const bool keepPosition = (in_.Byte() & 1) != 0;
    std::string text = in_.Text(256);
    model_.data = text;
    if (keepPosition) {
      stream_.SetDataStringHack(std::move(text));
    } else {
      stream_.SetDataString(std::move(text));
      model_.position = 0;
    }
  }

  void Hashes() {
    std::uint32_t crc32 = 0, hash32 = 0;
    std::uint64_t crc64 = 0, hash64 = 0;
    ReferenceCrcAndHash<std::uint32_t, 0xEDB88320u>(model_.data, crc32, hash32);
    ReferenceCrcAndHash<std::uint64_t, 0xC96C5795D7870F42u>(model_.data, crc64, hash64);
    std::int32_t streamCrc32 = 0, streamHash32 = 0;
    std::int64_t streamCrc64 = 0, streamHash64 = 0;
    stream_.StrHash32Crc32(streamCrc32, streamHash32);
    stream_.StrHash64Crc64(streamCrc64, streamHash64);
    Require(static_cast<std::uint32_t>(streamCrc32) == crc32 &&
                static_cast<std::uint32_t>(streamHash32) == hash32,
            "CRC-32 and its hash agree with a bitwise reference");
    Require(static_cast<std::uint64_t>(streamCrc64) == crc64 &&
                static_cast<std::uint64_t>(streamHash64) == hash64,
            "CRC-64 and its hash agree with a bitwise reference");
  }

  void Pointers() {
    const auto at = static_cast<std::size_t>(std::min(model_.From(), model_.Length()));
    Require(stream_.DataString_PosThisEndString() == model_.data.substr(0, at),
            "the contents up to the position");
    Require(stream_.DataString_Pointer_AddPosition() == stream_.DataString_Pointer() + at,
            "the pointer at the position, or at the end past it");
  }

  // Another stream with some contents, at a position up to a little past its end.
  platform::TMemoryStream Other(std::string& contents, std::int64_t& position) {
    contents = in_.Text(64);
    position = static_cast<std::int64_t>(in_.UpTo(contents.size() + 8));
    platform::TMemoryStream other;
    other.Write(contents.data(), static_cast<std::int32_t>(contents.size()));
    other.Seek(position, platform::SeekOrigin::Begin);
    return other;
  }

  // The whole contents go to the other stream's position, the gap before it filled with zeros;
  // no contents change nothing.
  void SaveToStream() {
    std::string expected;
    std::int64_t at = 0;
    platform::TMemoryStream other = Other(expected, at);
    stream_.SaveToStream(other);
    if (!model_.data.empty()) {
      expected.resize(std::max(expected.size(), static_cast<std::size_t>(at) + model_.data.size()));
      expected.replace(static_cast<std::size_t>(at), model_.data.size(), model_.data);
    }
    Require(std::string(other.Memory(), static_cast<std::size_t>(other.Size())) == expected,
            "the contents are saved at the other stream's position");
    model_.position = model_.Length();
  }

  // What the other stream holds from its position on.
  void LoadFromStream() {
    std::string contents;
    std::int64_t at = 0;
    platform::TMemoryStream other = Other(contents, at);
    stream_.LoadFromStream(other);
    model_.data = contents.substr(std::min(contents.size(), static_cast<std::size_t>(at)));
    model_.position = 0;
  }

  // count bytes from the other stream's position into this one's, or all of it for 0.
  void CopyFrom() {
    std::string contents;
    std::int64_t at = 0;
    platform::TMemoryStream other = Other(contents, at);
    const std::int64_t available =
        std::max<std::int64_t>(static_cast<std::int64_t>(contents.size()) - at, 0);
    const auto count = static_cast<std::int64_t>(in_.UpTo(static_cast<std::size_t>(available)));
    const std::string copied =
        count == 0 ? contents
                   : contents.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
    if (copied.empty()) {
      Require(stream_.CopyFrom(other, count) == 0, "nothing to copy moves nothing");
      return;
    }
    const std::int64_t end = model_.From() + static_cast<std::int64_t>(copied.size());
    if (end > kMax32) return Raises([&] { stream_.CopyFrom(other, count); });
    if (end > kLargest) return;
    Require(stream_.CopyFrom(other, count) == static_cast<std::int64_t>(copied.size()),
            "a copy moves what it was asked to");
    WriteInModel(copied);
  }

  FuzzInput& in_;
  TZKRStringStream stream_;
  Model model_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  Run run(in);
  while (!in.Empty()) run.Step();
  return 0;
}
