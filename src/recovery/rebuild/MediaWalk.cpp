// The walk of a cut-off clip's media data into video access units (MediaWalk.h).
#include "recovery/rebuild/MediaWalk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "recovery/formats/NalHeaders.h"

namespace salvorin::recovery::rebuild {
namespace {

using formats::SampleCoding;

// A false start in a sound chunk or random bytes then needs lengths that land twice.
constexpr int kResumeNals = 3;
// Parameter sets and SEI before a picture's first slice: more is no picture.
constexpr int kMostNalsBeforeSlice = 64;
constexpr std::uint64_t kBlockBytes = 64 << 10;
// The least a file system allots.
constexpr std::uint64_t kSmallestCluster = 512;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The media data read through `read` a block at a time, nothing outside [begin, end).
class MediaBytes {
 public:
  MediaBytes(const ReadAt& read, std::uint64_t begin, std::uint64_t end)
      : read_(read), begin_(begin), end_(end) {}

  bool Copy(std::uint64_t offset, std::size_t count, std::uint8_t* out) {
    if (offset < begin_ || offset > end_ || end_ - offset < count) return false;
    if (!Holds(offset, count) && !Load(offset)) return ReadDirect(offset, {out, count});
    if (!Holds(offset, count)) return false;
    std::memcpy(out, block_.data() + (offset - blockAt_), count);
    return true;
  }

 private:
  bool Holds(std::uint64_t offset, std::size_t count) const {
    return offset >= blockAt_ && offset - blockAt_ + count <= block_.size();
  }
  bool Load(std::uint64_t offset) {
    block_.resize(static_cast<std::size_t>(std::min(kBlockBytes, end_ - offset)));
    if (ReadDirect(offset, block_)) {
      blockAt_ = offset;
      return true;
    }
    block_.clear();
    return false;
  }
  // Where a block cannot be read whole, the few bytes asked for may still be had.
  bool ReadDirect(std::uint64_t offset, std::span<std::uint8_t> into) const {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    return read_(static_cast<std::int64_t>(offset), into);
  }

