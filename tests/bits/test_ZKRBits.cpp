/*
 * Compares the ZKRBits routines with tables of worked values and with slow reference readers that
 * take one bit at a time. Two ways of counting bits run through the tests: in number order
 * position 0 is the least significant bit of the first byte, in stream order it is the most
 * significant. The copy routines differ in which order they use for source and target, so a field
 * can come out reversed. Random tests use fixed seeds, so a failing round comes back on the next
 * run.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "bits/lZKRBits.h"

namespace salvorin::bits {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Written bit by bit, independently of the routines under test.
std::uint32_t ReversedBits(std::uint32_t value, int width) {
  std::uint32_t reversed = 0;
  // Bit n goes to width - 1 - n, and bits at or above the width are dropped. With width 8, 0x06
  // (00000110) becomes 0x60 (01100000).
  for (int bit = 0; bit < width; ++bit) reversed |= ((value >> bit) & 1u) << (width - 1 - bit);
  return reversed;
}

std::uint32_t StreamBit(const Bytes& bytes, std::uint32_t pos) {
  // Position 10 is in byte 1 and is shifted down by 7 - 2 = 5, so it is that byte's third bit from
  // the top.
  return (bytes[pos / 8] >> (7 - pos % 8)) & 1u;
}

std::uint32_t StreamField(const Bytes& bytes, std::uint32_t pos, std::uint32_t size) {
  std::uint32_t value = 0;
  // The first bit read ends up most significant. From AB CD, position 4 and size 8 give 1011 1100,
  // which is 0xBC. A size of 0 gives 0, and 32 is the most the result can hold.
  for (std::uint32_t p = pos; p < pos + size; ++p) value = value << 1 | StreamBit(bytes, p);
  return value;
}

Bytes RandomBytes(std::mt19937& random, std::size_t count) {
  Bytes bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(ZKRBitsBytes, BitCountsMatchEveryByte) {
  for (int value = 0; value < 256; ++value)
    EXPECT_EQ(ZKRBits::bByteBitCounts(value), std::popcount(static_cast<unsigned>(value)))
        << value;
}

TEST(ZKRBitsBytes, GetBitReadsNumberOrderAndFalseAbove7) {
  EXPECT_TRUE(ZKRBits::bByteGetBit(0x80, 7));
  EXPECT_TRUE(ZKRBits::bByteGetBit(0x01, 0));
  EXPECT_FALSE(ZKRBits::bByteGetBit(0x7F, 7));
  // On x86 a 32-bit shift takes its count modulo 32, so positions 32 and 33 would read bits 0 and
  // 1 of 0xFF if the range were not tested first.
  for (int pos : {8, 31, 32, 33, 255}) EXPECT_FALSE(ZKRBits::bByteGetBit(0xFF, pos)) << pos;
}

TEST(ZKRBitsBytes, SetBitChangesOnlyPositionsUpTo7) {
  struct Case {
    std::uint8_t before;
    std::uint8_t pos;
    bool one;
    std::uint8_t after;
  };
  const Case cases[] = {
      {0x00, 3, true, 0x08},  {0xFF, 3, false, 0xF7}, {0x08, 3, true, 0x08},
      {0x00, 7, true, 0x80},  {0x00, 9, true, 0x00},  {0xFF, 8, false, 0xFF},
      {0x00, 32, true, 0x00}, {0xFF, 33, false, 0xFF}, {0x00, 255, true, 0x00},
  };
  for (const Case& c : cases) {
    std::uint8_t value = c.before;
    ZKRBits::bByteSetBit(value, c.pos, c.one);
    // The casts print numbers; a uint8_t would go to the stream as a character.
    EXPECT_EQ(value, c.after) << int{c.before} << " pos " << int{c.pos};
  }
}

TEST(ZKRBitsArrays, GetAndSetUseNumberOrder) {
  // Only the outermost positions, 0 and 15, are set in number order. In stream order the same
  // bytes would have positions 7 and 8 set instead, so the two false results rule that order out.
  const std::uint8_t pair[] = {0x01, 0x80};
  EXPECT_TRUE(ZKRBits::bArrGetBit(pair, 0));
  EXPECT_TRUE(ZKRBits::bArrGetBit(pair, 15));
  EXPECT_FALSE(ZKRBits::bArrGetBit(pair, 7));
  EXPECT_FALSE(ZKRBits::bArrGetBit(pair, 8));

  std::uint8_t set[] = {0x00, 0xFF, 0x00};
  // Position 20 is bit 4 of byte 2, giving 0x10. Position 9 is bit 1 of byte 1, so 0xFF becomes
  // 0xFD.
  ZKRBits::bArrSetBit(set, 20, true);
  ZKRBits::bArrSetBit(set, 9, false);
  EXPECT_EQ(set[0], 0x00);
  EXPECT_EQ(set[1], 0xFD);
  EXPECT_EQ(set[2], 0x10);
}

TEST(ZKRBitsStrings, MostSignificantBitFirst) {
  EXPECT_EQ(ZKRBits::bByteGetBitStr(5), "00000101");
  EXPECT_EQ(ZKRBits::bByteGetBitStr(0x80), "10000000");
  EXPECT_EQ(ZKRBits::bWordGetBitStr(1), "0000000000000001");
  EXPECT_EQ(ZKRBits::bWordGetBitStr(0xA001), "1010000000000001");
  EXPECT_EQ(ZKRBits::bIntegerGetBitStr(-2), std::string(31, '1') + "0");
  EXPECT_EQ(ZKRBits::bIntegerGetBitStr(0x40000001), "01" + std::string(29, '0') + "1");
}

TEST(ZKRBitsCopy, ExamplesOfEachOrder) {
  const std::uint8_t six = 0x06;
  std::uint8_t stream[2] = {0x00, 0x00};
  // The number is read from its lowest bit up, 0 1 1, and written from the top of the byte down:
  // 011 00000 is 0x60. The copy back undoes the reversal.
  ZKRBits::bBitCopyFromNum(&six, stream, 0, 3);
  EXPECT_EQ(stream[0], 0x60);
  std::uint8_t number = 0x00;
  ZKRBits::bBitCopyToNum(stream, &number, 0, 3);
  EXPECT_EQ(number, 0x06);

  const std::uint8_t ab = 0xAB;
  std::uint8_t copied = 0x00;
  // Both sides count in stream order, so positions 4 to 7 of 0xAB, the digit B, land in the upper
  // half.
  ZKRBits::bBitCopy(&ab, &copied, 4, 0, 4);
  EXPECT_EQ(copied, 0xB0);
}

TEST(ZKRBitsCopy, KeepsTheBitsAroundTheCopy) {
  const std::uint8_t zeros[2] = {0x00, 0x00};
  std::uint8_t ones[2] = {0xFF, 0xFF};
  // Positions 6 to 9 are the two lowest bits of the first byte and the two highest of the second.
  ZKRBits::bBitCopy(zeros, ones, 0, 6, 4);
  EXPECT_EQ(ones[0], 0xFC);
  EXPECT_EQ(ones[1], 0x3F);

  std::uint8_t set[2] = {0xFF, 0xFF};
  // The same positions in number order are the two highest bits of the first byte and the two
  // lowest of the second, so the expected bytes trade places.
  ZKRBits::bBitCopyNumToNumOrSets(zeros, set, 3, 6, 4);
  EXPECT_EQ(set[0], 0x3F);
  EXPECT_EQ(set[1], 0xFC);

  // Both bytes mix ones and zeros, so a zero written anywhere in a one would show up when the
  // count is 0.
  std::uint8_t untouched[2] = {0x5A, 0xA5};
  ZKRBits::bBitCopy(zeros, untouched, 0, 0, 0);
  ZKRBits::bBitCopyFromNum(zeros, untouched, 0, 0);
  ZKRBits::bBitCopyToNum(zeros, untouched, 0, 0);
  ZKRBits::bBitCopyNumToNumOrSets(zeros, untouched, 0, 0, 0);
  EXPECT_EQ(untouched[0], 0x5A);
  EXPECT_EQ(untouched[1], 0xA5);
}

TEST(ZKRBitsCopy, StreamCopyMovesAFieldAcrossBytes) {
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    const Bytes from = RandomBytes(random, 12);
    Bytes to = RandomBytes(random, 12);
    const Bytes before = to;
    // The furthest end is 59 + 32 = 91, within the 96 bits of each array.
    const std::uint32_t fromPos = random() % 60, toPos = random() % 60, count = 1 + random() % 32;
    ZKRBits::bBitCopy(from.data(), to.data(), fromPos, toPos, count);
    EXPECT_EQ(StreamField(to, toPos, count), StreamField(from, fromPos, count));
    for (std::uint32_t pos = 0; pos < 96; ++pos)
      if (pos < toPos || pos >= toPos + count) {
        // A wrong bit outside the field ends the test at once, so one bad copy does not print a
        // long list of failures.
        ASSERT_EQ(StreamBit(to, pos), StreamBit(before, pos)) << "bit " << pos;
      }
  }
}

TEST(ZKRBitsCopy, NumberRoundTripsThroughAStreamAtAnyPosition) {
  std::mt19937 random(11);
  for (int round = 0; round < 500; ++round) {
    // The furthest end is 69 + 32 = 101, within the stream's 128 bits. For the value 6 and count
    // 3, the full reversal is 0x60000000, and shifted right by 29 it leaves 011, the three low
    // bits in reverse.
    const std::uint32_t value = random(), pos = random() % 70, count = 1 + random() % 32;
    Bytes stream(16, 0x00);
    ZKRBits::bBitCopyFromNum(&value, stream.data(), pos, count);
    // The number's least significant bit comes first in the stream.
    EXPECT_EQ(StreamField(stream, pos, count), ReversedBits(value, 32) >> (32 - count));
    std::uint32_t back = 0;
    ZKRBits::bBitCopyToNum(stream.data(), &back, pos, count);
    // Shifting a 32-bit value by 32 is undefined, so the full width is compared without a mask.
    // Bits above the count stay 0 because back starts at 0.
    EXPECT_EQ(back, count == 32 ? value : value & ((1u << count) - 1));
  }
}

TEST(ZKRBitsCopy, NumberOrderCopyShiftsAFieldOfALittleEndianValue) {
  const std::uint64_t from = 0x0123'4567'89AB'CDEF;
  std::uint64_t to = 0;
  // Bits 3 to 19 move to 21 to 37, across the 32-bit boundary. The expected value holds only where
  // the lowest byte is stored first, since the routine gets addresses and not numbers.
  ZKRBits::bBitCopyNumToNumOrSets(&from, &to, 3, 21, 17);
  EXPECT_EQ(to, ((from >> 3) & 0x1FFFF) << 21);
}

TEST(ZKRBitsIntegers, CountTestAndClear) {
  EXPECT_EQ(ZKRBits::bIntegerCountBits(0), 0);
  EXPECT_EQ(ZKRBits::bIntegerCountBits(-1), 32);
  EXPECT_EQ(ZKRBits::bIntegerCountBits(std::numeric_limits<std::int32_t>::min()), 1);
  EXPECT_EQ(ZKRBits::bIntegerCountBits(0x0F0F0F0F), 16);

  EXPECT_TRUE(ZKRBits::bIntegerIsBit(8, 3));
  // Here a position counts modulo 32, so 35 means bit 3, unlike the byte routines, which ignore
  // positions above 7. Clearing a bit wraps the same way.
  EXPECT_TRUE(ZKRBits::bIntegerIsBit(8, 35));
  EXPECT_FALSE(ZKRBits::bIntegerIsBit(8, 2));
  EXPECT_TRUE(ZKRBits::bIntegerIsBit(std::numeric_limits<std::int32_t>::min(), 31));

  EXPECT_EQ(ZKRBits::bIntegerClearBit(0xFF, 3), 0xF7);
  EXPECT_EQ(ZKRBits::bIntegerClearBit(0xFF, 35), 0xF7);
  EXPECT_EQ(ZKRBits::bIntegerClearBit(-1, 31), 0x7FFFFFFF);
}

TEST(ZKRBitsIntegers, SetBitAlwaysRaises) {
  // A try block is used so that the text of the error can be compared too. If nothing is raised,
  // FAIL leaves the test.
  try {
    ZKRBits::bIntegerSetBit(0, 0);
    FAIL() << "no error raised";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Error ZKR SetBit in Integer");
  }
}

TEST(ZKRBitsIntegers, ExtractBitsTakesTheFieldEndingAtStart) {
  struct Case {
    std::int32_t value, start, count, field;
  };
  // The start is the field's highest bit and the count runs downwards: start 7 and count 4 take
  // bits 7 to 4 of 0xABCD, the digit C. With start 31, a count of 31 on -1 gives 0x7FFFFFFF, but a
  // count of 32 gives 0.
  const Case cases[] = {
      {0xABCD, 7, 4, 0xC},         {0xABCD, 15, 16, 0xABCD}, {0xABCD, 3, 1, 1},
      {0xABCD, 0, 1, 1},           {0x12345678, 31, 32, 0},  {-1, 31, 32, 0},
      {-1, 31, 31, 0x7FFFFFFF},    {-1, 31, 1, 1},           {0xABCD, 7, 0, 0},
      {0x40000000, 30, 3, 0b100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZKRBits::bIntegerExtractBits(c.value, c.start, c.count), c.field)
        << c.value << " start " << c.start << " count " << c.count;
}

TEST(ZKRBitsIntegers, CountBitInInt) {
  struct Case {
    std::int64_t value;
    std::int32_t bits;
  };
  // The result is the highest set bit's position plus one, so 256 gives 9. It stops at 32, which
  // is why 1 << 40 does not give 41, and zero and negative values give 0.
  const Case cases[] = {
      {1, 1},  {255, 8},          {256, 9},  {0x7FFFFFFF, 31}, {0x80000000, 32}, {1LL << 40, 32},
      {0, 0},  {-5, 0},           {std::numeric_limits<std::int64_t>::min(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ZKRBits::bCountBitInInt(c.value), c.bits) << c.value;
}

TEST(ZKRBitsIntegers, CountBitInInt64) {
  struct Case {
    std::int64_t value;
    std::int32_t bits;
  };
  // Zero counts as one bit here, and a negative value by its magnitude, so -5 gives 3. The minimum
  // has no positive counterpart in 64 bits and gives 1, while its neighbour gives 63.
  const Case cases[] = {
      {0, 1},        {1, 1},   {-1, 1},      {2, 2}, {-5, 3},
      {1LL << 40, 41},        {std::numeric_limits<std::int64_t>::max(), 63},
      {std::numeric_limits<std::int64_t>::min(), 1},
      {std::numeric_limits<std::int64_t>::min() + 1, 63},
  };
  for (const Case& c : cases) EXPECT_EQ(ZKRBits::bCountBitInInt64(c.value), c.bits) << c.value;
}

TEST(ZKRBitsInvert, ReversesBitsOfEachWidth) {
  for (std::uint32_t value = 0; value < 256; ++value)
    EXPECT_EQ(ZKRBits::bInvertByte(value), ReversedBits(value, 8)) << value;
  EXPECT_EQ(ZKRBits::bInvertByte(0x36), 0x6C);
  EXPECT_EQ(ZKRBits::bInvertWord(1), 0x8000);
  EXPECT_EQ(ZKRBits::bInvertWord(0x1234), ReversedBits(0x1234, 16));
  // Bit 0 moves to bit 31, the sign bit, so the result is the smallest int.
  EXPECT_EQ(ZKRBits::bInvertInt(1), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(static_cast<std::uint32_t>(ZKRBits::bInvertInt(0x12345678)),
            ReversedBits(0x12345678, 32));
}

TEST(ZKRBitsInvert, Int64ReversesBytesOnly) {
  EXPECT_EQ(ZKRBits::bInvertInt64OnlByte(0x0102030405060708), 0x0807060504030201);
  // The byte 0x80 moves to the top unchanged; reversing the bits as well would have put 0x01
  // there.
  EXPECT_EQ(static_cast<std::uint64_t>(ZKRBits::bInvertInt64OnlByte(0x80)),
            0x8000000000000000u);
}

TEST(ZKRBitsField, ReadsStreamOrderFieldsMostSignificantFirst) {
  const std::uint8_t bytes[8] = {0xAB, 0xCD};
  EXPECT_EQ(ZKRBits::bGetNumBitValueInt(4, 8, bytes), 0xBC);
  EXPECT_EQ(ZKRBits::bGetNumBitValueInt(0, 0, bytes), 0);
  EXPECT_EQ(ZKRBits::bGetNumBitValueInt(0, 1, bytes), 1);

  std::mt19937 random(3);
  const Bytes field = RandomBytes(random, 16);
  // The furthest field ends at bit 95 of 128. From a position inside a byte, a field of 32 bits
  // touches five bytes, which the sizes up to 32 cover.
  for (std::uint32_t pos = 0; pos < 64; ++pos)
    for (std::uint32_t size = 1; size <= 32; ++size)
      EXPECT_EQ(static_cast<std::uint32_t>(ZKRBits::bGetNumBitValueInt(pos, size, field.data())),
                StreamField(field, pos, size))
          << "pos " << pos << " size " << size;
}

// A field at the very end of an array reads nothing past it.
TEST(ZKRBitsField, FieldEndingAnArrayStaysInside) {
  // The array is allocated at its exact size, so a memory checker can see a read of the byte after
  // it.
  const auto last = std::make_unique<std::uint8_t[]>(1);
  last[0] = 0x5A;
  EXPECT_EQ(ZKRBits::bGetNumBitValueInt(7, 1, last.get()), 0);
  EXPECT_EQ(ZKRBits::bGetNumBitValueInt(0, 8, last.get()), 0x5A);

  const auto five = std::make_unique<std::uint8_t[]>(5);
  for (int i = 0; i < 5; ++i) five[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
  // Bits 4 to 35 skip the first and last hex digits of 11 22 33 44 55, so all five bytes are
  // needed for the 32 bits.
  EXPECT_EQ(static_cast<std::uint32_t>(ZKRBits::bGetNumBitValueInt(4, 32, five.get())),
            0x12233445u);
}

}  // namespace
}  // namespace salvorin::bits
