// The look of a sample's first bytes, for LookAtSampleStart (SampleIndex.h): a chain of
// length-prefixed NAL units for H.264 and HEVC, nested KLV fields for GoPro's telemetry.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recovery/formats/NalHeaders.h"
#include "recovery/formats/SampleIndex.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::formats {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The bytes from `at` on; none when `at` lies past them.
Bytes From(Bytes bytes, std::uint64_t at) {
  return bytes.subspan(static_cast<std::size_t>(std::min<std::uint64_t>(at, bytes.size())));
}

// Follows the NAL lengths from the sample's start while their fields are at hand: each must leave
// room for its unit within the sample, and the last must end exactly at the sample's end.
SampleLook LookAtNalChain(Bytes bytes, std::uint32_t size, int lengthSize, bool hevc) {
  if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4) return SampleLook::CannotTell;
  const std::uint32_t shortest = hevc ? 2 : 1;
  std::uint64_t at = 0;
  while (at < size) {
    if (size - at < static_cast<std::uint64_t>(lengthSize)) return SampleLook::DoesNotFit;
    const Bytes field = From(bytes, at);
    if (field.size() < static_cast<std::size_t>(lengthSize)) break;
    const std::uint32_t length = NalLength(field.data(), lengthSize);
    const std::uint64_t unit = at + lengthSize;
    if (length < shortest || length > size - unit) return SampleLook::DoesNotFit;
    const Bytes header =
        field.subspan(lengthSize).first(std::min<std::size_t>(2, field.size() - lengthSize));
    if (!(hevc ? HevcHeaderValid(header) : AvcHeaderValid(header))) return SampleLook::DoesNotFit;
    at = unit + length;
  }
  return SampleLook::Fits;
}

constexpr std::size_t kKlvHeaderSize = 8;  // key, type, structure size, repeat (16-bit)
// Deeper than any camera nests its telemetry.
constexpr std::size_t kDeepestKlv = 16;

bool KeyPrintable(const std::uint8_t* key) {
  return std::all_of(key, key + 4, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// The types of KLV values: numbers, characters, four-letter codes, dates, GUIDs, structures,
// compressed payloads, and 0 for KLV fields nested within.
bool KlvTypeKnown(std::uint8_t type) {
  constexpr std::string_view kTypes = "bBcdfFGjJlLqQsSuU?#";
  return type == 0 || kTypes.find(static_cast<char>(type)) != std::string_view::npos;
}

// Walks the KLV fields from the sample's start while their headers are at hand: each within the
// field that nests it, or the sample, its value padded to 4 bytes. The sample holds nests alone,
// one for each device of the camera, so that a field met within one is no sample's start.
SampleLook LookAtKlv(Bytes bytes, std::uint32_t size) {
  std::array<std::uint64_t, kDeepestKlv> ends{};
  std::size_t depth = 0;
  ends[depth] = size;
  std::uint64_t at = 0;
  while (true) {
    while (at == ends[depth]) {
      if (depth == 0) return SampleLook::Fits;
      --depth;
    }
    if (ends[depth] - at < kKlvHeaderSize) return SampleLook::DoesNotFit;
    if (From(bytes, at).size() < kKlvHeaderSize) return SampleLook::Fits;
    const std::uint8_t* field = bytes.data() + at;
    const std::uint8_t type = field[4];
    if (!KeyPrintable(field) || !KlvTypeKnown(type) || (depth == 0 && type != 0))
      return SampleLook::DoesNotFit;
    const std::uint64_t value = std::uint64_t{field[5]} * BigEndian16(field + 6);
    const std::uint64_t padded = (value + 3) & ~std::uint64_t{3};
    if (padded > ends[depth] - at - kKlvHeaderSize) return SampleLook::DoesNotFit;
    at += kKlvHeaderSize;
    if (type != 0) {
      at += padded;
    } else if (padded > 0) {
      if (depth + 1 == kDeepestKlv) return SampleLook::DoesNotFit;
      ends[++depth] = at + padded;
    }
  }
}

}  // namespace

SampleLook LookAtSampleStart(const Track& track, std::span<const std::uint8_t> bytes,
                             std::uint32_t size) {
  const Bytes start = bytes.first(std::min<std::size_t>(bytes.size(), size));
  switch (track.coding) {
    case SampleCoding::Avc:
    case SampleCoding::Hevc:
      if (start.size() < static_cast<std::size_t>(std::max(track.nalLengthSize, 1)))
        return SampleLook::CannotTell;
      return LookAtNalChain(start, size, track.nalLengthSize, track.coding == SampleCoding::Hevc);
    case SampleCoding::Telemetry:
      if (start.size() < kKlvHeaderSize) return SampleLook::CannotTell;
      return LookAtKlv(start, size);
    case SampleCoding::Aac:
    case SampleCoding::Other:
      return SampleLook::CannotTell;
  }
  return SampleLook::CannotTell;
}

}  // namespace salvorin::recovery::formats
