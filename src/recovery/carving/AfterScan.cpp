#include "recovery/carving/AfterScan.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "recovery/carving/RescueFile.h"
#include "recovery/names/FileNamer.h"
#include "recovery/rebuild/BlockCache.h"
#include "recovery/rebuild/ClipRebuild.h"
#include "recovery/rebuild/ClipRepair.h"
#include "recovery/rebuild/CutPhoto.h"
#include "recovery/volumes/ClusterGeometry.h"

namespace salvorin::recovery {
namespace {

// A clip's index is checked a sample start at a time: small blocks, many kept. Its pieces are
// copied in large blocks, each read once.
constexpr std::int64_t kLookBlockBytes = 4096;
constexpr std::size_t kLookBlocksKept = 1024;
constexpr std::int64_t kCopyBlockBytes = 4 << 20;
constexpr std::size_t kCopyBlocksKept = 2;
constexpr std::int64_t kWalkBlockBytes = 64 * 1024;
constexpr std::size_t kWalkBlocksKept = 64;
// The clips tried as the reference of one clip found without its index, and the largest index
// read from one.
constexpr std::size_t kMostReferences = 8;
constexpr std::int64_t kMostReferenceIndex = 64 << 20;

// `read` of the source, as the bytes of a file whose pieces are `runs`, from its first byte.
rebuild::ReadAt ReaderOfRuns(const rebuild::ReadAt& read, std::vector<SourceRun> runs) {
  return [&read, runs = std::move(runs)](std::int64_t offset, std::span<std::uint8_t> into) {
    std::int64_t runStart = 0;
    for (const SourceRun& run : runs) {
      if (into.empty()) return true;
      if (offset < runStart + run.size) {
        const std::int64_t within = std::max<std::int64_t>(offset - runStart, 0);
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(std::ssize(into), run.size - within));
        if (!read(run.offset + within, into.first(count))) return false;
        into = into.subspan(count);
        offset += static_cast<std::int64_t>(count);
      }
      runStart += run.size;
    }
    return into.empty();
  };
}

// "12 repaired.mp4" beside "12.mp4".
std::string RepairedName(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  const std::size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return name + " repaired";
  return name.substr(0, dot) + " repaired" + name.substr(dot);
}

}  // namespace

AfterScan::AfterScan(ScanHost& host, bool wholeFiles, bool originalNames)
    : host_(host), wholeFiles_(wholeFiles) {
  if (originalNames) directories_.emplace();
}

void AfterScan::FileClosed(RescuedFile file, Rebuild heldBack, bool endedCleanly,
                           bool endedByStructure) {
  if (heldBack == Rebuild::CodedData) {
    heldBack_.push_back(std::move(file));
    return;
  }
  if (heldBack == Rebuild::SampleIndex) {
    heldClips_.push_back({std::move(file), endedCleanly, endedByStructure, {}, false});
    return;
  }
  if (wholeFiles_ && endedCleanly) taken_.push_back({file.sourceOffset, file.size});
  Deliver(std::move(file), endedByStructure);
}

Fault AfterScan::RebuildHeldBack(SectorSource& source, std::int64_t size) {
  if (heldBack_.empty() && heldClips_.empty()) return {};
  const volumes::ClusterGeometry geometry = volumes::FindGeometry(source, starts_);
  if (Fault fault = RebuildClips(source, geometry, size)) return fault;
  return RebuildCutPhotos(source, geometry, size);
}

// The clips found whole in one piece first, so that their clusters are not taken for another
// clip's pieces; then those in pieces, each written again from them.
Fault AfterScan::RebuildClips(SectorSource& source, const volumes::ClusterGeometry& geometry,
                              std::int64_t size) {
  rebuild::BlockCache looks(source, kLookBlockBytes, kLookBlocksKept);
  const rebuild::ReadAt lookAt = looks.Reader();
  rebuild::BlockCache copies(source, kCopyBlockBytes, kCopyBlocksKept);
  const rebuild::ReadAt copyAt = copies.Reader();
  const rebuild::DecodesSample decodes = host_.JudgeOfSamples();
  const std::atomic<bool>& cancel = host_.CancelFlag();
  std::vector<HeldClip*> inPieces;
  for (const bool wholeOnes : {true, false}) {
    for (HeldClip& clip : heldClips_) {
      if (cancel.load(std::memory_order_relaxed)) return {};
      host_.ProcessMessages();
      if (!wholeOnes && std::find(inPieces.begin(), inPieces.end(), &clip) == inPieces.end())
        continue;
      RescuedFile& file = clip.file;
      const rebuild::RebuiltClip rebuilt =
          rebuild::RebuildClip(file.sourceOffset, {geometry, size, taken_, starts_}, lookAt, decodes);
      using Outcome = rebuild::RebuiltClip::Outcome;
      if (wholeOnes && rebuilt.outcome != Outcome::Whole) {
        if (rebuilt.outcome != Outcome::NoIndex) inPieces.push_back(&clip);
        else if (clip.endedCleanly) taken_.push_back({file.sourceOffset, file.size});
        clip.cutOff = rebuilt.outcome == Outcome::NoIndex;
        continue;
      }
      if (rebuilt.outcome != Outcome::Whole && rebuilt.outcome != Outcome::Rebuilt) continue;
      if (rebuilt.pieces.size() > 1 || rebuilt.size != file.size) {
        if (Fault fault = ReplaceFileWithRuns(file.name, copyAt, rebuilt.pieces)) return fault;
        file.size = rebuilt.size;
        clip.endedByStructure = true;
      }
      if (rebuilt.pieces.size() > 1) file.pieces = rebuilt.pieces;
      clip.runs = rebuilt.pieces;
      taken_.insert(taken_.end(), rebuilt.pieces.begin(), rebuilt.pieces.end());
    }
  }
  return RepairCutClips(source, geometry, size);
}

