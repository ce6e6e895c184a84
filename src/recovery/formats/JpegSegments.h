// JPEG's marker structure, read as the bytes come in whatever pieces: the SOI, then markers (0xFF
// and a code, after any number of 0xFF fill bytes), each either standing alone (TEM, RST0-7, SOI,
// EOI) or opening a segment whose 2-byte length counts itself and the payload after it. An SOS
// segment is followed by entropy-coded data, read past its stuffed 0xFF00 bytes and its restart
// markers up to the next marker. What each marker means is left to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace salvorin::recovery::formats {

namespace jpeg_marker {
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kDht = 0xC4;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kDri = 0xDD;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp2 = 0xE2;
}  // namespace jpeg_marker

constexpr bool IsRestartMarker(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }
// Markers without a length or a payload.
constexpr bool StandsAlone(std::uint8_t code) {
  return code == jpeg_marker::kTem || (code >= 0xD0 && code <= 0xD9);
}

// What an APP segment's payload opens with to say what it holds.
constexpr std::string_view kExifIdentifier("Exif\0\0", 6);
constexpr std::string_view kMpfIdentifier("MPF\0", 4);
constexpr std::string_view kXmpIdentifier("http://ns.adobe.com/xap/1.0/\0", 29);

inline bool OpensWith(std::span<const std::uint8_t> payload, std::string_view identifier) {
  return payload.size() >= identifier.size() &&
         std::string_view(reinterpret_cast<const char*>(payload.data()), identifier.size()) ==
             identifier;
}

class JpegSegments {
 public:
  enum class Found {
    More,        // every byte given is taken; what they began goes on in the next ones
    Marker,      // a marker's code: Code(); a segment follows unless it stands alone
    Payload,     // some of the segment's payload: Piece()
    SegmentEnd,  // the segment's payload is over; after an SOS the coded data follows
    Fault,       // the last byte taken cannot be there: Why()
  };
  enum class Fault {
    None,
    NoSoi,        // the first two bytes are not FF D8
    NoMarker,     // a byte other than 0xFF where a marker must begin
    NotAMarker,   // 0xFF 0x00 outside the coded data
    ShortLength,  // a segment length below 2, which cannot count itself
  };

  // Reads `bytes` on from `at` up to the next thing found, and moves `at` past the bytes taken.
  // Once Fault is found, nothing more is.
  Found Next(std::span<const std::uint8_t> bytes, std::size_t& at);

  std::uint8_t Code() const { return code_; }
  std::span<const std::uint8_t> Piece() const { return piece_; }
  // The payload bytes of the segment not yet read.
  std::size_t PayloadLeft() const { return left_; }
  Fault Why() const { return fault_; }

 private:
  enum class State { Soi0, Soi1, MarkerStart, MarkerCode, Length0, Length1, Payload, PayloadOver,
                     Data, DataMarker, Faulted };

  Found TakeByte(std::uint8_t b);
  Found TakeCode(std::uint8_t code);
  Found Fail(Fault fault);
  void SkipData(std::span<const std::uint8_t> bytes, std::size_t& at);

  State state_ = State::Soi0;
  Fault fault_ = Fault::None;
  std::uint8_t code_ = 0;
  std::size_t left_ = 0;
  std::span<const std::uint8_t> piece_;
};

// The payload of the first APPn segment (`marker`) before the first scan that opens with
// `identifier`, without it, as far as `jpeg` holds it; empty when there is none.
std::span<const std::uint8_t> FindAppPayload(std::span<const std::uint8_t> jpeg,
                                             std::uint8_t marker, std::string_view identifier);

}  // namespace salvorin::recovery::formats
