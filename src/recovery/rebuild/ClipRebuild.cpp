#include "recovery/rebuild/ClipRebuild.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "recovery/formats/IsoBoxes.h"
#include "recovery/formats/SampleIndex.h"

namespace salvorin::recovery::rebuild {
namespace {

using formats::Box;
using formats::FourCc;
using formats::SampleLook;
using formats::SampleIndex;
using formats::Track;

// Bytes of a sample's start looked at: a sector's worth holds its first NAL lengths and headers.
constexpr std::size_t kLookedAt = 512;
// Top-level boxes before the media data: ftyp, moov, free, wide, uuid and the like.
constexpr int kMostHeadBoxes = 32;
// Clusters tried for the rest of a moov that goes on past the cluster it begins in: each try
// reads the rest whole.
constexpr std::int64_t kMoovRestTries = 256;
// Zero bytes in a row that no video sample holds past its first bytes.
constexpr std::size_t kZeroRun = 8;
// Once a candidate piece fits, this many more candidates are tried for a rival.
constexpr int kTriesAfterFound = 64;
// Larger than any camera's frame: a sample the index says is larger is not decoded to judge.
constexpr std::uint32_t kMostDecodedBytes = 16 << 20;

// The clip's bytes as if it lay in one piece from `start`, within the source.
class ContiguousBytes {
 public:
  ContiguousBytes(const ReadAt& read, std::int64_t start, std::int64_t sourceSize)
      : read_(read), start_(start), room_(static_cast<std::uint64_t>(sourceSize - start)) {}

  bool Copy(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
    if (offset > room_ || count > room_ - offset) return false;
    return read_(start_ + static_cast<std::int64_t>(offset), {out, count});
  }

 private:
  const ReadAt& read_;
  std::int64_t start_;
  std::uint64_t room_;
};

// A sample's first byte within its slot, and what it must look like.
struct SampleStart {
  std::uint32_t inCluster;
  std::uint32_t size;
  const Track* track;
};

enum class Look { Fits, DoesNotFit, CannotTell };

struct Candidate {
  std::int64_t slot;     // the first slot of the piece
  std::int64_t cluster;  // where on the source it lies
  int fits;
  std::int64_t earliest;  // the earliest slot the piece may begin at as well
};

class Search {
 public:
  Search(SourceLayout layout, const ReadAt& read, const DecodesSample& decodes,
         const ClipLimits& limits)
      : layout_(std::move(layout)),
        read_(read),
        decodes_(decodes),
        limits_(limits),
        cluster_(layout_.geometry.size) {
    std::sort(layout_.taken.begin(), layout_.taken.end(),
              [](const SourceRun& a, const SourceRun& b) { return a.offset < b.offset; });
  }

  RebuiltClip Run(std::int64_t start) {
    start_ = start;
    if (start < 0 || start >= layout_.size || cluster_ <= 0) return {};
    const ContiguousBytes head(read_, start, layout_.size);
    if (!ReadIndex(head)) return {};
    PlaceSampleStarts();
    // Nothing to tell one cluster from another by.
    if (starts_.empty()) return {};
    if (!Place()) return {RebuiltClip::Outcome::NotFound, {}, 0};
    return Pieces();
  }

 private:
  // The top-level boxes from the clip's first byte to its media data, the index before it or
  // after it, and the slots that the boxes read so far fix. The media data's size may reach past
  // the source: its clusters may lie before its first.
  bool ReadIndex(const ContiguousBytes& head) {
    std::optional<Box> moov;
    std::uint64_t at = 0;
    for (int boxes = 0; boxes < kMostHeadBoxes; ++boxes) {
      const std::optional<formats::BoxHeader> header = formats::ReadBoxHeader(head, at);
      // A box of size 0 runs to the end: a media data box never closed has no index.
      if (!header || header->RunsToEnd() || !header->HoldsItsHeader() ||
          header->size > std::numeric_limits<std::uint64_t>::max() / 2 - at)
        return false;
      const Box box{header->type, at, at + header->size, at + header->headerLength, {}};
      if (box.type == FourCc("moov") && !moov) moov = box;
      if (box.type == FourCc("mdat")) {
        FixSlots(0, start_, static_cast<std::int64_t>(box.bodyOffset));
        if (!moov) return FindMoovAfter(static_cast<std::int64_t>(box.end));
        fileSize_ = static_cast<std::int64_t>(box.end);
        const std::int64_t at = start_ + static_cast<std::int64_t>(moov->offset);
        return ReadMoov(at, moov->Size(), at);
      }
      at = box.end;
    }
    return false;
  }