  const ReadAt& read_;
  std::uint64_t begin_;
  std::uint64_t end_;
  std::uint64_t blockAt_ = 0;
  std::vector<std::uint8_t> block_;
};

// Where a NAL unit stands in its access unit.
enum class Role {
  Opens,       // before a picture's slices: parameter sets, SEI, access unit delimiter
  FirstSlice,  // the slice that begins a picture
  Slice,       // a later slice of the same picture
  Closes,      // after the slices: end of sequence or stream, filler, suffix SEI
};

struct Nal {
  std::uint64_t end = 0;  // past its last byte
  Role role = Role::Opens;
  bool delimiter = false;
  bool opensUnit = false;  // a delimiter, parameter set or SEI, which may come first in a unit
  bool key = false;
  int pictureTag = 0;  // what all slices of one picture share
  int temporalId = 0;  // HEVC
};

struct Coding {
  bool hevc = false;
  int lengthSize = 4;
  std::uint32_t largestUnit = 0;
};

// The first payload byte of a slice opens with first_mb_in_slice (H.264, ue(v): a 1 bit for 0) or
// first_slice_segment_in_pic_flag (HEVC).
Role SliceRole(std::uint8_t firstPayloadByte) {
  return (firstPayloadByte & 0x80) != 0 ? Role::FirstSlice : Role::Slice;
}

// H.264: the type's place and the nal_ref_idc it must have.
std::optional<Nal> ClassifyAvc(const std::uint8_t* header, std::uint32_t length) {
  const int type = formats::AvcNalType(header[0]);
  const bool reference = (header[0] & 0x60) != 0;
  Nal nal;
  switch (type) {
    case 1:
    case 5:
      if (length < 2 || (type == 5 && !reference)) return std::nullopt;
      nal.role = SliceRole(header[1]);
      nal.key = type == 5;
      nal.pictureTag = type * 2 + (reference ? 1 : 0);
      return nal;
    case 6:
    case 9:
      if (reference) return std::nullopt;
      nal.delimiter = type == 9;
      nal.opensUnit = true;
      return nal;
    case 7:
    case 8:
      if (!reference) return std::nullopt;
      nal.opensUnit = true;
      return nal;
    case 13:
    case 15:  // extensions of a parameter set, which opens the unit
      if (!reference) return std::nullopt;
      return nal;
    case 14:
    case 16:
    case 17:
    case 18:
      return nal;
    case 10:
    case 11:  // nothing but the header
      if (reference || length != 1) return std::nullopt;
      nal.role = Role::Closes;
      return nal;
    case 12:  // 0xFF bytes, then the stop bit
      if (reference || (length >= 2 && header[1] != 0xFF && header[1] != 0x80)) return std::nullopt;
      nal.role = Role::Closes;
      return nal;
    case 19:
    case 20:
    case 21:  // auxiliary and extension slices follow the primary picture's
      nal.role = Role::Closes;
      return nal;
    default:
      return std::nullopt;
  }
}

std::optional<Nal> ClassifyHevc(const std::uint8_t* header, std::uint32_t length) {
  const int type = formats::HevcNalType(header[0]);
  Nal nal;
  nal.temporalId = (header[1] & 0x07) - 1;
  if (type <= 21) {
    if (length < 3) return std::nullopt;
    nal.role = SliceRole(header[2]);
    nal.key = type >= 16;
    nal.pictureTag = type * 8 + nal.temporalId;
    return nal;
  }
  switch (type) {
    case 32:
    case 33:  // VPS and SPS belong to the lowest temporal layer
      if (nal.temporalId != 0) return std::nullopt;
      nal.opensUnit = true;
      return nal;
    case 34:
    case 39:
      nal.opensUnit = true;
      return nal;
    case 35:
      nal.delimiter = true;
      nal.opensUnit = true;
      return nal;
    case 36:
    case 37:
      if (length != 2) return std::nullopt;
      nal.role = Role::Closes;
      return nal;
    case 38:
    case 40:
      nal.role = Role::Closes;
      return nal;
    default:
      return std::nullopt;
  }
}

// The NAL unit whose length field is at `at`: its length at least its header, it and its unit
// within `end` and the largest unit, its header valid.
std::optional<Nal> ReadNal(MediaBytes& bytes, std::uint64_t at, std::uint64_t end,
                           const Coding& coding) {
  const std::uint64_t fieldEnd = SaturatingAdd(at, static_cast<std::uint64_t>(coding.lengthSize));
  if (fieldEnd > end) return std::nullopt;
  // The length field, the header and the payload's first byte.
  std::array<std::uint8_t, 7> fields{};
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(end - at, coding.lengthSize + 3));
  if (!bytes.Copy(at, wanted, fields.data())) return std::nullopt;
  const std::uint32_t length = formats::NalLength(fields.data(), coding.lengthSize);
  const std::uint32_t headerSize = coding.hevc ? 2 : 1;
  if (length < headerSize || length > end - fieldEnd ||
      length > coding.largestUnit - static_cast<std::uint32_t>(coding.lengthSize))
    return std::nullopt;
  const std::uint8_t* header = fields.data() + coding.lengthSize;
  const std::span<const std::uint8_t> headerBytes(header, headerSize);
  if (!(coding.hevc ? formats::HevcHeaderValid(headerBytes) : formats::AvcHeaderValid(headerBytes)))
    return std::nullopt;
  std::optional<Nal> nal = coding.hevc ? ClassifyHevc(header, length) : ClassifyAvc(header, length);
  if (nal) nal->end = fieldEnd + length;
  return nal;
}

// The access unit being put together, NAL unit by NAL unit.
class AccessUnit {
 public:
  enum class Next { Joins, BeginsNext, Breaks };