// Each clip found without its index is repaired by the index of a clip of the same camera: the
// references are the clips whose own index placed them, the nearest before it on the card first,
// as the one recorded just before it. The repaired clip is written beside the one found.
Fault AfterScan::RepairCutClips(SectorSource& source, const volumes::ClusterGeometry& geometry,
                                std::int64_t size) {
  // The walk of the media data reads on in blocks of its own size and looks back a little.
  rebuild::BlockCache walks(source, kWalkBlockBytes, kWalkBlocksKept);
  const rebuild::ReadAt read = walks.Reader();
  rebuild::BlockCache copies(source, kCopyBlockBytes, kCopyBlocksKept);
  const rebuild::ReadAt copyAt = copies.Reader();
  std::vector<const HeldClip*> indexed;
  for (const HeldClip& clip : heldClips_)
    if (!clip.runs.empty()) indexed.push_back(&clip);
  std::vector<HeldClip> repaired;
  for (HeldClip& clip : heldClips_) {
    if (!clip.cutOff) continue;
    if (host_.CancelFlag().load(std::memory_order_relaxed)) return {};
    host_.ProcessMessages();
    const std::vector<rebuild::ReferenceClip> references =
        ReferencesFor(clip.file.sourceOffset, indexed, read);
    const std::optional<rebuild::RepairedClip> repair =
        rebuild::RepairClip(clip.file.sourceOffset, {geometry, size, taken_, starts_}, read,
                            references, host_.JudgeOfSamples(), host_.SplitterOfAudio());
    if (!repair) {
      clip.file.indexMissing = true;
      continue;
    }
    RescuedFile file = clip.file;
    file.name = RepairedName(clip.file.name);
    file.size = repair->Size();
    file.indexFrom = references[repair->reference].name;
    file.indexBytes = static_cast<std::int64_t>(repair->moov.size());
    if (Fault fault = WriteFileOfParts(file.name, copyAt,
                                       {{repair->head, {}}, {{}, repair->media}, {repair->moov, {}}}))
      return fault;
    repaired.push_back({std::move(file), true, true, {}, false});
  }
  for (HeldClip& clip : repaired) heldClips_.push_back(std::move(clip));
  return {};
}

// The clips that may lend their index, the nearest before `start` first, then those after it.
std::vector<rebuild::ReferenceClip> AfterScan::ReferencesFor(
    std::int64_t start, std::vector<const HeldClip*> indexed, const rebuild::ReadAt& read) const {
  std::sort(indexed.begin(), indexed.end(), [start](const HeldClip* a, const HeldClip* b) {
    const bool aBefore = a->file.sourceOffset < start;
    const bool bBefore = b->file.sourceOffset < start;
    if (aBefore != bBefore) return aBefore;
    return aBefore ? a->file.sourceOffset > b->file.sourceOffset
                   : a->file.sourceOffset < b->file.sourceOffset;
  });
  std::vector<rebuild::ReferenceClip> references;
  for (const HeldClip* clip : indexed) {
    const rebuild::ReadAt inFile = ReaderOfRuns(read, clip->runs);
    std::optional<std::vector<std::uint8_t>> moov =
        rebuild::ReadMoovOf(inFile, clip->file.size, kMostReferenceIndex);
    if (!moov) continue;
    Result<formats::SampleIndex> index = formats::ReadSampleIndex(*moov, 0);
    if (index.Failed()) continue;
    references.push_back({clip->file.name, std::move(*moov), std::move(index.Value())});
    if (references.size() == kMostReferences) break;
  }
  return references;
}

Fault AfterScan::RebuildCutPhotos(SectorSource& source, const volumes::ClusterGeometry& geometry,
                                  std::int64_t size) {
  if (heldBack_.empty()) return {};
  const rebuild::SourceLayout layout{geometry, size, taken_, starts_};
  const rebuild::DecodesWhole decodes = [this](std::span<const std::uint8_t> photo,
                                               std::span<const std::int64_t> joins) {
    return host_.PhotoDecodes(photo, joins);
  };
  const rebuild::JudgeJoin judge = host_.JudgeOfJoins();
  const std::atomic<bool>& cancel = host_.CancelFlag();
  for (RescuedFile& file : heldBack_) {
    if (cancel.load(std::memory_order_relaxed)) return {};
    host_.ProcessMessages();
    const auto photo = rebuild::RebuildCutPhoto(file.sourceOffset, layout, source, decodes, judge);
    if (!photo) continue;
    if (Fault fault = ReplaceFileWith(file.name, photo->bytes)) return fault;
    file.size = static_cast<std::int64_t>(photo->bytes.size());
    file.pieces = photo->pieces;
  }
  return {};
}

void AfterScan::HandOver() {
  for (HeldClip& clip : std::exchange(heldClips_, {}))
    Deliver(std::move(clip.file), clip.endedByStructure);
  for (RescuedFile& file : std::exchange(heldBack_, {})) Deliver(std::move(file), false);
  if (!directories_) return;
  names::FileNamer namer(directories_->Finish(), wholeFiles_);
  directories_.reset();
  for (ClosedFile& closed : closed_) {
    namer.Name(closed.file, closed.endedByStructure);
    host_.FileClosed(closed.file);
  }
  closed_.clear();
  namingFaults_ = names::NamingSummary(namer.Faults());
}

// With original names the host hears of a file once it has its name.
void AfterScan::Deliver(RescuedFile file, bool endedByStructure) {
  if (directories_) {
    closed_.push_back({std::move(file), endedByStructure});
    return;
  }
  host_.FileClosed(file);
}

}  // namespace salvorin::recovery
