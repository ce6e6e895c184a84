// The reader of JPEG segments on bytes off a damaged card: what it finds is the same whatever
// pieces the bytes come in, every payload piece lies within the bytes given and adds up to its
// segment's length, each call takes bytes or finds something, and a fault stays.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "recovery/formats/JpegSegments.h"

namespace {

using salvorin::fuzz::Require;
using namespace salvorin::recovery::formats;
using Found = JpegSegments::Found;

bool Within(std::span<const std::uint8_t> inner, std::span<const std::uint8_t> outer) {
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

// The walk of `bytes` in pieces of `step`: markers, payload sizes added up, segment ends, where a
// fault was found.
std::string Walk(std::span<const std::uint8_t> bytes, std::size_t step) {
  JpegSegments segments;
  std::string found;
  std::size_t payload = 0;
  bool segmentOpen = false;
  std::size_t left = 0;  // the payload left after the segment's latest piece; 0 before its first
  for (std::size_t start = 0; start < bytes.size(); start += step) {
    // Each piece on its own allocation, so that a read past it is seen.
    const std::vector<std::uint8_t> piece(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(bytes.size(), start + step)));
    std::size_t at = 0;
    for (int idle = 0;;) {
      const std::size_t before = at;
      const Found next = segments.Next(piece, at);
      Require(at >= before && at <= piece.size(), "the bytes taken are the piece's");
      idle = at == before ? idle + 1 : 0;
      Require(idle <= 2 || next == Found::More || next == Found::Fault,
              "a call takes bytes or finds what needs none");
      if (next == Found::More) {
        Require(at == piece.size(), "more is asked for once the piece is taken");
        break;
      }
      switch (next) {
        case Found::Payload:
          Require(segmentOpen, "a payload belongs to a segment");
          Require(!segments.Piece().empty() && Within(segments.Piece(), piece) &&
                      segments.Piece().data() + segments.Piece().size() == piece.data() + at,
                  "a payload piece is the bytes just taken");
          Require(payload == 0 || segments.Piece().size() + segments.PayloadLeft() == left,
                  "it counts down");
          left = segments.PayloadLeft();
          payload += segments.Piece().size();
          break;
        case Found::SegmentEnd:
          Require(segmentOpen && segments.PayloadLeft() == 0, "a segment ends with its payload");
          found += "E" + std::to_string(payload) + " ";
          payload = 0;
          segmentOpen = false;
          break;
        case Found::Marker:
          Require(segments.Code() != 0x00 && segments.Code() != 0xFF, "a marker has a code");
          Require(!segmentOpen, "no marker inside a segment");
          segmentOpen = !StandsAlone(segments.Code());
          found += "M" + std::to_string(segments.Code()) + " ";
          break;
        case Found::Fault: {
          std::size_t again = at;
          Require(segments.Next(piece, again) == Found::Fault && again == at, "a fault stays");
          return found + "F" + std::to_string(static_cast<int>(segments.Why())) + "@" +
                 std::to_string(start + at - 1);
        }
        case Found::More: break;
      }
    }
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string whole = Walk(bytes, std::max<std::size_t>(size, 1));
  Require(Walk(bytes, 1 + size % 512) == whole, "the pieces the bytes come in change nothing");
  Require(Walk(bytes, 1) == whole, "byte by byte too");

  const auto exif = FindAppPayload(bytes, jpeg_marker::kApp1, kExifIdentifier);
  Require(exif.empty() || (Within(exif, bytes) && exif.data() >= data + 10),
          "an APP payload lies within the bytes, after the SOI and its own header");
  return 0;
}