  // What `nal`, read right after the unit's last NAL unit at `at`, does to it.
  Next Follow(const Nal& nal, std::uint64_t at, const Coding& coding) const {
    if (nals_ == 0)
      return nal.opensUnit || nal.role == Role::FirstSlice ? Next::Joins : Next::Breaks;
    if (nal.delimiter) return Next::BeginsNext;
    if (!hasSlice_)
      return nal.role == Role::Opens || nal.role == Role::FirstSlice ? Fits(nal, at, coding)
                                                                     : Next::Breaks;
    switch (nal.role) {
      case Role::Opens:
      case Role::FirstSlice:
        return Next::BeginsNext;
      case Role::Slice:
        return nal.pictureTag == pictureTag_ ? Fits(nal, at, coding) : Next::Breaks;
      case Role::Closes:
        return !coding.hevc || nal.temporalId == temporalId_ ? Fits(nal, at, coding) : Next::Breaks;
    }
    return Next::Breaks;
  }

  void Add(const Nal& nal, std::uint64_t at) {
    if (nals_++ == 0) begin_ = at;
    end_ = nal.end;
    if (nal.role == Role::FirstSlice && !hasSlice_) {
      hasSlice_ = true;
      pictureTag_ = nal.pictureTag;
      temporalId_ = nal.temporalId;
    }
    key_ = key_ || nal.key;
  }

  bool Empty() const { return nals_ == 0; }
  bool IsPicture() const { return hasSlice_; }
  VideoUnit Unit() const { return {begin_, static_cast<std::uint32_t>(end_ - begin_), key_}; }

 private:
  Next Fits(const Nal& nal, std::uint64_t at, const Coding& coding) const {
    return nal.end - at <= coding.largestUnit - (end_ - begin_) ? Next::Joins : Next::Breaks;
  }

  int nals_ = 0;
  std::uint64_t begin_ = 0;
  std::uint64_t end_ = 0;
  bool hasSlice_ = false;
  bool key_ = false;
  int pictureTag_ = 0;
  int temporalId_ = 0;
};

// The chain of NAL units from a candidate start, followed as far as the test of a resume needs.
struct Chain {
  bool strong = false;  // kResumeNals units from a whole picture, or whole pictures up to the end
  // Where its first unit ends when that is a whole picture; the start itself when not.
  std::uint64_t firstEnd = 0;
  ByteRun firstSlice;      // the payload of the first picture's first slice
  bool delimited = false;  // it begins with an access unit delimiter
  bool Whole(std::uint64_t start) const { return strong || firstEnd > start; }
};

// A short chain's unit may be this many times the largest walked, and this large before any.
constexpr std::uint64_t kShortUnitsBeyondLargest = 4;
constexpr std::uint64_t kLargestShortUnitAtFirst = 256 << 10;

// Payloads shorter than this are too few bytes to judge.
constexpr std::uint64_t kFewestJudged = 64;
constexpr std::uint64_t kMostJudged = 256;

// How often the same byte value meets itself among `count` bytes, against what noise gives.
bool RepeatsLikeNoise(const std::uint8_t* bytes, std::size_t count, std::size_t step) {
  std::array<std::uint32_t, 256> seen{};
  std::uint64_t n = 0;
  std::uint64_t pairs = 0;
  for (std::size_t i = 0; i < count; i += step, ++n) pairs += seen[bytes[i]]++;
  // Noise gives n(n-1)/512 pairs of equal bytes; twice that is far beyond its spread.
  return pairs * 256 <= n * (n - 1);
}

// A slice's data is entropy-coded: its bytes spread over all values as noise does, where sound
// samples (16-bit ones repeat their high bytes at every other byte), tables and text repeat a few.
bool LooksCoded(MediaBytes& bytes, const ByteRun& payload) {
  if (payload.size < kFewestJudged) return true;
  std::array<std::uint8_t, kMostJudged> judged{};
  const std::size_t count = static_cast<std::size_t>(std::min(payload.size, kMostJudged));
  if (!bytes.Copy(payload.offset, count, judged.data())) return false;
  return RepeatsLikeNoise(judged.data(), count, 1) && RepeatsLikeNoise(judged.data(), count, 2) &&
         RepeatsLikeNoise(judged.data() + 1, count - 1, 2);
}

// Where the video may resume after a gap: every byte up to `bytewiseEnd`, then each cluster
// boundary, up to `limit`.
struct Search {
  std::uint64_t bytewiseEnd = 0;  // byte by byte before it, at cluster boundaries after
  std::uint64_t limit = 0;
  std::uint64_t cluster = 0;

