#include "recovery/carving/AfterScan.h"

#include <atomic>
#include <utility>

#include "recovery/carving/RescueFile.h"
#include "recovery/names/FileNamer.h"
#include "recovery/rebuild/CutPhoto.h"
#include "recovery/volumes/ClusterGeometry.h"

namespace salvorin::recovery {

AfterScan::AfterScan(ScanHost& host, bool wholeFiles, bool originalNames)
    : host_(host), wholeFiles_(wholeFiles) {
  if (originalNames) directories_.emplace();
}

void AfterScan::FileClosed(RescuedFile file, bool cutPhoto, bool endedCleanly,
                           bool endedByStructure) {
  if (cutPhoto) {
    heldBack_.push_back(std::move(file));
    return;
  }
  if (wholeFiles_ && endedCleanly) taken_.push_back({file.sourceOffset, file.size});
  Deliver(std::move(file), endedByStructure);
}

Fault AfterScan::RebuildCutPhotos(SectorSource& source, std::int64_t size) {
  if (heldBack_.empty()) return {};
  const rebuild::SourceLayout layout{volumes::FindGeometry(source, starts_), size, taken_, starts_};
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
