/*
 * Reads, writes, copies, counts and reverses bits, and cuts bit fields out of integers and byte
 * arrays. The array and copy routines all go through ReadBit and WriteBit, and the two bit orders
 * differ only in the mask that MaskInByte gives them. The integer routines that shift do so on
 * unsigned values and cast back, so a sign bit is never smeared into the result. No state is kept
 * between calls.
 */
#include "bits/lZKRBits.h"

#include <bit>
#include <stdexcept>

namespace salvorin::bits {
namespace {

enum class BitOrder { Number, Stream };

constexpr int kByteBits = 8;

// Positions run in 64 bits so that a 32-bit start plus a 32-bit count cannot wrap.
std::uint8_t MaskInByte(std::uint64_t bit, BitOrder order) {
  const unsigned inByte = bit % kByteBits;
  // Bit 10 is at place 2 of its byte: number order gives 0x04, stream order 0x20.
  return order == BitOrder::Number ? 0x01u << inByte : 0x80u >> inByte;
}

bool ReadBit(const void* array, std::uint64_t bit, BitOrder order) {
  const auto* bytes = static_cast<const std::uint8_t*>(array);
  return (bytes[bit / kByteBits] & MaskInByte(bit, order)) != 0;
}

void WriteBit(void* array, std::uint64_t bit, BitOrder order, bool one) {
  std::uint8_t& byte = static_cast<std::uint8_t*>(array)[bit / kByteBits];
  const std::uint8_t mask = MaskInByte(bit, order);
  // The operands widen to int, so ~mask has ones above bit 7; storing into the byte drops them.
  byte = one ? byte | mask : byte & ~mask;
}

// One bit at a time, in ascending order, as every member of the copy family works.
void CopyBits(const void* from, std::uint64_t fromStart, BitOrder fromOrder, void* to,
              std::uint64_t toStart, BitOrder toOrder, std::uint32_t count) {
  // Each bit is written before the next is read, which shows when the ranges overlap: copying 3
  // bits from 0 to 1 within one array, in one order, repeats bit 0 three times.
  for (std::uint64_t i = 0; i < count; ++i)
    WriteBit(to, toStart + i, toOrder, ReadBit(from, fromStart + i, fromOrder));
}

std::string BitString(std::uint32_t value, int width) {
  std::string text(width, '0');
  // Only the ones are written over the zeros, bit 0 at the right end: 5 in width 8 gives 00000101.
  for (int bit = 0; bit < width; ++bit)
    if ((value >> bit) & 1u) text[width - 1 - bit] = '1';
  return text;
}

constexpr std::int64_t kTwoTo31 = std::int64_t{1} << 31;

}  // namespace

std::uint8_t ZKRBits::bByteBitCounts(std::uint8_t by) {
  // The byte is counted as two nibbles: 0xB7 gives 3 for the 7 and 3 for the B, so 6.
  return kNibbleBitCounts[by & 0x0F] + kNibbleBitCounts[by >> 4];
}

void ZKRBits::bByteSetBit(std::uint8_t& byValue, std::uint8_t byPos, bool One) {
  // Without this check position 8 would make WriteBit change the byte after byValue.
  if (byPos >= kByteBits) return;
  WriteBit(&byValue, byPos, BitOrder::Number, One);
}

bool ZKRBits::bByteGetBit(std::uint8_t byValue, std::uint8_t byPos) {
  return byPos < kByteBits && ReadBit(&byValue, byPos, BitOrder::Number);
}

void ZKRBits::bArrSetBit(void* None, std::int64_t Bit, bool One) {
  WriteBit(None, static_cast<std::uint64_t>(Bit), BitOrder::Number, One);
}

bool ZKRBits::bArrGetBit(const void* None, std::int64_t Bit) {
  return ReadBit(None, static_cast<std::uint64_t>(Bit), BitOrder::Number);
}

std::string ZKRBits::bByteGetBitStr(std::uint8_t byValue) { return BitString(byValue, 8); }

std::string ZKRBits::bWordGetBitStr(std::uint16_t byValue) { return BitString(byValue, 16); }

std::string ZKRBits::bIntegerGetBitStr(std::int32_t byValue) {
  return BitString(static_cast<std::uint32_t>(byValue), 32);
}

void ZKRBits::bBitCopy(const void* Dest, void* Sourse, std::uint32_t DestBitStart,
                       std::uint32_t SourseBitStart, std::uint32_t DestBitCountCopy) {
  CopyBits(Dest, DestBitStart, BitOrder::Stream, Sourse, SourseBitStart, BitOrder::Stream,
           DestBitCountCopy);
}

void ZKRBits::bBitCopyFromNum(const void* Dest, void* Sourse, std::uint32_t SourseBitStart,
                              std::uint32_t DestBitCountCopy) {
  CopyBits(Dest, 0, BitOrder::Number, Sourse, SourseBitStart, BitOrder::Stream,
           DestBitCountCopy);
}

void ZKRBits::bBitCopyToNum(const void* Dest, void* Sourse, std::uint32_t DestBitStart,
                            std::uint32_t DestBitCountCopy) {
  CopyBits(Dest, DestBitStart, BitOrder::Stream, Sourse, 0, BitOrder::Number, DestBitCountCopy);
}

void ZKRBits::bBitCopyNumToNumOrSets(const void* Dest, void* Sourse, std::uint32_t DestBitStart,
                                     std::uint32_t SourseBitStart,
                                     std::uint32_t DestBitCountCopy) {
  CopyBits(Dest, DestBitStart, BitOrder::Number, Sourse, SourseBitStart, BitOrder::Number,
           DestBitCountCopy);
}

std::int32_t ZKRBits::bIntegerCountBits(std::int32_t Value) {
  // A negative value is counted in two's complement, so -1 gives 32.
  return std::popcount(static_cast<std::uint32_t>(Value));
}

bool ZKRBits::bIntegerIsBit(std::int32_t Value, std::int32_t Pos) {
  // Shifting 32 bits by 32 or more is undefined, and the AND rules it out: position 33 reads bit
  // 1.
  return ((static_cast<std::uint32_t>(Value) >> (Pos & 31)) & 1u) != 0;
}

void ZKRBits::bIntegerSetBit(std::int32_t, std::int32_t) {
  throw std::runtime_error("Error ZKR SetBit in Integer");
}

std::int32_t ZKRBits::bIntegerClearBit(std::int32_t Value, std::int32_t Pos) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value) & ~(1u << (Pos & 31)));
}