  std::uint64_t After(std::uint64_t at) const {
    if (at + 1 < bytewiseEnd) return at + 1;
    const std::uint64_t from = std::max(at + 1, bytewiseEnd);
    const std::uint64_t boundary =
        from % cluster == 0 ? from : SaturatingAdd(from - from % cluster, cluster);
    return boundary;
  }
};

class Walker {
 public:
  Walker(const ReadAt& read, std::uint64_t begin, std::uint64_t end, const Coding& coding,
         std::uint64_t clusterSize, const WalkLimits& limits)
      : bytes_(read, begin, end),
        end_(end),
        coding_(coding),
        cluster_(clusterSize),
        limits_(limits) {}

  WalkedMedia Walk(std::uint64_t begin) {
    WalkedMedia walked;
    std::uint64_t at = begin;
    while (at < end_ && walked.video.size() < limits_.mostUnits) {
      const std::optional<std::uint64_t> start = FindStart(at);
      if (!start) break;
      if (*start > at) walked.between.push_back({at, *start - at});
      const VideoUnit unit = TakeUnit(*start);
      largestWalked_ = std::max<std::uint64_t>(largestWalked_, unit.size);
      walked.video.push_back(unit);
      at = unit.offset + unit.size;
    }
    walked.end = at;
    return walked;
  }

 private:
  // The access unit from `start`, which FindStart found whole.
  VideoUnit TakeUnit(std::uint64_t start) {
    AccessUnit unit;
    for (std::uint64_t at = start;;) {
      const std::optional<Nal> nal = ReadNal(bytes_, at, end_, coding_);
      if (!nal || unit.Follow(*nal, at, coding_) != AccessUnit::Next::Joins) break;
      if (unit.Empty()) delimited_ = nal->delimiter;
      unit.Add(*nal, at);
      at = nal->end;
    }
    return unit.Unit();
  }

  // The chain from `start`, followed until it is strong or its first unit is over.
  Chain Follow(std::uint64_t start) {
    Chain chain;
    chain.firstEnd = start;
    AccessUnit unit;
    int nals = 0;
    for (std::uint64_t at = start; nals < kMostNalsBeforeSlice;) {
      const std::optional<Nal> nal = at < end_ ? ReadNal(bytes_, at, end_, coding_) : std::nullopt;
      const AccessUnit::Next next = nal ? unit.Follow(*nal, at, coding_) : AccessUnit::Next::Breaks;
      if (next != AccessUnit::Next::Joins) {
        if (!unit.IsPicture()) return chain;
        if (chain.firstEnd == start) chain.firstEnd = at;
        if (next == AccessUnit::Next::Breaks) {
          chain.strong = at == end_;
          return chain;
        }
        unit = AccessUnit();
      }
      if (chain.firstEnd == start && !unit.IsPicture() && nal->role == Role::FirstSlice) {
        const std::uint64_t payload = at + coding_.lengthSize + (coding_.hevc ? 2 : 1);
        chain.firstSlice = {payload, nal->end - payload};
      }
      chain.delimited = chain.delimited || (nals == 0 && nal->delimiter);
      unit.Add(*nal, at);
      at = nal->end;
      if (++nals >= kResumeNals && (chain.firstEnd > start || unit.IsPicture())) {
        chain.strong = true;
        return chain;
      }
    }
    return chain;
  }

  // Whether a chain from `start` that is not strong is a whole picture of coded data, opened by
  // a delimiter where the unit before was (a camera that writes them writes them all).
  bool Holds(const Chain& chain, std::uint64_t start) {
    return chain.Whole(start) && chain.firstEnd - start <= LargestShortUnit() &&
           (chain.delimited || !delimited_) && LooksCoded(bytes_, chain.firstSlice);
  }

