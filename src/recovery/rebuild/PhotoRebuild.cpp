#include "recovery/rebuild/PhotoRebuild.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "recovery/rebuild/JpegWalk.h"

namespace salvorin::recovery::rebuild {
namespace {

using Verdict = JpegWalk::Verdict;

// A rival must be this many times worse for the best candidate to stand out.
constexpr double kStandsOut = 2.0;
// Once a candidate reaches the EOI, or goes on to where the free clusters end or further than
// wrong data decodes, this many more are tried for a rival: the rest of the bound is left for
// the pieces after it.
constexpr int kTriesAfterFound = 64;
// Text decodes for bytes to a few KB after a join, and another photo's data with the same tables
// seldom further: a candidate that decodes further, and joins smoothly, is likely the piece.
constexpr std::int64_t kFarBeyondChance = 16 * 1024;
// A join whose DC values step more than this many times as much as the photo's own do is a join
// to another photo's data, even when it is the only candidate that decodes (measured: the right
// join steps about as much as the photo does, a wrong one 3 to 16 times as much).
constexpr double kRoughJoin = 3.0;
// Where the decoded picture judges every join, the DC values only leave out the joins far
// rougher than any photo's: an edge in the picture can step the first row of blocks after a right
// join five times as much as the photo's mean.
constexpr double kRoughJoinJudged = 8.0;
// A join whose seam is rougher than this many times the photo's own MCU-row boundaries is not
// the picture going on.
constexpr double kRoughSeam = 2.0;
// Bytes of a candidate piece decoded to judge its join: rows of blocks enough past the join.
constexpr std::int64_t kJudgedBytes = 1 << 20;
// MCUs that a walk falling into step at another byte may decode more or fewer.
constexpr std::int64_t kStepSlack = 4;
// Candidates tried from every break before the rest of the bound goes to each in turn.
constexpr int kFirstShare = 128;
// The cluster size the bound on tries is set for.
constexpr std::int64_t kTryBytes = 4096;
// How far back before where a walk stopped its piece may have broken.
constexpr std::int64_t kBreaksReach = 64 * 1024;

// The walk's state at a cluster boundary: the piece may break there.
struct Checkpoint {
  std::int64_t boundary;
  JpegWalk walk;
};

// A run of clusters walked from a piece's first byte.
struct Followed {
  JpegWalk walk;
  std::int64_t stop = 0;  // where on the source the walk stopped or the free clusters ended
  std::deque<Checkpoint> checkpoints;
  double joinStep = 0;  // the mean DC step of the first row of blocks after the join
};

struct Try {
  std::int64_t boundary;
  std::int64_t cluster;
  std::int64_t mcusBefore;
  Followed followed;

  std::int64_t Mcus() const { return followed.walk.McusDone() - mcusBefore; }
  double seam = 0;  // how much its join stands out in the decoded picture, where judged
};

class Search {
 public:
  Search(SourceLayout layout, const ReadAt& read, const JudgeJoin& judge,
         const RebuildLimits& limits)
      : layout_(std::move(layout)), read_(read), judge_(judge), limits_(limits) {
    Merge(layout_.taken);
    std::sort(layout_.starts.begin(), layout_.starts.end());
  }

  Rebuilt Run(std::int64_t start) {
    start_ = start;
    Followed first = Follow(JpegWalk(), start, true);
    if (first.walk.State() == Verdict::Unsupported) return Done(Rebuilt::Outcome::Unsupported);
    if (first.walk.State() == Verdict::Ended) return Done(Rebuilt::Outcome::Whole);
    std::int64_t pieceStart = start;
    for (int piece = 1; piece < limits_.mostPieces; ++piece) {
      std::vector<Try> tries = TryNextPieces(first, pieceStart);
      const auto ended = Best(tries, true, pieceStart);
      if (ended) {
        pieces_.push_back({pieceStart, ended->boundary - pieceStart});
        const JpegWalk& walk = ended->followed.walk;
        const std::int64_t length = walk.StoppedAt() - BytesSoFar();
        pieces_.push_back({ended->cluster, length});
        return Done(Rebuilt::Outcome::Rebuilt);
      }
      const auto going = Best(tries, false, pieceStart);
      if (!going) break;
      pieces_.push_back({pieceStart, going->boundary - pieceStart});
      pieceStart = going->cluster;
      first = std::move(going->followed);
    }
    pieces_.clear();
    return Done(Rebuilt::Outcome::NotFound);
  }

