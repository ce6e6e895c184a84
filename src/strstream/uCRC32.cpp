#include "strstream/uCRC32.h"

namespace salvorin::strstream {
namespace {

constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320u;
constexpr std::uint64_t kCrc64Polynomial = 0xC96C5795D7870F42u;
constexpr std::uint32_t kHashFactor = 33;

template <typename Word>
using CrcTable = std::array<Word, 256>;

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
void CrcAndHash(std::string_view s, const CrcTable<Word>& table, Word& crc, Word& hash) {
  Word c = ~Word{0};
  Word h = 0;
  for (const char ch : s) {
    const auto byte = static_cast<std::uint8_t>(ch);
    c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    h = h * kHashFactor + byte;
  }
  crc = c;
  hash = h;
}

}  // namespace

// Built on first use, which start-up makes the first call of all.
const CrcTable<std::uint32_t>& Crc32Table() {
  static const CrcTable<std::uint32_t> table = BuildTable(kCrc32Polynomial);
  return table;
}

const CrcTable<std::uint64_t>& Crc64Table() {
  static const CrcTable<std::uint64_t> table = BuildTable(kCrc64Polynomial);
  return table;
}

void uCRC32_Initialization() {
  Crc32Table();
  Crc64Table();
}

void StrCrc32Hash32(std::string_view s, std::uint32_t& crc, std::uint32_t& hash) {
  CrcAndHash(s, Crc32Table(), crc, hash);
}

void StrCrc64Hash64(std::string_view s, std::uint64_t& crc, std::uint64_t& hash) {
  CrcAndHash(s, Crc64Table(), crc, hash);
}

}  // namespace salvorin::strstream
