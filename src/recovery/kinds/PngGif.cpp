// PNG and GIF pictures: PNG walked chunk by chunk with each chunk's CRC checked, GIF block by block
// to its trailer.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "recovery/kinds/Families.h"
#include "recovery/support/ByteFields.h"
#include "strstream/uCRC32.h"

namespace salvorin::recovery::kinds {
namespace {

using Step = FileEndFinder::Step;
using Verdict = FileEndFinder::Verdict;

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// PNG keeps lengths below 2^31, so a header with the top bit of its length set is no chunk.
constexpr std::uint32_t kLongestPngChunk = 0x7FFFFFFF;

// The running CRC-32 of PNG chunks: started from all ones, complemented at the end.
class Crc32 {
 public:
  // May be called piece by piece: the running value carries over, so a chunk split between two
  // feeds gets the same CRC as a whole one.
  void Add(const std::uint8_t* bytes, std::size_t count) {
    const auto& table = strstream::Crc32Table();
    for (std::size_t i = 0; i < count; ++i) crc_ = table[(crc_ ^ bytes[i]) & 0xFF] ^ (crc_ >> 8);
  }
  std::uint32_t Value() const { return ~crc_; }

 private:
  std::uint32_t crc_ = 0xFFFFFFFF;
};

std::uint32_t CrcOf(const std::uint8_t* bytes, std::size_t count) {
  Crc32 crc;
  crc.Add(bytes, count);
  return crc.Value();
}

bool IsChunkTypeByte(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// The signature, then chunks of length, type, data and CRC from IHDR to IEND. A chunk whose CRC
// is wrong, whose type is not four letters or whose length cannot be is a broken structure.
class PngEndFinder final : public FileEndFinder {
 public:
  explicit PngEndFinder(std::int64_t roomOnSource) : room_(roomOnSource) {}

  // Chunk data is taken in bulk, all other bytes one at a time. The progress lives in the members,
  // so a piece may end anywhere, even inside a length or a CRC. On Ended, the count returned
  // covers this piece's bytes up to and including the last CRC byte of IEND.
  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>) override {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (state_ == State::Data) {
        i += TakeData(bytes.subspan(i));
        continue;
      }
      const bool sound = TakeByte(bytes[i++]);
      if (!sound) return {Verdict::Broken, i};
      if (state_ == State::Done) return {Verdict::Ended, i};
    }
    return {Verdict::Going, bytes.size()};
  }

  // True from the moment a chunk's header is accepted until its last CRC byte is taken. Between
  // chunks, and while the next header is gathered, no end is known.
  bool KnowsEnd() const override { return chunkEnd_ > position_; }

 private:
  enum class State { Signature, Header, Data, Crc, Done };

  std::size_t TakeData(std::span<const std::uint8_t> bytes) {
    // Takes no more than the chunk still lacks; the bytes after that belong to its CRC and go
    // through TakeByte.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
    crc_.Add(bytes.data(), n);
    remaining_ -= n;
    position_ += static_cast<std::int64_t>(n);
    if (remaining_ == 0) state_ = State::Crc;
    return n;
  }

  // False when the byte breaks the structure.
  bool TakeByte(std::uint8_t b) {
    ++position_;
    // The signature and a chunk header fill all 8 bytes, a CRC only the first 4. Next sets have_
    // back to 0 when a field is complete, so the next one starts at the front.
    field_[have_++] = b;
    switch (state_) {
      case State::Signature:
        // Compared as each byte comes, so a wrong signature breaks at its first wrong byte.
        if (b != kPngSignature[have_ - 1]) return false;
        if (have_ == kPngSignature.size()) Next(State::Header);
        return true;
      // The header is read only once its eighth byte is in; until then the byte is accepted as it
      // is.
      case State::Header: return have_ < 8 || TakeHeader();
      case State::Crc: return have_ < 4 || TakeCrc();
      default: return false;
    }
  }

