// The bit routines driven by the input, one call after another, each against a plain reference
// that takes one bit at a time. The arrays are exactly as long as a call may reach, so that a
// read or a write past them is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "bits/lZKRBits.h"

namespace {

using salvorin::bits::ZKRBits;
using salvorin::fuzz::FuzzInput;
using salvorin::fuzz::Require;
using Bytes = std::vector<std::uint8_t>;

// The shift is defined only for `bit` below 64, so callers test or mask a position taken from the
// input before they pass it.
bool Bit(std::uint64_t value, unsigned bit) { return (value >> bit & 1u) != 0; }

int CountOnes(std::uint64_t value) {
  int ones = 0;
  for (unsigned bit = 0; bit < 64; ++bit) ones += Bit(value, bit);
  return ones;
}

// Bits needed to write the value: its highest one's position plus one.
int Width(std::uint64_t value) {
  // Ascending order lets the highest one bit write last: 5 (binary 101) sets 1, then 3. A value of
  // 0 leaves the width at 0.
  int width = 0;
  for (unsigned bit = 0; bit < 64; ++bit)
    if (Bit(value, bit)) width = static_cast<int>(bit) + 1;
  return width;
}

// Bits from `width` upward are dropped, and the rest mirror inside the field: 0x01 becomes 0x80 at
// width 8 but 0x8000 at width 16.
std::uint64_t Reversed(std::uint64_t value, unsigned width) {
  std::uint64_t reversed = 0;
  for (unsigned bit = 0; bit < width; ++bit)
    if (Bit(value, bit)) reversed |= std::uint64_t{1} << (width - 1 - bit);
  return reversed;
}

std::uint64_t ByteSwapped(std::uint64_t value) {
  std::uint64_t swapped = 0;
  for (unsigned byte = 0; byte < 8; ++byte)
    swapped |= (value >> (8 * byte) & 0xFF) << (8 * (7 - byte));
  return swapped;
}

std::string Ones(std::uint64_t value, unsigned width) {
  std::string text;
  // The test runs before the decrement, so the unsigned counter visits width - 1 down to 0 and the
  // loop ends without a wrapped index. Ones(5, 8) gives "00000101".
  for (unsigned bit = width; bit-- > 0;) text += Bit(value, bit) ? '1' : '0';
  return text;
}

// Number order: bit n is value 1 << (n mod 8) of byte n div 8; stream order counts from 0x80.
bool ArrayBit(const Bytes& bytes, std::uint64_t n, bool stream) {
  // Bit 10 lies in byte 1 at n mod 8 = 2: that is value 1 << 2 in number order and 1 << 5 in
  // stream order. `at` throws when the reference itself would leave the array.
  return Bit(bytes.at(n / 8), stream ? 7 - n % 8 : n % 8);
}

void SetArrayBit(Bytes& bytes, std::uint64_t n, bool stream, bool one) {
  const auto mask = static_cast<std::uint8_t>(1u << (stream ? 7 - n % 8 : n % 8));
  bytes.at(n / 8) = one ? bytes.at(n / 8) | mask : bytes.at(n / 8) & ~mask;
}

Bytes BytesOf(FuzzInput& in, std::size_t maxLength) {
  // The array can come out shorter than the length read, even empty, when the input runs out;
  // callers that index into it must check for that first.
  const std::string text = in.Text(maxLength);
  return Bytes(text.begin(), text.end());
}

void Scalars(FuzzInput& in) {
  const std::uint8_t byte = in.Byte();
  const std::uint8_t position = in.Byte();
  const bool one = (in.Byte() & 1) != 0;
  Require(ZKRBits::bByteBitCounts(byte) == CountOnes(byte), "bits of a byte are counted");
  Require(ZKRBits::bByteGetBit(byte, position) == (position < 8 && Bit(byte, position)),
          "a byte's bit is read, none past bit 7");
  std::uint8_t set = byte;
  ZKRBits::bByteSetBit(set, position, one);
  std::uint8_t expected = byte;
  // `position` can be as high as 255, so the reference shifts only below 8; otherwise the byte is
  // expected back unchanged.
  if (position < 8) expected = one ? byte | 1u << position : byte & ~(1u << position);
  Require(set == expected, "a byte's bit is set, none past bit 7");
  Require(ZKRBits::bByteGetBitStr(byte) == Ones(byte, 8), "a byte's bits are written out");
  Require(ZKRBits::bInvertByte(byte) == Reversed(byte, 8), "a byte's bits are reversed");

  const auto word = in.Number<std::uint16_t>();
  Require(ZKRBits::bWordGetBitStr(word) == Ones(word, 16), "a word's bits are written out");
  Require(ZKRBits::bInvertWord(word) == Reversed(word, 16), "a word's bits are reversed");

  const auto integer = in.Number<std::int32_t>();
  const auto bits32 = static_cast<std::uint32_t>(integer);
  const auto pos = in.Number<std::int32_t>();
  Require(ZKRBits::bIntegerCountBits(integer) == CountOnes(bits32),
          "an integer's bits are counted");
  // `pos` is any 32-bit value, negatives included: -1 AND 31 is 31, the top bit. Masking also
  // keeps the reference's own shift in range.
  Require(ZKRBits::bIntegerIsBit(integer, pos) == Bit(bits32, pos & 31),
          "an integer's bit is read at its position AND 31");
  Require(static_cast<std::uint32_t>(ZKRBits::bIntegerClearBit(integer, pos)) ==
              (bits32 & ~(1u << (pos & 31))),
          "an integer's bit is cleared at its position AND 31");
  Require(ZKRBits::bIntegerGetBitStr(integer) == Ones(bits32, 32),
          "an integer's bits are written out");
  Require(static_cast<std::uint32_t>(ZKRBits::bInvertInt(integer)) == Reversed(bits32, 32),
          "an integer's bits are reversed");
  // This routine is expected to throw for every value and position. Only std::runtime_error
  // counts; another exception type would escape and end the run.
  bool raised = false;
  try {
    ZKRBits::bIntegerSetBit(integer, pos);
  } catch (const std::runtime_error&) {
    raised = true;
  }
  Require(raised, "setting an integer's bit raises");

  const auto wide = in.Number<std::int64_t>();
  const auto bits64 = static_cast<std::uint64_t>(wide);
  // Zero and negative values need 0 bits here, and wider ones are capped: 1 << 40 has width 41 and
  // is expected as 32.
  const int width32 = wide <= 0 ? 0 : std::min(Width(bits64), 32);
  Require(ZKRBits::bCountBitInInt(wide) == width32, "bits to write a value, at most 32");
  // Negating as unsigned avoids signed overflow at the minimum. The expected result is the width
  // of the magnitude, so -5 gives 3, while 0, 1, -1 and the 64-bit minimum all give 1.
  const std::uint64_t magnitude = wide < 0 ? 0 - bits64 : bits64;
  const bool wraps = wide == std::numeric_limits<std::int64_t>::min();
  Require(ZKRBits::bCountBitInInt64(wide) == (wraps || magnitude <= 1 ? 1 : Width(magnitude)),
          "bits of a magnitude");
  Require(static_cast<std::uint64_t>(ZKRBits::bInvertInt64OnlByte(wide)) == ByteSwapped(bits64),
          "the bytes of a 64-bit value are reversed");
}

// The field that ends at bit Start and reaches c bits downward, where c is Count AND the mask of
// Start AND 31; a field that would reach below bit 0 is left to the sanitizers.
void ExtractBits(FuzzInput& in) {
  const auto value = in.Number<std::int32_t>();
  const std::int32_t start = in.Byte() % 32;
  const auto count = in.Number<std::int32_t>();
  // The call comes before the early return below, so that fields reaching under bit 0 still run
  // under the sanitizers though their result is not compared.
  const std::int32_t got = ZKRBits::bIntegerExtractBits(value, start, count);
  const std::uint32_t taken = static_cast<std::uint32_t>(count) & ZKRBits::kMasks[start] & 31u;
  // From bit `start` down to bit 0 there are start + 1 bits. Past that, `start - i` in the
  // reference loop would wrap around.
  if (taken > static_cast<std::uint32_t>(start) + 1) return;
  std::uint32_t field = 0;
  for (std::uint32_t i = 0; i < taken; ++i)
    field = field << 1 | Bit(static_cast<std::uint32_t>(value), start - i);
  // The bit at `start` becomes the field's most significant: with start 4 and three bits taken,
  // value 0b10100 yields 0b101.
  Require(static_cast<std::uint32_t>(got) == field, "a field is extracted");
}

void ArrayBits(FuzzInput& in) {
  Bytes bytes = BytesOf(in, 64);
  // For an empty array 8 * size - 1 would wrap to the largest size_t, and UpTo would then take a
  // remainder by bound + 1, which is 0.
  if (bytes.empty()) return;
  const std::uint64_t n = in.UpTo(8 * bytes.size() - 1);
  const bool one = (in.Byte() & 1) != 0;
  Require(
      ZKRBits::bArrGetBit(bytes.data(), static_cast<std::int64_t>(n)) == ArrayBit(bytes, n, false),
      "an array's bit is read in number order");
  Bytes expected = bytes;
  SetArrayBit(expected, n, false, one);
  ZKRBits::bArrSetBit(bytes.data(), static_cast<std::int64_t>(n), one);
  // Comparing the whole array also catches a call that changes a neighbouring bit or byte.
  Require(bytes == expected, "an array's bit is set in number order");
}

// One member of the copy family, from one array into another or within one array.
void CopyBits(FuzzInput& in) {
  const std::uint8_t member = in.Byte() % 4;
  const bool withinOne = (in.Byte() & 1) != 0;
  const Bytes from = BytesOf(in, 32);
  Bytes to = withinOne ? from : BytesOf(in, 32);
  if (from.empty() || to.empty()) return;
  // Member 0 copies stream to stream, 1 number to stream, 2 stream to number and 3 number to
  // number.
  const bool fromStream = member == 0 || member == 2, toStream = member <= 1;
  // Member 1 takes no source position and member 2 no target position; the reference starts at bit
  // 0 there.
  const bool fromStart = member != 1, toStart = member != 2;
  const std::uint32_t fromBit =
      fromStart ? static_cast<std::uint32_t>(in.UpTo(8 * from.size())) : 0;
  const std::uint32_t toBit = toStart ? static_cast<std::uint32_t>(in.UpTo(8 * to.size())) : 0;
  // The count is held to the smaller room left: from bit 10 of 2 bytes to bit 3 of 1 byte, min(6,
  // 5) allows 5 bits. A start at the very end allows none.
  const auto count = static_cast<std::uint32_t>(
      in.UpTo(std::min(8 * from.size() - fromBit, 8 * to.size() - toBit)));

  Bytes expected = to;
  // Within one array the reference reads from the array it is writing, so an overlap sees bits
  // already copied: from bit 0 to bit 1 with count 3, a one in bit 0 spreads to bits 1, 2 and 3.
  const Bytes& source = withinOne ? expected : from;
  for (std::uint32_t i = 0; i < count; ++i)
    SetArrayBit(expected, toBit + i, toStream, ArrayBit(source, fromBit + i, fromStream));
  std::uint8_t* const target = to.data();
  // `to` began as a copy of `from`, so passing it as both source and target gives the routine the
  // same overlap as the reference.
  const std::uint8_t* const origin = withinOne ? to.data() : from.data();
  switch (member) {
    case 0: ZKRBits::bBitCopy(origin, target, fromBit, toBit, count); break;
    case 1: ZKRBits::bBitCopyFromNum(origin, target, toBit, count); break;
    case 2: ZKRBits::bBitCopyToNum(origin, target, fromBit, count); break;
    default: ZKRBits::bBitCopyNumToNumOrSets(origin, target, fromBit, toBit, count); break;
  }
  Require(to == expected, "bits are copied one at a time in ascending order");
}

// The array holds exactly the bytes the field covers.
void FieldValue(FuzzInput& in) {
  const auto position = static_cast<std::uint32_t>(in.UpTo(255));
  const auto width = static_cast<std::uint32_t>(in.UpTo(32));
  std::string text = in.Text(64);
  // Position 5 and width 4 end at bit 9, which rounds up to 2 bytes. Resizing cuts longer text and
  // pads shorter text with zeros; the minimum of 1 keeps an element in the array when both values
  // are 0.
  text.resize(std::max<std::size_t>((position + width + 7) / 8, 1));
  const Bytes bytes(text.begin(), text.end());
  std::uint32_t field = 0;
  for (std::uint32_t i = 0; i < width; ++i)
    field = field << 1 | ArrayBit(bytes, position + i, true);
  Require(static_cast<std::uint32_t>(ZKRBits::bGetNumBitValueInt(position, width, bytes.data())) ==
              field,
          "a field is read in stream order, its first bit the most significant");
}

}  // namespace

// Runs checks until the input is used up. Each pass consumes at least its selector byte, so the
// loop ends; a check that runs out of bytes midway goes on with zeros and empty texts. No array
// outlives its check, so only the reading position carries over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  while (!in.Empty()) {
    switch (in.Byte() % 5) {
      case 0: Scalars(in); break;
      case 1: ExtractBits(in); break;
      case 2: ArrayBits(in); break;
      case 3: CopyBits(in); break;
      default: FieldValue(in); break;
    }
  }
  return 0;
}
