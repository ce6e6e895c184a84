// Any bytes as an ISO media file: every box the walk meets lies inside the one that holds it, the
// boxes of a container follow each other without gap, and nothing is read past the bytes given
// nor past the parent of the box being read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "FuzzSupport.h"
#include "recovery/formats/IsoBoxes.h"

namespace {

using salvorin::fuzz::Require;
namespace formats = salvorin::recovery::formats;

// The input in a buffer of its own size, so that a read past it is caught, which also checks
// that every read the reader asks for lies within the parent being walked.
class BoundedBytes {
 public:
  BoundedBytes(const std::uint8_t* data, std::size_t size)
      : copy_(std::make_unique<std::uint8_t[]>(size)), bytes_({copy_.get(), size}) {
    std::memcpy(copy_.get(), data, size);
  }
  bool Copy(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
    Require(offset <= limit_ && count <= limit_ - offset, "no read past the parent");
    return bytes_.Copy(offset, count, out);
  }
  void Limit(std::uint64_t end) { limit_ = end; }

 private:
  std::unique_ptr<std::uint8_t[]> copy_;
  formats::SpanBytes bytes_;
  std::uint64_t limit_ = 0;
};

constexpr int kDeepest = 8;
constexpr int kMostBoxes = 20000;

// Walks `parent`'s children and, taking every box for a container, theirs.
void Walk(BoundedBytes& bytes, formats::BoxSpan parent, int depth, int& boxes) {
  formats::BoxWalk walk(bytes, parent, formats::kMostChildBoxes);
  std::uint64_t next = parent.begin;
  while (boxes < kMostBoxes) {
    bytes.Limit(parent.end);
    const std::optional<formats::Box> box = walk.Next();
    if (!box) break;
    ++boxes;
    Require(box->offset == next, "a box begins where the one before it ends");
    Require(box->offset >= parent.begin && box->end <= parent.end, "a box lies in its parent");
    Require(box->bodyOffset >= box->offset + 8 && box->bodyOffset <= box->end,
            "a body begins past its header, within its box");
    next = box->end;
    if (depth < kDeepest) Walk(bytes, box->Body(), depth + 1, boxes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BoundedBytes bytes(data, size);
  const formats::BoxSpan file{0, size};
  int boxes = 0;
  Walk(bytes, file, 0, boxes);

  using formats::FourCc;
  bytes.Limit(size);
  const auto stco = formats::FindPath(bytes, file,
                                      {FourCc("moov"), FourCc("trak"), FourCc("mdia"),
                                       FourCc("minf"), FourCc("stbl"), FourCc("stco")});
  if (stco) Require(stco->type == FourCc("stco") && stco->end <= size, "a path ends in its box");
  return 0;
}
