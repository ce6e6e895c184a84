// Bit utilities: class-level routines that read, set, copy, count, extract and reverse bits in
// bytes, words, 32-bit and 64-bit integers and byte arrays of any length.
//
// Two bit orders over a byte array:
//   number order: bit n is bit n mod 8 of byte n div 8, bit 0 of a byte being its value 1
//                 (the layout of a little-endian integer or of a bit-field set);
//   stream order: bit n is bit 7 - (n mod 8) of byte n div 8, so bit 0 is the 0x80 of byte 0.
//
// No routine checks its arguments; the limits a caller must respect are given beside each one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace salvorin::bits {

class ZKRBits {
 public:
  ZKRBits() = delete;

  // Set bits of each nibble 0 to 15.
  static constexpr std::array<std::uint8_t, 16> kNibbleBitCounts = {
      0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  // Each nibble 0 to 15 with its four bits in reverse order.
  static constexpr std::array<std::uint8_t, 16> kNibbleReversals = {
      0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  // Mask k holds the bits 0 to k: 2^(k+1) - 1.
  static constexpr std::array<std::uint32_t, 32> kMasks = [] {
    std::array<std::uint32_t, 32> masks{};
    for (std::size_t k = 0; k < masks.size(); ++k) masks[k] = ~std::uint32_t{0} >> (31 - k);
    return masks;
  }();

  // Bytes, in number order; a position above 7 reads False and changes nothing.
  static std::uint8_t bByteBitCounts(std::uint8_t by);
  static void bByteSetBit(std::uint8_t& byValue, std::uint8_t byPos, bool One);
  static bool bByteGetBit(std::uint8_t byValue, std::uint8_t byPos);

  // Bit `Bit` of the array at `None`, in number order. Needs Bit >= 0.
  static void bArrSetBit(void* None, std::int64_t Bit, bool One);
  static bool bArrGetBit(const void* None, std::int64_t Bit);

  // "0" and "1" characters, the most significant bit first.
  static std::string bByteGetBitStr(std::uint8_t byValue);
  static std::string bWordGetBitStr(std::uint16_t byValue);
  static std::string bIntegerGetBitStr(std::int32_t byValue);

  // The copy family: DestBitCountCopy bits, one at a time in ascending order, are read from
  // `Dest` and written into `Sourse`; the other bits of `Sourse` keep their values. Both arrays
  // must hold every bit the count reaches.
  //   bBitCopy               stream order from DestBitStart -> stream order from SourseBitStart
  //   bBitCopyFromNum        number order from 0            -> stream order from SourseBitStart
  //   bBitCopyToNum          stream order from DestBitStart -> number order from 0
  //   bBitCopyNumToNumOrSets number order from DestBitStart -> number order from SourseBitStart
  static void bBitCopy(const void* Dest, void* Sourse, std::uint32_t DestBitStart,
                       std::uint32_t SourseBitStart, std::uint32_t DestBitCountCopy);
  static void bBitCopyFromNum(const void* Dest, void* Sourse, std::uint32_t SourseBitStart,
                              std::uint32_t DestBitCountCopy);
  static void bBitCopyToNum(const void* Dest, void* Sourse, std::uint32_t DestBitStart,
                            std::uint32_t DestBitCountCopy);
  static void bBitCopyNumToNumOrSets(const void* Dest, void* Sourse, std::uint32_t DestBitStart,
                                     std::uint32_t SourseBitStart,
                                     std::uint32_t DestBitCountCopy);

  // 32-bit integers; a position is taken AND 31.
  static std::int32_t bIntegerCountBits(std::int32_t Value);
  static bool bIntegerIsBit(std::int32_t Value, std::int32_t Pos);
  // Always raises std::runtime_error "Error ZKR SetBit in Integer".
  [[noreturn]] static void bIntegerSetBit(std::int32_t Value, std::int32_t Pos);
  static std::int32_t bIntegerClearBit(std::int32_t Value, std::int32_t Pos);
  // The field that ends at bit Start and reaches Count bits downward, shifted down to bit 0;
  // c = Count AND mask Start AND 31 bits are taken, so a Count of 32 gives 0. Needs Start 0 to 31.
  static std::int32_t bIntegerExtractBits(std::int32_t Value, std::int32_t Start,
                                          std::int32_t Count);

  // Bits needed to write the value in base two: 0 for v <= 0, at most 32.
  static std::int32_t bCountBitInInt(std::int64_t i64);
  // Bits of the magnitude, 1 to 63: 0, 1 and -2^63 (whose negation wraps to itself) give 1.
  static std::int32_t bCountBitInInt64(std::int64_t i64);

  // Reverse the order of the bits, or of the bytes only.
  static std::uint8_t bInvertByte(std::uint8_t by);
  static std::uint16_t bInvertWord(std::uint16_t w);
  static std::int32_t bInvertInt(std::int32_t i);
  static std::int64_t bInvertInt64OnlByte(std::int64_t i64);

  // The field of cSizeBit bits (0 to 32) at stream position cPosBit of the array at pArr, its
  // first bit the most significant. Reads only the bytes the field covers.
  static std::int32_t bGetNumBitValueInt(std::uint32_t cPosBit, std::uint32_t cSizeBit,
                                         const void* pArr);
};

}  // namespace salvorin::bits
