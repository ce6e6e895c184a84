// The reader of JPEG segments: what it finds in a table of marker structures, the same whatever
// pieces the bytes come in, and the APP payload search that the Exif date stands on.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "recovery/formats/JpegSegments.h"

namespace salvorin::recovery::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Found = JpegSegments::Found;

Bytes Of(const std::string& text) { return {text.begin(), text.end()}; }

// What the reader finds in `bytes` fed in pieces of `piece` bytes, as words: "M:e0" a marker,
// "P:n" payload bytes (the pieces of one payload added up), "E" a segment's end, "F:why" at the
// byte fed last, "@n" where a Fault was found. Stops at the first Fault.
std::string Walk(const Bytes& bytes, std::size_t piece) {
  // One reader lives through the whole walk, so a marker, a length or a payload that is split
  // between two pieces has to be carried over in its state.
  JpegSegments segments;
  std::string found;
  // Payload bytes are added up across calls and pieces and written out only when something else is
  // found. That keeps the words the same for each piece size.
  std::size_t payload = 0;
  const auto flush = [&] {
    if (payload > 0) found += "P:" + std::to_string(payload) + " ";
    payload = 0;
  };
  for (std::size_t start = 0; start < bytes.size(); start += piece) {
    const auto span = std::span<const std::uint8_t>(bytes).subspan(
        start, std::min(piece, bytes.size() - start));
    // This loop has no condition of its own: it goes on with the same piece until Next answers
    // More, or a Fault ends the walk.
    for (std::size_t at = 0;;) {
      const Found next = segments.Next(span, at);
      if (next == Found::More) break;
      if (next == Found::Payload) {
        payload += segments.Piece().size();
        continue;
      }
      flush();
      // `at` counts within the piece and stands just past the byte taken last, so start + at - 1
      // is that byte's place in the whole input. Without an SOI, the 0xE0 at byte 1 gives 0 + 2 -
      // 1 in one piece and 1 + 1 - 1 in pieces of one byte.
      if (next == Found::Fault)
        return found + "F:" + std::to_string(static_cast<int>(segments.Why())) + "@" +
               std::to_string(start + at - 1);
      if (next == Found::SegmentEnd) found += "E ";
      if (next == Found::Marker) {
        char code[8];
        std::snprintf(code, sizeof code, "M:%02x ", segments.Code());
        found += code;
      }
    }
  }
  // Input that ends inside a payload brings no SegmentEnd, so the bytes counted so far are written
  // here: an APP0 cut after two of its four payload bytes ends in "P:2 ".
  flush();
  return found;
}

const std::string kSoi = "\xFF\xD8";
// The length is given because the literal holds zero bytes, at which a string made from the bare
// literal would stop. A segment's length field counts its own two bytes, so 6 means 4 bytes of
// payload.
const std::string kApp0 = std::string("\xFF\xE0\x00\x06JF\0\0", 8);  // 4 payload bytes
const std::string kSos = std::string("\xFF\xDA\x00\x03\x01", 5);     // 1 payload byte
const std::string kEoi = "\xFF\xD9";

// Fault numbers as the walk writes them.
const std::string kNoSoi = "F:1", kNoMarker = "F:2", kNotAMarker = "F:3", kShortLength = "F:4";

// Coded data after an SOS leaves no word, so only the next real marker shows where it ended. The
// places of faults count from the first byte of the input: a length of 0 right after the SOI is
// known at byte 5, its second length byte.
TEST(JpegSegments, WhatEachStructureHolds) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string found;
  };
  const Case cases[] = {
      {"well-formed", kSoi + kApp0 + kSos + "\x12\x34" + kEoi,
       "M:e0 P:4 E M:da P:1 E M:d9 "},
      {"fill bytes before markers", kSoi + "\xFF\xFF" + kApp0 + "\xFF\xFF\xFF" + kSos + kEoi,
       "M:e0 P:4 E M:da P:1 E M:d9 "},
      {"markers that stand alone", kSoi + "\xFF\xD3\xFF\x01" + kApp0, "M:d3 M:01 M:e0 P:4 E "},
      {"an empty segment", kSoi + std::string("\xFF\xDD\x00\x02", 4) + kEoi, "M:dd E M:d9 "},
      {"a marker inside a segment",
       kSoi + std::string("\xFF\xE1\x00\x08\xFF\xD9\xFF\xDA\xFF\x00", 10) + kEoi,
       "M:e1 P:6 E M:d9 "},
      {"stuffed bytes, restarts and fill in the coded data",
       kSoi + kSos + std::string("\x01\xFF\x00\x02\xFF\xD0\x03\xFF\xFF\x00\x04", 11) + kEoi,
       "M:da P:1 E M:d9 "},
      {"a second scan after the first's data",
       kSoi + kSos + "\x11\x22" + kSos + "\x33" + kEoi, "M:da P:1 E M:da P:1 E M:d9 "},
      {"no SOI", kApp0, kNoSoi + "@1"},
      {"SOI cut after its 0xFF byte and followed by text", "\xFFX", kNoSoi + "@1"},
      {"no 0xFF where a marker begins", kSoi + "\xFE\xE0", kNoMarker + "@2"},
      {"no 0xFF after a segment", kSoi + kApp0 + "X", "M:e0 P:4 E " + kNoMarker + "@10"},
      {"0xFF00 outside the data", kSoi + std::string("\xFF\xFF\x00", 3), kNotAMarker + "@4"},
      {"a length of 0", kSoi + std::string("\xFF\xE0\x00\x00", 4), "M:e0 " + kShortLength + "@5"},
      {"a length of 1", kSoi + std::string("\xFF\xC4\x00\x01", 4), "M:c4 " + kShortLength + "@5"},
      {"cut in a segment's payload", kSoi + kApp0.substr(0, 6), "M:e0 P:2 "},
      {"cut in a length", kSoi + kApp0.substr(0, 3), "M:e0 "},
      {"cut between a marker's bytes", kSoi + "\xFF", ""},
      {"cut in the coded data", kSoi + kSos + "\x12\xFF", "M:da P:1 E "},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Of(c.bytes);
    EXPECT_EQ(Walk(bytes, bytes.size()), c.found) << c.what;
    // Each split is held to the same words as the whole input, places of faults included. The
    // first split that differs ends the test, so one fault in the reader does not fill the log.
    for (std::size_t piece = 1; piece < bytes.size(); ++piece)
      ASSERT_EQ(Walk(bytes, piece), c.found) << c.what << ", in pieces of " << piece;
  }
}

