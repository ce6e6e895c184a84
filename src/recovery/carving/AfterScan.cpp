#include "recovery/carving/AfterScan.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "recovery/carving/RescueFile.h"
#include "recovery/names/FileNamer.h"
#include "recovery/rebuild/BlockCache.h"
#include "recovery/rebuild/ClipRebuild.h"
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
    heldClips_.push_back({std::move(file), endedCleanly, endedByStructure});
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
  const rebuild::ReadAt lookAt = [&looks](std::int64_t offset, std::span<std::uint8_t> into) {
    return looks.Read(offset, into);
  };
  rebuild::BlockCache copies(source, kCopyBlockBytes, kCopyBlocksKept);
  const rebuild::ReadAt copyAt = [&copies](std::int64_t offset, std::span<std::uint8_t> into) {
    return copies.Read(offset, into);
  };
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
        continue;
      }
      if (rebuilt.outcome != Outcome::Whole && rebuilt.outcome != Outcome::Rebuilt) continue;
      if (rebuilt.pieces.size() > 1 || rebuilt.size != file.size) {
        if (Fault fault = ReplaceFileWithRuns(file.name, copyAt, rebuilt.pieces)) return fault;
        file.size = rebuilt.size;
        clip.endedByStructure = true;
      }
      if (rebuilt.pieces.size() > 1) file.pieces = rebuilt.pieces;
      taken_.insert(taken_.end(), rebuilt.pieces.begin(), rebuilt.pieces.end());
    }
  }
  return {};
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