 private:
  static void Merge(std::vector<SourceRun>& runs) {
    std::sort(runs.begin(), runs.end(),
              [](const SourceRun& a, const SourceRun& b) { return a.offset < b.offset; });
    std::vector<SourceRun> merged;
    for (const SourceRun& run : runs) {
      if (!merged.empty() && run.offset <= merged.back().offset + merged.back().size) {
        SourceRun& last = merged.back();
        last.size = std::max(last.size, run.offset + run.size - last.offset);
      } else {
        merged.push_back(run);
      }
    }
    runs = std::move(merged);
  }

  Rebuilt Done(Rebuilt::Outcome outcome) {
    Rebuilt rebuilt{outcome, std::move(pieces_), tries_};
    if (outcome != Rebuilt::Outcome::Rebuilt) rebuilt.pieces.clear();
    return rebuilt;
  }

  static bool Overlaps(const std::vector<SourceRun>& runs, std::int64_t from, std::int64_t to) {
    auto after = std::upper_bound(runs.begin(), runs.end(), from,
                                  [](std::int64_t at, const SourceRun& r) { return at < r.offset; });
    if (after != runs.end() && after->offset < to) return true;
    return after != runs.begin() && std::prev(after)->offset + std::prev(after)->size > from;
  }

  // Whether the cluster at `at` may hold a piece of the photo: on the source, taken by no whole
  // file, no file's first sector, and no piece of the photo already.
  bool Free(std::int64_t at) const {
    const std::int64_t end = at + layout_.geometry.size;
    if (at < 0 || at >= layout_.size) return false;
    if (Overlaps(layout_.taken, at, end)) return false;
    const auto start = std::lower_bound(layout_.starts.begin(), layout_.starts.end(), at);
    if (start != layout_.starts.end() && *start < end) return false;
    for (const SourceRun& piece : pieces_)
      if (piece.offset < end && at < piece.offset + piece.size) return false;
    return true;
  }

  // Walks from `at` on cluster after cluster while they are free, keeping the walk's state at
  // each boundary; the first piece begins at the photo's own first sector.
  Followed Follow(JpegWalk walk, std::int64_t at, bool first) {
    Followed followed{std::move(walk), at, {}, 0};
    JpegWalk& w = followed.walk;
    const JpegWalk::DcSteps before = w.Steps();
    bool scored = false;
    std::vector<std::uint8_t> bytes;
    for (std::int64_t from = at; w.State() == Verdict::Going;) {
      if (from != at) {
        followed.checkpoints.push_back({from, w});
        if (followed.checkpoints.size() > BreaksKept()) followed.checkpoints.pop_front();
        if (!Free(from)) break;
      } else if (!first && AllZero(from)) {
        break;
      }
      const std::int64_t end = std::min(layout_.geometry.Next(from), layout_.size);
      bytes.resize(static_cast<std::size_t>(end - from));
      if (!read_(from, bytes)) break;
      const std::int64_t fedBefore = w.Fed();
      w.Feed(bytes);
      if (w.State() == Verdict::Broken) {
        followed.stop = from + (w.StoppedAt() - fedBefore);
        break;
      }
      from = end;
      followed.stop = from;
      const JpegWalk::DcSteps now = w.Steps();
      if (!scored && (now.count - before.count >= w.BlocksPerRow() || w.State() != Verdict::Going)) {
        scored = true;
        followed.joinStep = now.count > before.count ? static_cast<double>(now.sum - before.sum) /
                                                           static_cast<double>(now.count - before.count)
                                                     : 0;
      }
    }
    return followed;
  }

  bool AllZero(std::int64_t at) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(
        std::min(layout_.geometry.size, layout_.size - at)));
    if (!read_(at, bytes)) return true;
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
  }