  // The index of the `moov` whose `size` bytes lie at `at` on the source, for a file of
  // fileSize_ bytes (0 when the moov's own end sets it); from `restAt` on, where `restAt` is
  // not `at`, the bytes past the end of the cluster that holds `at`.
  bool ReadMoov(std::int64_t at, std::uint64_t size, std::int64_t restAt) {
    if (size > static_cast<std::uint64_t>(limits_.mostIndexBytes) || at < 0) return false;
    const auto first = restAt == at ? static_cast<std::int64_t>(size)
                                    : std::min<std::int64_t>(static_cast<std::int64_t>(size),
                                                             cluster_ - at % cluster_);
    const std::int64_t rest = static_cast<std::int64_t>(size) - first;
    if (first > layout_.size - at || rest > layout_.size - restAt) return false;
    std::vector<std::uint8_t> moov(static_cast<std::size_t>(size));
    const std::span bytes(moov);
    if (!read_(at, bytes.first(static_cast<std::size_t>(first))) ||
        (rest > 0 && !read_(restAt, bytes.subspan(static_cast<std::size_t>(first)))))
      return false;
    Result<SampleIndex> index =
        formats::ReadSampleIndex(moov, static_cast<std::uint64_t>(fileSize_));
    if (index.Failed() || index.Value().tracks.empty()) return false;
    index_ = std::move(index.Value());
    return true;
  }

  // A moov written after the media data that ends at `mediaEnd` in the file: on the source in
  // the cluster that goes on from the media data, or in any free cluster at the same place; where
  // it goes on past that cluster, in the clusters after it or, where the file broke there, in the
  // free clusters nearest after it.
  bool FindMoovAfter(std::int64_t mediaEnd) {
    const std::int64_t slot = mediaEnd / cluster_;
    const std::int64_t within = mediaEnd % cluster_;
    for (const std::int64_t cluster :
         Around(start_ + slot * cluster_, limits_.clustersSearchedForIndex)) {
      if (!Free(cluster)) continue;
      std::array<std::uint8_t, formats::BoxHeader::kShortLength> fields{};
      if (!read_(cluster + within, fields)) continue;
      const formats::BoxHeader header = formats::BoxHeader::FromFields(fields.data());
      if (header.type != FourCc("moov") || !header.HoldsItsHeader()) continue;
      fileSize_ = mediaEnd + static_cast<std::int64_t>(header.size);
      if (ReadMoov(cluster + within, header.size, cluster + within) && FitsTheHead(mediaEnd)) {
        FixSlots(slot, cluster, fileSize_);
        return true;
      }
      if (within + static_cast<std::int64_t>(header.size) <= cluster_) continue;
      for (const std::int64_t rest : Around(cluster + cluster_, kMoovRestTries)) {
        if (rest == cluster || !Free(rest)) continue;
        if (!ReadMoov(cluster + within, header.size, rest) || !FitsTheHead(mediaEnd)) continue;
        FixSlots(slot, cluster, (slot + 1) * cluster_);
        FixSlots(slot + 1, rest, fileSize_);
        return true;
      }
    }
    return false;
  }

  // Whether an index found apart from the clip's head is this clip's: every sample lies in its
  // media data, and those in the head's slots fit there.
  bool FitsTheHead(std::int64_t mediaEnd) {
    for (const Track& track : index_.tracks)
      for (const formats::Sample& sample : track.samples) {
        if (sample.offset + sample.size > static_cast<std::uint64_t>(mediaEnd)) return false;
        const auto slot = static_cast<std::int64_t>(sample.offset) / cluster_;
        if (fixed_.contains(slot) && LookAt(fixed_.at(slot), sample, track) == Look::DoesNotFit)
          return false;
      }
    return true;
  }

  // The slots that hold the file's bytes from `from` to `to`, known to lie from `cluster` on
  // the source (`from` within the slot `slot`).
  void FixSlots(std::int64_t slot, std::int64_t cluster, std::int64_t to) {
    for (std::int64_t s = slot; s * cluster_ < to; ++s) fixed_[s] = cluster + (s - slot) * cluster_;
  }

  Look LookAt(std::int64_t cluster, const formats::Sample& sample, const Track& track) {
    const auto within = static_cast<std::int64_t>(sample.offset) % cluster_;
    return LookAtStart(cluster, {static_cast<std::uint32_t>(within), sample.size, &track});
  }