  // A short chain's unit is no larger than a few of the largest walked: a length read in other
  // bytes is as likely any size up to the largest unit, a frame is the size of the camera's others.
  std::uint64_t LargestShortUnit() const {
    return std::min<std::uint64_t>(
        limits_.largestUnit,
        std::max(kShortUnitsBeyondLargest * largestWalked_, kLargestShortUnitAtFirst));
  }

  // The first start at or after `gap` that holds, searched where the video may resume.
  std::optional<std::uint64_t> FindStart(std::uint64_t gap) {
    const Search search = SearchFrom(gap);
    for (std::uint64_t at = gap; at < search.limit;) {
      const Chain chain = Follow(at);
      if (chain.strong) return at;
      if (!Holds(chain, at)) {
        at = search.After(at);
        continue;
      }
      const std::optional<std::uint64_t> rival = RivalWithin(at, chain.firstEnd, search);
      if (!rival) return at;
      at = *rival;
    }
    return std::nullopt;
  }

  // A start within the first unit [start, firstEnd) of a shorter chain that is more likely the
  // video's: a strong chain, or one whose first unit ends sooner. Every start before it loses to it
  // too.
  std::optional<std::uint64_t> RivalWithin(std::uint64_t start, std::uint64_t firstEnd,
                                           const Search& search);

  // Bytes no video explains end at a cluster boundary, the first after the gap or the one after
  // that when a spoiled cluster follows; the next unit starts within a unit's length of it.
  Search SearchFrom(std::uint64_t gap) const {
    const std::uint64_t nextBoundary = SaturatingAdd(gap - gap % cluster_, cluster_);
    const std::uint64_t resumed = SaturatingAdd(nextBoundary, cluster_);
    return {.bytewiseEnd = std::min(end_, SaturatingAdd(resumed, largestWalked_)),
            .limit = std::min(end_, SaturatingAdd(gap, limits_.searchedAfterGap)),
            .cluster = cluster_};
  }

  MediaBytes bytes_;
  std::uint64_t end_;
  Coding coding_;
  std::uint64_t cluster_;
  WalkLimits limits_;
  bool delimited_ = false;  // the last unit taken began with a delimiter
  std::uint64_t largestWalked_ = 0;
};

std::optional<std::uint64_t> Walker::RivalWithin(std::uint64_t start, std::uint64_t firstEnd,
                                                 const Search& search) {
  for (std::uint64_t at = search.After(start); at < firstEnd; at = search.After(at)) {
    const Chain chain = Follow(at);
    if (chain.strong || (Holds(chain, at) && chain.firstEnd < firstEnd)) return at;
  }
  return std::nullopt;
}

WalkedMedia NothingWalked(std::uint64_t begin) {
  WalkedMedia walked;
  walked.end = begin;
  return walked;
}

}  // namespace

WalkedMedia WalkVideo(const ReadAt& read, std::uint64_t begin, std::uint64_t end,
                      formats::SampleCoding coding, int nalLengthSize, std::uint64_t clusterSize,
                      const WalkLimits& limits) {
  const bool known = coding == SampleCoding::Avc || coding == SampleCoding::Hevc;
  const bool lengthKnown = nalLengthSize == 1 || nalLengthSize == 2 || nalLengthSize == 4;
  const std::uint32_t headerSize = coding == SampleCoding::Hevc ? 2 : 1;
  if (!known || !lengthKnown || begin >= end ||
      limits.largestUnit < static_cast<std::uint32_t>(nalLengthSize) + headerSize)
    return NothingWalked(begin);
  const Coding walked{.hevc = coding == SampleCoding::Hevc,
                      .lengthSize = nalLengthSize,
                      .largestUnit = limits.largestUnit};
  Walker walker(read, begin, end, walked, std::max(clusterSize, kSmallestCluster), limits);
  return walker.Walk(begin);
}

}  // namespace salvorin::recovery::rebuild