  // Clusters smaller than 4 KiB take as many more tries as they are smaller: each try reads and
  // walks less, and the pieces lie as many clusters away.
  int SmallClusters() const {
    return static_cast<int>(std::max<std::int64_t>(1, kTryBytes / layout_.geometry.size));
  }
  int MostTries() const { return limits_.mostTries * SmallClusters(); }

  // Another photo's coded data decodes for up to tens of KB before the walk stops in it: the
  // boundaries kept as breaks reach back that far on small clusters too.
  std::size_t BreaksKept() const {
    const auto reach = static_cast<std::size_t>(kBreaksReach / layout_.geometry.size);
    return std::max(static_cast<std::size_t>(limits_.breaksTried), reach);
  }

  // The breaks to try, with the coded data begun: the latest two boundaries before where the walk
  // stopped (text or random data stops it within bytes), then those after which the DC values
  // step the most more than before them (where foreign data that decodes begins).
  std::vector<const Checkpoint*> Breaks(const Followed& followed) const {
    std::vector<const Checkpoint*> breaks;
    for (auto it = followed.checkpoints.rbegin(); it != followed.checkpoints.rend(); ++it)
      if (it->walk.InData()) breaks.push_back(&*it);
    const std::size_t latest = std::min<std::size_t>(2, breaks.size());
    const JpegWalk::DcSteps end = followed.walk.Steps();
    const auto jump = [&end](const Checkpoint* at) {
      const JpegWalk::DcSteps before = at->walk.Steps();
      const std::int64_t afterCount = end.count - before.count;
      if (before.count == 0 || afterCount == 0) return 0.0;
      const double after = static_cast<double>(end.sum - before.sum) / static_cast<double>(afterCount);
      return after / std::max(static_cast<double>(before.sum) / static_cast<double>(before.count), 0.5);
    };
    std::stable_sort(breaks.begin() + static_cast<std::ptrdiff_t>(latest), breaks.end(),
                     [&](const Checkpoint* a, const Checkpoint* b) { return jump(a) > jump(b); });
    if (breaks.size() > static_cast<std::size_t>(limits_.breaksTried))
      breaks.resize(static_cast<std::size_t>(limits_.breaksTried));
    return breaks;
  }

  // The candidates for the piece after `piece`: a few from every break first, then the rest of
  // the bound from each break in turn, so that a break that is not the piece's end does not use
  // up the bound before the one that is.
  std::vector<Try> TryNextPieces(const Followed& piece, std::int64_t pieceStart) {
    std::vector<Try> tries;
    std::set<std::pair<std::int64_t, std::int64_t>> tried;
    int sinceFound = -1;
    bool endedFound = false;
    // For each break, the runs of clusters walked to a fault that any later start within meets
    // alike (see AlikeWithin): such a cluster is not walked again.
    std::map<std::int64_t, std::vector<SourceRun>> brokenRuns;
    const std::vector<const Checkpoint*> breaks = Breaks(piece);
    const int firstShare = kFirstShare * SmallClusters();
    for (const int share : {firstShare, MostTries()}) {
      for (const Checkpoint* at : breaks) {
        // Clusters of this piece after the break are free to be a later piece.
        const std::size_t kept = pieces_.size();
        pieces_.push_back({pieceStart, at->boundary - pieceStart});
        int taken = 0;
        // Twice the tries a round may take: some are passed over, the second round passes over
        // those the first took.
        const int reach = share == firstShare ? share : firstShare + MostTries() - tries_;
        const std::vector<std::int64_t> order = Candidates(at->boundary, 2 * reach);
        // Clusters that walks before them point at, tried first.
        std::deque<std::int64_t> hinted;
        for (std::size_t next = 0; next < order.size() || !hinted.empty();) {
          const bool isHint = !hinted.empty();
          const std::int64_t cluster = isHint ? hinted.front() : order[next++];
          if (isHint) hinted.pop_front();
          if (tries_ >= MostTries() || taken == share) break;
          // A piece that only goes on may follow a break that is not its own: the first round
          // still tries every break.
          if (sinceFound >= kTriesAfterFound && (share != firstShare || endedFound)) break;
          std::vector<SourceRun>& walked = brokenRuns[at->boundary];
          if (cluster == at->boundary || !Free(cluster) || Within(walked, cluster)) continue;
          ++taken;
          if (!tried.insert({at->boundary, cluster}).second) continue;
          ++tries_;
          if (sinceFound >= 0) ++sinceFound;
          std::optional<std::int64_t> hint;
          std::optional<Try> t = TryAt(*at, cluster, walked, isHint, hint);
          if (hint) hinted.push_back(*hint);
          if (!t) continue;
          if (Found(*t, piece)) {
            if (sinceFound < 0) sinceFound = 0;
            endedFound = endedFound || t->followed.walk.State() == Verdict::Ended;
          }
          tries.push_back(std::move(*t));
        }
        pieces_.resize(kept);
      }
    }
    return tries;
  }