  Look LookAtStart(std::int64_t cluster, const SampleStart& start) {
    const std::size_t count = std::min<std::size_t>(
        {kLookedAt, static_cast<std::size_t>(cluster_ - start.inCluster), start.size});
    std::array<std::uint8_t, kLookedAt> bytes{};
    if (!read_(cluster + start.inCluster, std::span(bytes).first(count))) return Look::DoesNotFit;
    switch (formats::LookAtSampleStart(*start.track, std::span(bytes).first(count), start.size)) {
      case SampleLook::Fits: return Look::Fits;
      case SampleLook::DoesNotFit: return Look::DoesNotFit;
      case SampleLook::CannotTell: return Look::CannotTell;
    }
    return Look::CannotTell;
  }

  // Every sample start whose look can be told, by the slot it lies in, and where the video
  // samples lie.
  void PlaceSampleStarts() {
    slots_ = (fileSize_ + cluster_ - 1) / cluster_;
    for (const Track& track : index_.tracks) {
      if (track.coding == formats::SampleCoding::Avc || track.coding == formats::SampleCoding::Hevc)
        for (const formats::Sample& sample : track.samples)
          video_.push_back({sample.offset, sample.offset + sample.size});
      if (track.coding == formats::SampleCoding::Other || track.coding == formats::SampleCoding::Aac)
        continue;
      for (const formats::Sample& sample : track.samples) {
        const auto slot = static_cast<std::int64_t>(sample.offset) / cluster_;
        if (fixed_.contains(slot)) continue;
        const auto within = static_cast<std::uint32_t>(static_cast<std::int64_t>(sample.offset) % cluster_);
        starts_[slot].push_back({within, sample.size, &track});
      }
    }
    std::sort(video_.begin(), video_.end());
  }

  // Where a slot begins inside a video sample, past its first bytes, its first bytes hold no run
  // of zeros: inside a NAL unit a third zero in a row never comes (the coder breaks such runs),
  // and a length field between two has at most three. Zeros there are an erased or unwritten
  // cluster, not the clip's.
  Look LookAtVideoInside(std::int64_t slot, std::int64_t cluster) {
    const auto begin = static_cast<std::uint64_t>(slot * cluster_);
    auto after = std::upper_bound(video_.begin(), video_.end(),
                                  std::pair(begin, std::numeric_limits<std::uint64_t>::max()));
    if (after == video_.begin()) return Look::CannotTell;
    const auto& [first, end] = *std::prev(after);
    if (first == begin || end < begin + kZeroRun) return Look::CannotTell;
    std::array<std::uint8_t, kZeroRun> bytes{};
    if (!read_(cluster, bytes)) return Look::DoesNotFit;
    const bool zeros = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    return zeros ? Look::DoesNotFit : Look::CannotTell;
  }

  // How the slot looks when `cluster` holds it.
  Look LookAtSlot(std::int64_t slot, std::int64_t cluster) {
    if (const auto found = fixed_.find(slot); found != fixed_.end())
      return found->second == cluster ? Look::Fits : Look::DoesNotFit;
    if (!Free(cluster)) return Look::DoesNotFit;
    if (LookAtVideoInside(slot, cluster) == Look::DoesNotFit) return Look::DoesNotFit;
    const auto found = starts_.find(slot);
    if (found == starts_.end()) return Look::CannotTell;
    Look look = Look::CannotTell;
    for (const SampleStart& start : found->second) {
      const Look one = LookAtStart(cluster, start);
      if (one == Look::DoesNotFit) return one;
      if (one == Look::Fits) look = one;
    }
    return look;
  }

  // Places every slot: a piece goes on while its slots fit; where one does not, the piece broke
  // after the last slot that fitted, and the next is looked for.
  bool Place() {
    placed_.assign(static_cast<std::size_t>(slots_), -1);
    placed_[0] = start_;
    used_.insert(start_);
    for (const auto& [slot, cluster] : fixed_) used_.insert(cluster);
    std::int64_t sure = 0;
    int pieces = 1;
    for (std::int64_t slot = 1; slot < slots_;) {
      const std::int64_t next = placed_[static_cast<std::size_t>(slot - 1)] + cluster_;
      const Look look = LookAtSlot(slot, next);
      if (look != Look::DoesNotFit) {
        Put(slot, next);
        if (look == Look::Fits) sure = slot;
        ++slot;
        continue;
      }
      if (++pieces > limits_.mostPieces) return false;
      const std::int64_t from = std::max(sure + 1, slot - limits_.breaksTried + 1);
      for (std::int64_t s = from; s < slot; ++s) Take(s);
      const std::optional<Candidate> piece = NextPiece(from, slot);
      if (!piece) return false;
      // The slots before the piece's first go on with the piece before.
      for (std::int64_t s = from; s < piece->slot; ++s)
        Put(s, placed_[static_cast<std::size_t>(s - 1)] + cluster_);
      Put(piece->slot, piece->cluster);
      sure = piece->slot;
      slot = piece->slot + 1;
    }
    return true;
  }

