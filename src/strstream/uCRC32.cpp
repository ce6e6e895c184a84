#include "strstream/uCRC32.h"

namespace salvorin::strstream {
namespace {

constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320u;
constexpr std::uint64_t kCrc64Polynomial = 0xC96C5795D7870F42u;
constexpr std::uint32_t kHashFactor = 33;
constexpr std::size_t kBlock = 8;

template <typename Word>
using CrcTable = std::array<Word, 256>;

// The strings are hashed eight bytes at a time: slice k gives the CRC of a byte followed by k
// zero bytes, so the eight bytes of a block take one lookup each in eight independent slices
// (the result is the same as byte by byte). Slice 0 is the unit's table itself.
template <typename Word>
using CrcSlices = std::array<CrcTable<Word>, kBlock>;

template <typename Word>
CrcTable<Word> BuildTable(Word polynomial) {
  CrcTable<Word> table{};
  for (std::size_t index = 0; index < table.size(); ++index) {
    Word c = static_cast<Word>(index);
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ polynomial : c >> 1;
    table[index] = c;
  }
  return table;
}

template <typename Word>
CrcSlices<Word> BuildSlices(Word polynomial) {
  CrcSlices<Word> slices{};
  slices[0] = BuildTable(polynomial);
  for (std::size_t k = 1; k < kBlock; ++k)
    for (std::size_t index = 0; index < 256; ++index) {
      const Word previous = slices[k - 1][index];
      slices[k][index] = slices[0][previous & 0xFF] ^ (previous >> 8);
    }
  return slices;
}

// Built on first use, which start-up makes the first call of all.
const CrcSlices<std::uint32_t>& Crc32Slices() {
  static const CrcSlices<std::uint32_t> slices = BuildSlices(kCrc32Polynomial);
  return slices;
}

const CrcSlices<std::uint64_t>& Crc64Slices() {
  static const CrcSlices<std::uint64_t> slices = BuildSlices(kCrc64Polynomial);
  return slices;
}

template <typename Word>
constexpr Word HashFactorPower(int exponent) {
  Word power = 1;
  for (int i = 0; i < exponent; ++i) power *= kHashFactor;
  return power;
}

std::uint64_t LoadLittleEndian64(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  for (std::size_t i = kBlock; i-- > 0;) word = word << 8 | bytes[i];
  return word;
}

// The CRC after the eight bytes of a block, given the block XOR the CRC before it.
template <typename Word>
Word CrcOfBlock(const CrcSlices<Word>& slices, std::uint64_t mixed) {
  Word crc = 0;
  for (std::size_t i = 0; i < kBlock; ++i)
    crc ^= slices[kBlock - 1 - i][(mixed >> (8 * i)) & 0xFF];
  return crc;
}

// The sum of byte i times 33^(7 - i) over the block, the first byte weighted most, folded in
// lanes of 16, 32 and 64 bits. No lane overflows, so the sum is exact and hash * 33^8 + sum is
// the hash after the block in either width.
std::uint64_t HashOfBlock(std::uint64_t block) {
  constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFu;
  constexpr std::uint64_t kEvenHalves = 0x0000FFFF0000FFFFu;
  const std::uint64_t pairs = (block & kEvenBytes) * kHashFactor + ((block >> 8) & kEvenBytes);
  const std::uint64_t quads = (pairs & kEvenHalves) * HashFactorPower<std::uint64_t>(2) +
                              ((pairs >> 16) & kEvenHalves);
  return (quads & 0xFFFFFFFFu) * HashFactorPower<std::uint64_t>(4) + (quads >> 32);
}

template <typename Word>
void CrcAndHash(std::string_view s, const CrcSlices<Word>& slices, Word& crc, Word& hash) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto* const end = bytes + s.size();
  Word c = ~Word{0};
  Word h = 0;
  for (; end - bytes >= static_cast<std::ptrdiff_t>(kBlock); bytes += kBlock) {
    const std::uint64_t block = LoadLittleEndian64(bytes);
    c = CrcOfBlock(slices, c ^ block);
    h = h * HashFactorPower<Word>(kBlock) + static_cast<Word>(HashOfBlock(block));
  }
  for (; bytes != end; ++bytes) {
    c = slices[0][(c ^ *bytes) & 0xFF] ^ (c >> 8);
    h = h * kHashFactor + *bytes;
  }
  crc = c;
  hash = h;
}

}  // namespace

const CrcTable<std::uint32_t>& Crc32Table() { return Crc32Slices()[0]; }

const CrcTable<std::uint64_t>& Crc64Table() { return Crc64Slices()[0]; }

void uCRC32_Initialization() {
  Crc32Slices();
  Crc64Slices();
}

void StrCrc32Hash32(std::string_view s, std::uint32_t& crc, std::uint32_t& hash) {
  CrcAndHash(s, Crc32Slices(), crc, hash);
}

void StrCrc64Hash64(std::string_view s, std::uint64_t& crc, std::uint64_t& hash) {
  CrcAndHash(s, Crc64Slices(), crc, hash);
}

}  // namespace salvorin::strstream