TEST(JpegSegments, PayloadPiecesAreTheSegmentsOwnBytes) {
  // The literal is split because a hex escape takes in every hex digit after it, and the E of
  // "Exif" is one. A length of 7 leaves 5 bytes of payload, the zero byte among them.
  const Bytes bytes = Of(kSoi + std::string("\xFF\xE1\x00\x07" "Exif\0", 9) + kEoi);
  JpegSegments segments;
  std::string payload;
  // The payload starts at byte 6, so pieces of two bytes spread its five bytes over three pieces,
  // and the last of them also holds the first byte of the EOI.
  for (std::size_t start = 0; start < bytes.size(); start += 2) {
    const auto piece = std::span<const std::uint8_t>(bytes).subspan(
        start, std::min<std::size_t>(2, bytes.size() - start));
    for (std::size_t at = 0;;) {
      const Found found = segments.Next(piece, at);
      ASSERT_NE(found, Found::Fault);
      if (found == Found::More) break;
      if (found == Found::Payload) {
        payload.append(segments.Piece().begin(), segments.Piece().end());
        // By the time a piece is handed out, PayloadLeft no longer counts it: after "Ex" it has to
        // be 3.
        EXPECT_EQ(segments.PayloadLeft(), 5 - payload.size());
      }
    }
  }
  EXPECT_EQ(payload, std::string("Exif\0", 5));
}

TEST(JpegSegments, FindsAnAppPayloadBeforeTheFirstScan) {
  // A length of 12 is its own 2 bytes, the 6 of the identifier and the 4 that the search should
  // give back.
  const std::string exif = std::string("\xFF\xE1\x00\x0C" "Exif\0\0II*\0", 14);
  const std::string xmpApp1 = std::string("\xFF\xE1\x00\x06" "http", 8);
  struct Case {
    const char* what;
    std::string bytes;
    std::string payload;  // after "Exif\0\0"; "-" for none
  };
  // The APP2 case changes the marker alone and keeps the length and the identifier. In the case
  // inside another payload, a length of 16 covers exactly the 14 bytes of `exif`, so its marker
  // has to be passed over as data.
  const Case cases[] = {
      {"after APP0 and another APP1", kSoi + kApp0 + xmpApp1 + exif, std::string("II*\0", 4)},
      {"past fill bytes", kSoi + "\xFF\xFF" + exif, std::string("II*\0", 4)},
      {"cut: as much as is there", kSoi + exif.substr(0, 12), "II"},
      {"after the first scan", kSoi + kSos + exif, "-"},
      {"after an EOI", kSoi + kEoi + exif, "-"},
      {"in an APP2", kSoi + "\xFF\xE2" + exif.substr(2), "-"},
      {"inside another segment's payload", kSoi + std::string("\xFF\xE0\x00\x10", 4) + exif, "-"},
      {"after a faulty segment", kSoi + std::string("\xFF\xE0\x00\x01", 4) + exif, "-"},
      {"no SOI", exif, "-"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Of(c.bytes);
    const auto found = FindAppPayload(bytes, jpeg_marker::kApp1, kExifIdentifier);
    const std::string payload(found.begin(), found.end());
    EXPECT_EQ(found.empty() ? "-" : payload, c.payload) << c.what;
  }
}

}  // namespace
}  // namespace salvorin::recovery::formats