  void Put(std::int64_t slot, std::int64_t cluster) {
    placed_[static_cast<std::size_t>(slot)] = cluster;
    used_.insert(cluster);
  }

  void Take(std::int64_t slot) {
    std::int64_t& cluster = placed_[static_cast<std::size_t>(slot)];
    if (!fixed_.contains(slot)) used_.erase(cluster);
    cluster = -1;
  }

  // The piece that goes on from a slot in [from, to]: the candidate whose slots fit the most
  // sample starts, where no candidate of another place on the source fits as many.
  std::optional<Candidate> NextPiece(std::int64_t from, std::int64_t to) {
    std::map<std::int64_t, Candidate> byPlace;  // by where the piece's slot 0 would lie
    int afterFound = 0;
    for (const std::int64_t cluster : Candidates(from, to)) {
      if (afterFound > kTriesAfterFound) break;
      if (!byPlace.empty()) ++afterFound;
      for (std::int64_t slot = to; slot >= from; --slot) {
        const int fits = Follow(slot, cluster);
        if (fits < 0) continue;
        const auto [kept, added] =
            byPlace.try_emplace(cluster - slot * cluster_, Candidate{slot, cluster, fits, slot});
        // The same piece from another slot: no sample starts in the slots between to tell.
        Candidate& piece = kept->second;
        piece.fits = std::max(fits, piece.fits);
        piece.earliest = std::min(slot, piece.earliest);
        if (slot > piece.slot) {
          piece.slot = slot;
          piece.cluster = cluster;
        }
      }
    }
    std::optional<Candidate> best;
    bool rivalled = false;
    for (const auto& [place, candidate] : byPlace) {
      if (best && candidate.fits == best->fits) rivalled = true;
      if (!best || candidate.fits > best->fits) {
        best = candidate;
        rivalled = false;
      }
    }
    if (rivalled || !best) return std::nullopt;
    return WhereItBegins(from, *best);
  }

  // Where between its earliest and latest slot the piece begins: the slots before it go on with
  // the piece before. Where the picture can tell, the samples across those slots must decode;
  // else, or where none does, the latest: nothing in the slots says the file broke before.
  Candidate WhereItBegins(std::int64_t from, Candidate piece) {
    if (!decodes_ || piece.earliest == piece.slot) return piece;
    const std::int64_t place = piece.cluster - piece.slot * cluster_;
    for (std::int64_t slot = piece.slot; slot >= piece.earliest; --slot)
      if (SamplesDecode(from, slot, piece.slot, place))
        return {slot, place + slot * cluster_, piece.fits, piece.earliest};
    return piece;
  }

  // Whether every frame with bytes in the slots from `from` to `last` decodes, the piece that
  // lies from `place` on beginning at slot `begins`.
  bool SamplesDecode(std::int64_t from, std::int64_t begins, std::int64_t last, std::int64_t place) {
    const auto clusterOf = [&](std::int64_t slot) {
      if (slot >= begins) return place + slot * cluster_;
      if (slot < from) return placed_[static_cast<std::size_t>(slot)];
      return placed_[static_cast<std::size_t>(from - 1)] + (slot - from + 1) * cluster_;
    };
    const auto low = static_cast<std::uint64_t>(from * cluster_);
    const auto high = static_cast<std::uint64_t>((last + 1) * cluster_);
    for (const Track& track : index_.tracks) {
      if (track.coding != formats::SampleCoding::Avc && track.coding != formats::SampleCoding::Hevc)
        continue;
      for (const formats::Sample& sample : track.samples) {
        if (sample.offset >= high || sample.offset + sample.size <= low) continue;
        if (sample.size > kMostDecodedBytes) return false;
        std::vector<std::uint8_t> bytes(sample.size);
        for (std::uint64_t at = 0; at < sample.size;) {
          const std::uint64_t offset = sample.offset + at;
          const auto slot = static_cast<std::int64_t>(offset) / cluster_;
          const std::int64_t within = static_cast<std::int64_t>(offset) % cluster_;
          const std::size_t count = std::min<std::uint64_t>(sample.size - at, cluster_ - within);
          if (!read_(clusterOf(slot) + within, std::span(bytes).subspan(at, count))) return false;
          at += count;
        }
        if (!decodes_(track, bytes)) return false;
      }
    }
    return true;
  }