  // The piece from `cluster` on after the break at `at`, if it may be the next; a run that any
  // later start within breaks alike goes into `walked`. (A restart marker out of turn, a DC value
  // out of range or MCUs too many at the EOI hang on the state the walk began with: another
  // cluster within the run may go further.)
  std::optional<Try> TryAt(const Checkpoint& at, std::int64_t cluster,
                           std::vector<SourceRun>& walked, bool hinted,
                           std::optional<std::int64_t>& hint) {
    Followed followed = Follow(at.walk, cluster, false);
    hint = Sooner(at, cluster, followed, hinted);
    const Verdict verdict = followed.walk.State();
    if (verdict == Verdict::Broken && AlikeWithin(followed.walk) &&
        followed.stop - cluster > layout_.geometry.size)
      walked.push_back({cluster, followed.stop - cluster});
    // A middle piece of one cluster decodes it whole and breaks where the next cluster holds no
    // coded data.
    const bool goesOn = followed.walk.Why() != JpegWalk::Fault::EoiBeforeLastMcu &&
                        followed.stop - cluster >= layout_.geometry.size;
    if ((verdict != Verdict::Ended && !goesOn) || Rough(followed, at.walk)) return std::nullopt;
    return Try{at.boundary, cluster, at.walk.McusDone(), std::move(followed)};
  }

  // Before the photo's start, a piece is met from its end: a walk from inside it reaches its EOI
  // with MCUs missing. The missing MCUs, at the bytes an MCU that walk took, tell about where the
  // piece begins; a cluster tried there that decodes too many MCUs is just before it, and the
  // next cluster on is tried.
  std::optional<std::int64_t> Sooner(const Checkpoint& at, std::int64_t cluster,
                                     const Followed& followed, bool hinted) const {
    const volumes::ClusterGeometry& g = layout_.geometry;
    const JpegWalk& w = followed.walk;
    if (cluster >= start_ || w.State() != Verdict::Broken) return std::nullopt;
    if (hinted && w.Why() == JpegWalk::Fault::NoEoiAfterLastMcu) return g.Next(cluster);
    const std::int64_t decoded = w.McusDone() - at.walk.McusDone();
    const std::int64_t missing = w.McuCount() - w.McusDone();
    if (w.Why() != JpegWalk::Fault::EoiBeforeLastMcu || decoded <= 0 || missing <= kStepSlack)
      return std::nullopt;
    const std::int64_t perMcu = (followed.stop - cluster) / decoded;
    return g.Floor(std::max<std::int64_t>(0, cluster - missing * perMcu));
  }

  // Whether a walk from a later cluster of the run that broke `walk` breaks alike: at a fault of
  // the bytes alone, or at the EOI with MCUs missing, more than falling into step may change
  // (a later start decodes fewer).
  static bool AlikeWithin(const JpegWalk& walk) {
    using Fault = JpegWalk::Fault;
    const Fault fault = walk.Why();
    if (fault == Fault::EoiBeforeLastMcu) return walk.McuCount() - walk.McusDone() > kStepSlack;
    return fault == Fault::NoSuchCode || fault == Fault::CoefficientPastEnd ||
           fault == Fault::MarkerInData || fault == Fault::ForeignSector;
  }

  // Whether `cluster` lies in one of `runs` far enough before its fault that the walk through it
  // was in step there: a walk that crossed into other data just before a fault may have broken
  // for being out of step, where one begun right would not.
  static bool Within(const std::vector<SourceRun>& runs, std::int64_t cluster) {
    return std::any_of(runs.begin(), runs.end(), [cluster](const SourceRun& run) {
      return run.offset < cluster && cluster + kFarBeyondChance < run.offset + run.size;
    });
  }

