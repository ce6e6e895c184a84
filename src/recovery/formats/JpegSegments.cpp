/*
 * Walks a JPEG's segments as a state machine, so its bytes may come in parts cut anywhere. Next
 * runs until it has something to report: TakeByte steps through markers and lengths, payloads are
 * handed out as spans, and coded data is skipped by search. The state, the last code and the
 * payload bytes still due last between calls, so the parts must come in order.
 */
#include "recovery/formats/JpegSegments.h"

#include <algorithm>
#include <cstring>

namespace salvorin::recovery::formats {

using Found = JpegSegments::Found;

Found JpegSegments::Next(std::span<const std::uint8_t> bytes, std::size_t& at) {
  for (;;) {
    if (state_ == State::Faulted) return Found::Fault;
    // Comes before the test for more bytes, so a segment that ends with the input is still
    // reported. Coded data follows only an SOS segment.
    if (state_ == State::PayloadOver) {
      state_ = code_ == jpeg_marker::kSos ? State::Data : State::MarkerStart;
      return Found::SegmentEnd;
    }
    if (at >= bytes.size()) return Found::More;
    if (state_ == State::Payload) {
      const std::size_t n = std::min(left_, bytes.size() - at);
      // The piece points into the caller's bytes, and a payload split over several inputs comes as
      // several pieces.
      piece_ = bytes.subspan(at, n);
      at += n;
      left_ -= n;
      if (left_ == 0) state_ = State::PayloadOver;
      return Found::Payload;
    }
    if (state_ == State::Data) {
      SkipData(bytes, at);
      continue;
    }
    const Found found = TakeByte(bytes[at++]);
    if (found != Found::More) return found;
  }
}

// Up to the next 0xFF of the coded data, which may begin a marker.
void JpegSegments::SkipData(std::span<const std::uint8_t> bytes, std::size_t& at) {
  const void* mark = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at);
  if (mark == nullptr) {
    at = bytes.size();
    return;
  }
  // Steps past the 0xFF, so the state alone remembers it if the input ends here.
  at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - bytes.data()) + 1;
  state_ = State::DataMarker;
}

// More when the byte completes nothing.
Found JpegSegments::TakeByte(std::uint8_t b) {
  switch (state_) {
    case State::Soi0:
      if (b != 0xFF) return Fail(Fault::NoSoi);
      state_ = State::Soi1;
      return Found::More;
    case State::Soi1:
      if (b != jpeg_marker::kSoi) return Fail(Fault::NoSoi);
      state_ = State::MarkerStart;
      return Found::More;
    case State::MarkerStart:
      if (b != 0xFF) return Fail(Fault::NoMarker);
      state_ = State::MarkerCode;
      return Found::More;
    case State::MarkerCode:
      return b == 0xFF ? Found::More : TakeCode(b);  // a fill byte
    case State::DataMarker:
      // In coded data, 0xFF 0x00 is a stuffed 0xFF and restart markers carry no segment, so the
      // data goes on after either.
      if (b == 0x00 || IsRestartMarker(b)) {
        state_ = State::Data;
        return Found::More;
      }
      return b == 0xFF ? Found::More : TakeCode(b);
    case State::Length0:
      left_ = static_cast<std::size_t>(b) << 8;
      state_ = State::Length1;
      return Found::More;
    case State::Length1: {
      // The length counts its own two bytes: 0x01 0x02 makes 258, a payload of 256. A length of 2
      // goes straight to SegmentEnd without a Payload.
      const std::size_t length = left_ | b;
      if (length < 2) return Fail(Fault::ShortLength);
      left_ = length - 2;
      state_ = left_ == 0 ? State::PayloadOver : State::Payload;
      return Found::More;
    }
    default: return Found::More;
  }
}

Found JpegSegments::TakeCode(std::uint8_t code) {
  if (code == 0x00) return Fail(Fault::NotAMarker);
  code_ = code;
  state_ = StandsAlone(code) ? State::MarkerStart : State::Length0;
  return Found::Marker;
}

// The faulted state is final: each later Next answers Fault without taking a byte.
Found JpegSegments::Fail(Fault fault) {
  fault_ = fault;
  state_ = State::Faulted;
  return Found::Fault;
}

// The result is a view into `jpeg` past the identifier, empty when no segment matches or nothing
// follows the identifier.
std::span<const std::uint8_t> FindAppPayload(std::span<const std::uint8_t> jpeg,
                                             std::uint8_t marker, std::string_view identifier) {
  JpegSegments segments;
  std::size_t at = 0;
  bool wanted = false;
  for (;;) {
    switch (segments.Next(jpeg, at)) {
      case Found::More:
      case Found::Fault: return {};
      case Found::Marker:
        // The search covers only the segments before the first scan, so coded data is not walked.
        if (segments.Code() == jpeg_marker::kSos || segments.Code() == jpeg_marker::kEoi)
          return {};
        wanted = segments.Code() == marker;
        break;
      case Found::Payload:
        // The bytes are all given at once: the first piece is as much of the payload as they hold.
        if (wanted && OpensWith(segments.Piece(), identifier))
          return segments.Piece().subspan(identifier.size());
        wanted = false;
        break;
      case Found::SegmentEnd: wanted = false; break;
    }
  }
}

}  // namespace salvorin::recovery::formats