  // The sample starts that fit in the slots from `slot`, placed from `cluster` on; -1 when they
  // are too few or one does not fit before them.
  int Follow(std::int64_t slot, std::int64_t cluster) {
    int fits = 0;
    std::int64_t s = slot;
    for (; s < slots_ && s - slot < limits_.slotsFollowed; ++s) {
      const Look look = LookAtSlot(s, cluster + (s - slot) * cluster_);
      if (look == Look::DoesNotFit) break;
      if (look == Look::Fits) ++fits;
    }
    const bool toTheEnd = s == slots_;
    if (fits >= limits_.confirmations || (toTheEnd && fits > 0)) return fits;
    return -1;
  }

  RebuiltClip Pieces() const {
    RebuiltClip clip{RebuiltClip::Outcome::Whole, {}, fileSize_};
    std::int64_t left = fileSize_;
    for (const std::int64_t cluster : placed_) {
      const std::int64_t bytes = std::min(cluster_, left);
      left -= bytes;
      if (!clip.pieces.empty() && clip.pieces.back().offset + clip.pieces.back().size == cluster)
        clip.pieces.back().size += bytes;
      else
        clip.pieces.push_back({cluster, bytes});
    }
    if (clip.pieces.size() > 1) clip.outcome = RebuiltClip::Outcome::Rebuilt;
    return clip;
  }

  // Whether `cluster` may hold a slot: on the source, taken by no whole file, and by no slot yet.
  bool Free(std::int64_t cluster) const {
    if (cluster < 0 || cluster >= layout_.size || used_.contains(cluster)) return false;
    const auto after = std::upper_bound(
        layout_.taken.begin(), layout_.taken.end(), cluster,
        [](std::int64_t at, const SourceRun& run) { return at < run.offset; });
    if (after != layout_.taken.end() && after->offset < cluster + cluster_) return false;
    return std::none_of(layout_.taken.begin(), after, [&](const SourceRun& run) {
      return run.offset + run.size > cluster;
    });
  }

  // Where the piece after a break in [from, to] may lie: where it meets the end that the index
  // fixed, then the clusters nearest the break.
  std::vector<std::int64_t> Candidates(std::int64_t from, std::int64_t to) const {
    std::vector<std::int64_t> order;
    if (const auto fixedAfter = fixed_.lower_bound(from); fixedAfter != fixed_.end())
      for (std::int64_t slot = to; slot >= from; --slot)
        order.push_back(fixedAfter->second - (fixedAfter->first - slot) * cluster_);
    for (const std::int64_t cluster :
         Around(placed_[static_cast<std::size_t>(from - 1)] + cluster_, limits_.triesEachBreak))
      order.push_back(cluster);
    return order;
  }

  // The `most` clusters nearest `from`, one forward then one back, `from` itself first.
  std::vector<std::int64_t> Around(std::int64_t from, std::int64_t most) const {
    std::vector<std::int64_t> order;
    std::int64_t forward = from;
    std::int64_t backward = from - cluster_;
    while (std::ssize(order) < most && (forward < layout_.size || backward >= 0)) {
      if (forward < layout_.size) order.push_back(std::exchange(forward, forward + cluster_));
      if (backward >= 0) order.push_back(std::exchange(backward, backward - cluster_));
    }
    return order;
  }

  SourceLayout layout_;
  const ReadAt& read_;
  const DecodesSample& decodes_;
  ClipLimits limits_;
  std::int64_t cluster_;
  std::int64_t start_ = 0;
  std::int64_t fileSize_ = 0;
  std::int64_t slots_ = 0;
  SampleIndex index_;
  std::map<std::int64_t, std::int64_t> fixed_;  // slot to cluster, where the boxes read fix it
  std::map<std::int64_t, std::vector<SampleStart>> starts_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> video_;  // each video sample's bytes, in order
  std::vector<std::int64_t> placed_;
  std::set<std::int64_t> used_;
};

}  // namespace

RebuiltClip RebuildClip(std::int64_t start, SourceLayout layout, const ReadAt& read,
                        const DecodesSample& decodes, const ClipLimits& limits) {
  return Search(std::move(layout), read, decodes, limits).Run(start);
}

}  // namespace salvorin::recovery::rebuild