  bool TakeHeader() {
    const std::uint32_t length = BigEndian32(field_.data());
    const std::uint8_t* type = field_.data() + 4;
    if (!std::all_of(type, type + 4, IsChunkTypeByte) || length > kLongestPngChunk) return false;
    // The first chunk has to be an IHDR of 13 data bytes, the same demand that Identify makes.
    if (firstChunk_ && (std::memcmp(type, "IHDR", 4) != 0 || length != 13)) return false;
    lastChunk_ = std::memcmp(type, "IEND", 4) == 0;
    if (lastChunk_ && length != 0) return false;
    firstChunk_ = false;
    // position_ stands just past the 8 header bytes here, so the data and 4 CRC bytes remain. For
    // IHDR that is 16 + 13 + 4 = 33.
    chunkEnd_ = position_ + length + 4;
    // A chunk that would run past the source is refused at its header, before its data is read; a
    // negative room means the limit is unknown and is not applied.
    if (room_ >= 0 && chunkEnd_ > room_) return false;
    // The CRC covers the type and the data but not the length, so it starts afresh with the four
    // type bytes.
    crc_ = Crc32{};
    crc_.Add(type, 4);
    remaining_ = length;
    Next(length == 0 ? State::Crc : State::Data);
    return true;
  }

  bool TakeCrc() {
    if (BigEndian32(field_.data()) != crc_.Value()) return false;
    Next(lastChunk_ ? State::Done : State::Header);
    return true;
  }

  void Next(State state) {
    state_ = state;
    have_ = 0;
  }

  std::int64_t room_;
  State state_ = State::Signature;
  std::array<std::uint8_t, 8> field_{};
  std::size_t have_ = 0;
  std::int64_t position_ = 0;
  std::int64_t chunkEnd_ = 0;
  std::uint64_t remaining_ = 0;
  Crc32 crc_;
  bool firstChunk_ = true;
  bool lastChunk_ = false;
};

class PngKind final : public Kind {
 public:
  std::string_view Name() const override { return "png"; }
  std::string_view Description() const override { return "PNG pictures"; }
  std::string_view Extensions() const override { return ".png"; }
  FileClass Class() const override { return FileClass::Photo; }
  Decoder DecodedBy() const override { return Decoder::Png; }
  OwnDate DatedBy() const override { return OwnDate::None; }
  Rebuild RebuiltBy() const override { return Rebuild::None; }
  std::vector<ByteProbe> Probes() const override { return {{0, kPngSignature[0]}}; }
  // The signature and an IHDR chunk whose CRC holds.
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t>) const override {
    constexpr std::size_t kIhdrLength = 13;
    const bool ihdr = std::memcmp(sector, kPngSignature.data(), kPngSignature.size()) == 0 &&
                      BigEndian32(sector + 8) == kIhdrLength && Holds(sector, 12, "IHDR");
    // The signature takes bytes 0 to 7, the length 8 to 11, the type 12 to 15 and the data 16 to
    // 28. The stored CRC is therefore at 29, and is checked against the 17 bytes from 12.
    return ihdr && BigEndian32(sector + 16 + kIhdrLength) == CrcOf(sector + 12, 4 + kIhdrLength)
               ? ".png"
               : "";
  }
  std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t roomOnSource) const override {
    return std::make_unique<PngEndFinder>(roomOnSource);
  }
};

constexpr std::size_t kGifHeaderLength = 13;  // signature and logical screen descriptor
constexpr std::size_t kGifImageDescriptorLength = 10;
constexpr std::uint8_t kGifExtension = 0x21;
constexpr std::uint8_t kGifImage = 0x2C;
constexpr std::uint8_t kGifTrailer = 0x3B;
constexpr std::uint8_t kLongestLzwCodeSize = 11;

bool IsGifHeader(const std::uint8_t* bytes) {
  // The two little-endian fields are the width and the height of the screen; a zero in either
  // turns the header away.
  return (Holds(bytes, 0, "GIF87a") || Holds(bytes, 0, "GIF89a")) &&
         LittleEndian16(bytes + 6) != 0 && LittleEndian16(bytes + 8) != 0;
}

// The bytes of the colour table that follows a descriptor whose packed flags are `flags`.
std::size_t ColourTableLength(std::uint8_t flags) {
  // The top bit says that a table is there, and the low three bits give its size: 2^(n+1) colours
  // of 3 bytes. Flags 0xF7 give 3 << 8 = 768 bytes, 0x80 gives 6, and 0x77 gives none.
  return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 0x07) + 1) : 0;
}