std::int32_t ZKRBits::bIntegerExtractBits(std::int32_t Value, std::int32_t Start,
                                          std::int32_t Count) {
  // The ANDs cut bits off Count and are no upper limit: Start 1 with Count 4 takes 4 AND 3, which
  // is 0 bits.
  const std::uint32_t taken = static_cast<std::uint32_t>(Count) & kMasks[Start] & 31u;
  // With nothing taken, the mask index taken - 1 below would wrap far outside the table.
  if (taken == 0) return 0;
  // For 0xB4 with Start 5 and Count 3, the shift is 3, leaving 0x16, and mask 2 keeps 6, the bits
  // 5 to 3.
  const std::uint32_t shift = (static_cast<std::uint32_t>(Start) - taken + 1) & 31u;
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(Value) >> shift) &
                                   kMasks[taken - 1]);
}

std::int32_t ZKRBits::bCountBitInInt(std::int64_t i64) {
  if (i64 <= 0) return 0;
  // From 2^32 up bit_width would pass 32, so the result is held there; 2^31 - 1 still gives 31.
  if (i64 >= kTwoTo31) return 32;
  return std::bit_width(static_cast<std::uint64_t>(i64));
}

std::int32_t ZKRBits::bCountBitInInt64(std::int64_t i64) {
  // The negation is done unsigned because negating -2^63 as a signed value overflows.
  const std::int64_t magnitude =
      i64 < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(i64)) : i64;
  // Catches 0, for which bit_width gives 0, and the still negative -2^63.
  if (magnitude <= 1) return 1;
  return std::bit_width(static_cast<std::uint64_t>(magnitude));
}

std::uint8_t ZKRBits::bInvertByte(std::uint8_t by) {
  // The reversed low nibble becomes the high one: 0x13 gives 12 * 16 + 8, which is 0xC8.
  return kNibbleReversals[by & 0x0F] * 16 + kNibbleReversals[by >> 4];
}

std::uint16_t ZKRBits::bInvertWord(std::uint16_t w) {
  return static_cast<std::uint16_t>(bInvertByte(w & 0xFF) << 8 | bInvertByte(w >> 8));
}

std::int32_t ZKRBits::bInvertInt(std::int32_t i) {
  const auto bits = static_cast<std::uint32_t>(i);
  // The low half is widened to unsigned before the shift, as a 16-bit value would be promoted to a
  // signed int.
  return static_cast<std::int32_t>(std::uint32_t{bInvertWord(bits & 0xFFFF)} << 16 |
                                   bInvertWord(bits >> 16));
}

std::int64_t ZKRBits::bInvertInt64OnlByte(std::int64_t i64) {
  auto bits = static_cast<std::uint64_t>(i64);
  std::uint64_t reversed = 0;
  // The lowest byte is taken first and ends highest; the bits within each byte keep their order.
  for (int byte = 0; byte < 8; ++byte, bits >>= 8) reversed = reversed << 8 | (bits & 0xFF);
  return static_cast<std::int64_t>(reversed);
}

// The field is taken from the bytes it covers as the top of a big-endian 64-bit window; the
// bytes past it would only be shifted out, so they are not read and the field may end an array.
std::int32_t ZKRBits::bGetNumBitValueInt(std::uint32_t cPosBit, std::uint32_t cSizeBit,
                                         const void* pArr) {
  // A size of 0 would make the last mask shift by 32, which is undefined.
  if (cSizeBit == 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(pArr) + cPosBit / kByteBits;
  const std::uint32_t lead = cPosBit % kByteBits;
  // Rounds up to whole bytes; the largest case, lead 7 with 32 bits, covers 5, so the window of 8
  // is enough.
  const std::uint32_t covered = (lead + cSizeBit + kByteBits - 1) / kByteBits;
  std::uint64_t window = 0;
  for (std::uint32_t i = 0; i < 8; ++i) window = window << 8 | (i < covered ? bytes[i] : 0);
  // Position 12, size 6 in AB CD EF: lead is 4, CD EF tops the window, and the shift by 54 leaves
  // 0x337. The mask below drops the 4 lead bits, giving 55.
  const std::uint32_t field = static_cast<std::uint32_t>(window >> (64 - lead - cSizeBit));
  return static_cast<std::int32_t>(field & (0xFFFFFFFFu >> (32 - cSizeBit)));
}

}  // namespace salvorin::bits
