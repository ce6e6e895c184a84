/*
 * Checks two functions that each work out a CRC and a times-33 hash of a string in one call, at 32
 * and 64 bits. The expected results come from fixed table entries, from fixed strings, and from a
 * slow bit-by-bit calculation run over random buffers. The tests use one fixture whose suite
 * set-up runs the library's initialization once before the first of them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "strstream/uCRC32.h"

namespace salvorin::strstream {
namespace {

template <typename Word>
struct CrcAndHash {
  Word crc;
  Word hash;
};

// Straight from the definition: one polynomial step per bit, no table.
template <typename Word>
CrcAndHash<Word> BitwiseReference(std::string_view s, Word polynomial) {
  // The CRC starts with all bits set and is returned without a final complement, so an empty
  // string gives all ones and a hash of 0.
  CrcAndHash<Word> result{~Word{0}, 0};
  for (const char ch : s) {
    // Through a signed char, a byte such as 0x80 would be sign-extended and disturb the high bits
    // of both results.
    const auto byte = static_cast<std::uint8_t>(ch);
    result.crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      result.crc = (result.crc & 1) ? (result.crc >> 1) ^ polynomial : result.crc >> 1;
    // The cast keeps the hash modulo the word size. For "abc": 97, then 97 * 33 + 98 = 3299, then
    // 3299 * 33 + 99 = 108966.
    result.hash = static_cast<Word>(result.hash * 33 + byte);
  }
  return result;
}

CrcAndHash<std::uint32_t> Hash32(std::string_view s) {
  CrcAndHash<std::uint32_t> result{};
  StrCrc32Hash32(s, result.crc, result.hash);
  return result;
}

CrcAndHash<std::uint64_t> Hash64(std::string_view s) {
  CrcAndHash<std::uint64_t> result{};
  StrCrc64Hash64(s, result.crc, result.hash);
  return result;
}

class Crc : public ::testing::Test {
 protected:
  // As the program does at start-up.
  static void SetUpTestSuite() { uCRC32_Initialization(); }
};

TEST_F(Crc, TablesHoldTheKnownEntries) {
  EXPECT_EQ(Crc32Table()[0], 0u);
  EXPECT_EQ(Crc32Table()[1], 0x77073096u);
  // Entry 128 is the polynomial itself: seven shifts bring the single set bit of 0x80 down to bit
  // 0, and the eighth step XORs the polynomial in.
  EXPECT_EQ(Crc32Table()[128], 0xEDB88320u);
  EXPECT_EQ(Crc32Table()[255], 0x2D02EF8Du);
  EXPECT_EQ(Crc64Table()[0], 0u);
  EXPECT_EQ(Crc64Table()[1], 0xB32E4CBE03A75F6Fu);
  EXPECT_EQ(Crc64Table()[128], 0xC96C5795D7870F42u);
  EXPECT_EQ(Crc64Table()[255], 0xE0ADA17364673F59u);
}

TEST_F(Crc, KnownStrings) {
  // The 32-bit hash equals the low half of the 64-bit one; the two differ only once the value
  // outgrows 32 bits, as for "123456789" but not "abc".
  struct Case {
    std::string_view text;
    std::uint32_t crc32, hash32;
    std::uint64_t crc64, hash64;
  };
  // "123456789" gives the catalogue check values of CRC-32/JAMCRC and of the complement of
  // CRC-64/XZ (0x995DC9BBDF1939FA).
  const Case cases[] = {
      {"123456789", 0x340BC6D9u, 1135685853u, 0x66A2364420E6C605u, 71112909205725u},
      {"abc", 0xCADBBE3Du, 108966u, 0xD327F6B5E5D889D8u, 108966u},
      {"", 0xFFFFFFFFu, 0u, 0xFFFFFFFFFFFFFFFFu, 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hash32(c.text).crc, c.crc32) << c.text;
    EXPECT_EQ(Hash32(c.text).hash, c.hash32) << c.text;
    EXPECT_EQ(Hash64(c.text).crc, c.crc64) << c.text;
    EXPECT_EQ(Hash64(c.text).hash, c.hash64) << c.text;
  }
  EXPECT_EQ(static_cast<std::int32_t>(Hash32("abc").crc), -891568579);
}

TEST_F(Crc, HighBytesCountAsUnsigned) {
  // 128 * 33 + 255 = 4479; signed characters would give -128 * 33 - 1 instead.
  EXPECT_EQ(Hash32("\x80\xFF").hash, 128u * 33 + 255);
  EXPECT_EQ(Hash64("\x80\xFF").hash, 128u * 33 + 255);
}

// Every length and every start within a word, and a few long buffers whose hashes wrap.
TEST_F(Crc, MatchesTheBitwiseReferenceOnRandomBuffers) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(2024);
  std::string buffer(70000, '\0');
  for (char& ch : buffer) ch = static_cast<char>(random());
  auto check = [&](std::size_t start, std::size_t length) {
    const std::string_view s(buffer.data() + start, length);
    const auto expected32 = BitwiseReference<std::uint32_t>(s, 0xEDB88320u);
    const auto expected64 = BitwiseReference<std::uint64_t>(s, 0xC96C5795D7870F42u);
    EXPECT_EQ(Hash32(s).crc, expected32.crc) << start << "+" << length;
    EXPECT_EQ(Hash32(s).hash, expected32.hash) << start << "+" << length;
    EXPECT_EQ(Hash64(s).crc, expected64.crc) << start << "+" << length;
    EXPECT_EQ(Hash64(s).hash, expected64.hash) << start << "+" << length;
  };
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t length = 0; length <= 130; ++length) check(start, length);
  // The start is at most 6, so the longest slice ends at 6 + 69993 = 69999, inside the 70000-byte
  // buffer.
  for (std::size_t length : {1000u, 4093u, 65536u, 69993u}) check(random() % 7, length);
}

}  // namespace
}  // namespace salvorin::strstream