// The header with its global colour table, then blocks: extensions and the image data as chains
// of sub-blocks, each image after its descriptor and local colour table; the trailer ends it.
class GifEndFinder final : public FileEndFinder {
 public:
  Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>) override {
    std::size_t i = 0;
    while (i < bytes.size()) {
      // Colour tables and sub-block contents are passed over unread; the count left carries over
      // to the next piece, and afterSkip_ says what follows.
      if (state_ == State::Skip) {
        const std::size_t n = std::min(skip_, bytes.size() - i);
        skip_ -= n;
        i += n;
        if (skip_ == 0) state_ = afterSkip_;
        continue;
      }
      const bool sound = TakeByte(bytes[i++]);
      if (!sound) return {Verdict::Broken, i};
      if (state_ == State::Done) return {Verdict::Ended, i};
    }
    return {Verdict::Going, bytes.size()};
  }

 private:
  enum class State { Header, Block, ExtensionLabel, ImageDescriptor, CodeSize, SubBlock, Skip,
                     Done };

  // False when the byte breaks the structure.
  bool TakeByte(std::uint8_t b) {
    switch (state_) {
      case State::Header: return Collect(b, kGifHeaderLength) || TakeHeader();
      case State::Block: return TakeBlock(b);
      // The label's value does not matter, since each extension is followed as a chain of
      // sub-blocks.
      case State::ExtensionLabel: state_ = State::SubBlock; return true;
      case State::ImageDescriptor:
        if (Collect(b, kGifImageDescriptorLength)) return true;
        // Byte 9 of the descriptor holds the packed flags, counting the introducer that TakeBlock
        // stored as byte 0.
        SkipThen(ColourTableLength(field_[9]), State::CodeSize);
        return true;
      case State::CodeSize: state_ = State::SubBlock; return b <= kLongestLzwCodeSize;
      // The byte is the length of the sub-block: 5 skips five bytes and then expects another
      // length, while 0 closes the chain and returns to the blocks.
      case State::SubBlock: SkipThen(b, b == 0 ? State::Block : State::SubBlock); return true;
      default: return false;
    }
  }

  // Whether the field still wants bytes after `b`.
  bool Collect(std::uint8_t b, std::size_t length) {
    // When the field is full, have_ is reset for the next one but the bytes stay in field_, where
    // the caller reads them.
    field_[have_++] = b;
    if (have_ < length) return true;
    have_ = 0;
    return false;
  }

  bool TakeHeader() {
    if (!IsGifHeader(field_.data())) return false;
    SkipThen(ColourTableLength(field_[10]), State::Block);
    return true;
  }

  bool TakeBlock(std::uint8_t b) {
    switch (b) {
      case kGifExtension: state_ = State::ExtensionLabel; return true;
      case kGifImage:
        // The introducer counts among the descriptor's 10 bytes, so Collect needs only nine more.
        field_[have_++] = b;
        state_ = State::ImageDescriptor;
        return true;
      case kGifTrailer: state_ = State::Done; return true;
      default: return false;
    }
  }

  void SkipThen(std::size_t count, State next) {
    skip_ = count;
    afterSkip_ = next;
    // With nothing to skip the next state is entered at once, as after a header without a colour
    // table.
    state_ = count == 0 ? next : State::Skip;
  }

  State state_ = State::Header;
  State afterSkip_ = State::Block;
  std::size_t skip_ = 0;
  std::array<std::uint8_t, kGifHeaderLength> field_{};
  std::size_t have_ = 0;
};

class GifKind final : public Kind {
 public:
  std::string_view Name() const override { return "gif"; }
  std::string_view Description() const override { return "GIF pictures"; }
  std::string_view Extensions() const override { return ".gif"; }
  FileClass Class() const override { return FileClass::Photo; }
  Decoder DecodedBy() const override { return Decoder::Gif; }
  OwnDate DatedBy() const override { return OwnDate::None; }
  Rebuild RebuiltBy() const override { return Rebuild::None; }
  std::vector<ByteProbe> Probes() const override { return {{0, 'G'}}; }
  // The header with a screen of some size, and after its colour table an extension or an image,
  // when that byte lies in the sector.
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t>) const override {
    if (!IsGifHeader(sector)) return "";
    const std::size_t firstBlock = kGifHeaderLength + ColourTableLength(sector[10]);
    // A table of 768 bytes puts the first block at 781, past the sector, and the header alone
    // decides. One of 384 bytes puts it at 397, where the byte is checked.
    const bool blockFits = firstBlock < static_cast<std::size_t>(kSectorSize);
    return !blockFits || sector[firstBlock] == kGifExtension || sector[firstBlock] == kGifImage
               ? ".gif"
               : "";
  }
  // The room is not used: GIF blocks give no offset or total length to hold against it.
  std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t) const override {
    return std::make_unique<GifEndFinder>();
  }
};

}  // namespace

KindList PngGifKinds() {
  // The list holds pointers, so the kinds are static and outlive every list returned.
  static const PngKind png;
  static const GifKind gif;
  return {&png, &gif};
}

}  // namespace salvorin::recovery::kinds