  // A candidate that reaches the EOI, or decodes further than wrong data does, is likely the
  // piece; one that only runs into the next file's first sector is not yet, nor one that is the
  // rest of `piece` itself, taken up after an earlier break.
  static bool Found(const Try& t, const Followed& piece) {
    if (t.followed.walk.State() == Verdict::Ended) return true;
    return t.followed.stop - t.cluster > kFarBeyondChance && t.followed.stop != piece.stop;
  }

  // Whether the DC values step across the join far more than in the photo before it, as a
  // whole or where it breaks, whichever is busier.
  bool Rough(const Followed& joined, const JpegWalk& before) const {
    const auto mean = [](JpegWalk::DcSteps steps) {
      return steps.count > 0 ? static_cast<double>(steps.sum) / static_cast<double>(steps.count) : 0;
    };
    if (before.Steps().count == 0) return false;
    const double ownStep = std::max(mean(before.Steps()), mean(before.RecentSteps()));
    return joined.joinStep > (judge_ ? kRoughJoinJudged : kRoughJoin) * ownStep;
  }

  // The next candidates from a break: the first free cluster after it, then in turn the clusters
  // just after whole files and just before files' first sectors by distance, every cluster
  // forward from the break, and every cluster backward from the photo's start (pieces out of
  // order), so that neither many files nor much free space on a card of small clusters keeps
  // the nearest clusters of any kind from being tried. The first `wanted` of them.
  std::vector<std::int64_t> Candidates(std::int64_t boundary, int wanted) const {
    const volumes::ClusterGeometry& g = layout_.geometry;
    const auto budget = static_cast<std::size_t>(std::max(wanted, 0));
    std::vector<std::int64_t> order;
    std::unordered_set<std::int64_t> seen;
    const auto add = [&](std::int64_t cluster) {
      if (order.size() < budget && cluster >= 0 && cluster < layout_.size &&
          seen.insert(cluster).second && Free(cluster))
        order.push_back(cluster);
    };
    for (std::int64_t c = g.Next(boundary); c < layout_.size; c += g.size) {
      if (Free(c) && c != boundary) {
        add(c);
        break;
      }
    }
    std::vector<std::int64_t> edges;
    for (const SourceRun& run : layout_.taken) edges.push_back(g.Floor(run.offset + run.size + g.size - 1));
    for (const std::int64_t start : layout_.starts) edges.push_back(g.Floor(start) - g.size);
    std::sort(edges.begin(), edges.end(), [&](std::int64_t a, std::int64_t b) {
      return Distance(a, boundary) < Distance(b, boundary);
    });
    std::int64_t forward = g.Next(boundary);
    std::int64_t backward = g.Floor(start_) - g.size;
    auto edge = edges.begin();
    while (order.size() < budget &&
           (forward < layout_.size || backward >= 0 || edge != edges.end())) {
      if (edge != edges.end()) add(*edge++);
      if (forward < layout_.size) add(std::exchange(forward, forward + g.size));
      if (backward >= 0) add(std::exchange(backward, backward - g.size));
    }
    return order;
  }

  // Forward before backward, nearest first.
  static std::int64_t Distance(std::int64_t cluster, std::int64_t from) {
    return cluster >= from ? cluster - from : std::numeric_limits<std::int64_t>::max() / 2 + from - cluster;
  }

  // The candidate that stands out: among those that reached the EOI, the smoothest join; among
  // those that went on past their first cluster, the one that decoded the most MCUs. Where the
  // joins can be judged on the decoded picture, a candidate whose picture does not go on is out,
  // and among those whose DC values do not tell, a seam half as rough as its rival's stands out.
  std::optional<Try> Best(std::vector<Try>& tries, bool ended, std::int64_t pieceStart) {
    std::vector<Try*> pool;
    for (Try& t : tries)
      if ((t.followed.walk.State() == Verdict::Ended) == ended && (ended || !Inside(t, tries)))
        pool.push_back(&t);
    const auto score = [ended](const Try* t) {
      return ended ? t->followed.joinStep : -static_cast<double>(t->Mcus());
    };
    std::sort(pool.begin(), pool.end(), [&](const Try* a, const Try* b) { return score(a) < score(b); });
    if (judge_) Judge(pool, pieceStart);
    if (pool.empty()) return std::nullopt;
    if (pool.size() > 1 && !StandsOut(*pool[0], *pool[1], ended)) {
      if (!judge_) return std::nullopt;
      const auto smoothest = std::min_element(pool.begin(), pool.end(), [](const Try* a, const Try* b) {
        return a->seam < b->seam;
      });
      std::iter_swap(pool.begin(), smoothest);
      // A seam too faint to tell by tells nothing either way.
      if (pool[0]->seam == 0) return std::nullopt;
      for (auto rival = pool.begin() + 1; rival != pool.end(); ++rival)
        if ((*rival)->seam == 0 || (*rival)->seam < 2 * pool[0]->seam) return std::nullopt;
    }
    return std::move(*pool[0]);
  }

  static bool StandsOut(const Try& best, const Try& rival, bool ended) {
    if (ended) return best.followed.joinStep * kStandsOut <= rival.followed.joinStep;
    return static_cast<double>(best.Mcus()) >= static_cast<double>(rival.Mcus()) * kStandsOut;
  }

  // Leaves in `pool` the most promising candidates whose picture goes on across the join, each
  // with its seam's roughness.
  void Judge(std::vector<Try*>& pool, std::int64_t pieceStart) {
    if (pool.size() > static_cast<std::size_t>(limits_.mostJudged))
      pool.resize(static_cast<std::size_t>(limits_.mostJudged));
    std::erase_if(pool, [&](Try* t) {
      const std::optional<double> seam = JudgeOne(*t, pieceStart);
      if (seam) t->seam = *seam;
      return !seam || *seam > kRoughSeam;
    });
  }

  // The photo so far, this piece to the break and the candidate after it, decoded.
  std::optional<double> JudgeOne(const Try& t, std::int64_t pieceStart) {
    std::vector<SourceRun> runs = pieces_;
    runs.push_back({pieceStart, t.boundary - pieceStart});
    const std::int64_t join = BytesSoFar() + t.boundary - pieceStart;
    runs.push_back({t.cluster, std::min(t.followed.stop - t.cluster, kJudgedBytes)});
    const std::optional<std::vector<std::uint8_t>> photo = ReadRuns(read_, runs);
    if (!photo) return std::nullopt;
    return judge_(*photo, join);
  }

  // Coded data taken up in its middle falls back into step within a few bytes, so a piece also
  // decodes from any of its later clusters, and after an earlier break: of the tries that stop
  // at the same byte, only the earliest cluster after the latest break is a candidate.
  static bool Inside(const Try& t, const std::vector<Try>& tries) {
    return std::any_of(tries.begin(), tries.end(), [&](const Try& other) {
      const bool later = other.cluster < t.cluster && t.cluster < other.followed.stop;
      const bool sooner = other.cluster == t.cluster && other.boundary > t.boundary;
      return (later || sooner) && other.followed.stop == t.followed.stop;
    });
  }

  // The photo's bytes in the pieces found so far.
  std::int64_t BytesSoFar() const {
    std::int64_t bytes = 0;
    for (const SourceRun& piece : pieces_) bytes += piece.size;
    return bytes;
  }

  SourceLayout layout_;
  const ReadAt& read_;
  const JudgeJoin& judge_;
  RebuildLimits limits_;
  std::int64_t start_ = 0;
  std::vector<SourceRun> pieces_;
  int tries_ = 0;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadRuns(const ReadAt& read,
                                                  const std::vector<SourceRun>& runs) {
  std::vector<std::uint8_t> bytes;
  for (const SourceRun& run : runs) {
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(run.size));
    if (!read(run.offset, std::span(bytes).subspan(at))) return std::nullopt;
  }
  return bytes;
}

Rebuilt RebuildPhoto(std::int64_t start, SourceLayout layout, const ReadAt& read,
                     const JudgeJoin& judge, const RebuildLimits& limits) {
  return Search(std::move(layout), read, judge, limits).Run(start);
}

}  // namespace salvorin::recovery::rebuild
