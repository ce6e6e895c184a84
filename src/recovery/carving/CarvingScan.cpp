#include "recovery/carving/CarvingScan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "recovery/carving/AfterScan.h"
#include "recovery/carving/RescueFile.h"
#include "recovery/operation/OperationSteps.h"
#include "recovery/reading/ChunkReader.h"
#include "recovery/reading/DriveSources.h"
#include "recovery/kinds/FileEnds.h"
#include "recovery/text/Messages.h"
#include "recovery/text/NumberFormat.h"
#include "recovery/support/ScopeExit.h"
#include "recovery/kinds/Signatures.h"
#include "recovery/volumes/DirectoryReader.h"
#include "recovery/kinds/Custom.h"
#include "recovery/kinds/KindMatcher.h"
#include "recovery/kinds/KindTable.h"
#include "recovery/names/FileNamer.h"
#include "recovery/volumes/ClusterGeometry.h"
#include "recovery/rebuild/CutPhoto.h"
#include "recovery/rebuild/JpegWalk.h"
#include "recovery/RescueSettings.h"

namespace salvorin::recovery {
namespace {

using Status = ScanOutcome::Status;

// Sectors are read a chunk at a time and examined in memory; one system call per sector would
// make the scan of a cached image a hundred times slower.
constexpr std::size_t kChunkSize = 1 << 20;
// Files whose structure goes on past a hit are written beside the files that start inside them;
// past this many at once, the oldest is closed where it stands.
constexpr std::size_t kMostFilesBeside = 16;

// A failure that ends the run, worded for the user.
struct ScanFailure {
  std::string message;
};

// Raised where a unit's fault ends the run, and caught at the run's top.
void Must(Fault fault) {
  if (fault) throw ScanFailure{fault.Text()};
}

class CarvingScan {
 public:
  explicit CarvingScan(ScanHost& host) : host_(host) {}

  ScanOutcome Run();

 private:
  std::string SourceName(TReadDATA kind);
  bool OpenTestFile();
  void StartTracking();
  Fault ChooseKinds();
  Status Loop();
  Status AfterRead(const ReadResult& read);
  void SaveMap(BlockStatus currentStatus);
  std::string SaveMapIfDue();
  void HandleSector(std::size_t offset, std::int64_t present);
  KindMatcher::Hit Identify(const std::uint8_t* sector, std::size_t offset);
  void StartFile(const KindMatcher::Hit& hit, const std::uint8_t* sector, std::int64_t present,
                 std::span<const std::uint8_t> following);
  void SetBeside(RescueFile& file, const std::uint8_t* sector, std::int64_t present,
                 std::span<const std::uint8_t> following);
  void CountStarted(const Kind& kind);
  std::int32_t Budget(const Kind& kind);
  void Take(RescueFile& file, const std::uint8_t* sector, std::int64_t present,
            std::span<const std::uint8_t> following, bool countsAgainstBudget);
  void FlushAll();
  void Refresh();
  void Close(RescueFile& file);
  void CloseAll();
  void End();
  ScanOutcome Report(Status status, const std::string& message);

  ScanHost& host_;
  std::optional<kinds::CustomKind> custom_;
  std::optional<KindMatcher> matcher_;
  std::unique_ptr<SectorSource> source_;
  std::optional<RescueMap> map_;
  std::optional<TrackedSource> tracked_;
  std::optional<ChunkReader> reader_;
  const ChunkReader::Chunk* chunk_ = nullptr;
  std::optional<MapFile> mapFile_;
  UnreadableSectors unreadable_;  // as far as the scan has gone
  UnreadableCount unreadableCount_;
  std::int64_t size_ = 0;
  std::int64_t bytesRead_ = 0;
  bool wholeFiles_ = false;
  // The test file "0", then the current rescue file.
  RescueFile file_;
  // In whole-files mode, files whose structure goes on past a hit: they take every sector, the
  // hit's included, while the files that start inside them are written beside them.
  std::vector<RescueFile> beside_;
  std::uint8_t refreshCounter_ = 0;
  std::int32_t counter_ = 0;
  std::optional<AfterScan> afterScan_;
  ScanOutcome outcome_;
};

ScanOutcome CarvingScan::Run() {
  if (host_.IsWork()) return outcome_;
  host_.ClearCancel();
  host_.ShowPercent(0);
  if (const Fault fault = ChooseKinds()) return Report(Status::Failed, fault.Text());
  wholeFiles_ = host_.WholeFiles();
  afterScan_.emplace(host_, wholeFiles_, host_.OriginalNames());
  host_.ShowFilesStarted(0);
  const TReadDATA kind = host_.SourceKind();
  const std::string name = SourceName(kind);
  if (IsOnSourceDrive(kind, name, host_.OutputFolder()))
    return Report(Status::Failed, messages::kOutputOnSourceDrive);
  if (!OpenTestFile()) return Report(Status::Failed, messages::kErrorCreateTestFile + file_.name);

  OpenedSource opened =
      name.empty() ? OpenedSource(Fault(messages::kErrorInitSource)) : OpenSource(kind, name);
  if (opened.Failed()) {
    CloseQuietly(file_);
    return Report(Status::Failed, opened.Why().Text());
  }
  source_ = std::move(opened.Value());
  size_ = source_->Size();
  host_.ShowSourceSize(size_);

  host_.SetAnimation(true);
  host_.SetWork(true, OperationHost::kRescuePage);
  Status status;
  std::string failure;
  {
    ScopeExit endBlock([this] { End(); });
    try {
      StartTracking();
      status = Loop();
      reader_.reset();
      CloseAll();
      if (status == Status::Finished) Must(afterScan_->RebuildHeldBack(*tracked_, size_));
      afterScan_->HandOver();
      SaveMap(status == Status::Finished ? BlockStatus::Finished : BlockStatus::NonTried);
    } catch (const ScanFailure& e) {
      status = Status::Failed;
      failure = e.message;
      // The directories are fed on the reader's thread: it ends first.
      reader_.reset();
      afterScan_->HandOver();
      // The failure that stopped the run is the one reported; the map is kept if it can be.
      if (mapFile_) static_cast<void>(mapFile_->Save(*map_, tracked_->Position(), BlockStatus::NonTried));
    }
    if (status == Status::Finished) host_.ShowPercent(100);
  }
  return Report(status, failure);
}

// The kinds asked for, then the custom signature; why they cannot be looked for, if they cannot.
Fault CarvingScan::ChooseKinds() {
  KindChoice choice = recovery::ChooseKinds(host_.Kinds());
  if (choice.Failed()) return choice.Why();
  kinds::KindList kinds = std::move(choice.Value());
  if (host_.CustomOn()) {
    const std::string hex = host_.CustomHex();
    const std::string extension = host_.CustomExt();
    // A signature cut short or never matching would rescue other files than asked for, unsaid.
    for (const std::string& fault : {HexSignatureFault(hex), CustomExtensionFault(extension)})
      if (!fault.empty()) return Fault(fault);
    custom_.emplace(ParseHexSignature(hex), extension);
    kinds.push_back(&*custom_);
  }
  if (kinds.empty()) return Fault(messages::kNothingToLookFor);
  matcher_.emplace(std::move(kinds));
  return {};
}

void CarvingScan::StartTracking() {
  map_.emplace(std::max<std::int64_t>(size_, 0));
  tracked_.emplace(*source_, host_.SkipUnreadable(), *map_);
  if (const std::string mapName = host_.MapFileName(); !mapName.empty()) {
    mapFile_.emplace(mapName);
    SaveMap(BlockStatus::NonTried);
  }
}

void CarvingScan::SaveMap(BlockStatus currentStatus) {
  if (!mapFile_) return;
  if (const Fault fault = mapFile_->Save(*map_, tracked_->Position(), currentStatus))
    throw ScanFailure{fault.Text()};
}

// On the reader's thread, between its reads.
std::string CarvingScan::SaveMapIfDue() {
  return mapFile_ ? mapFile_->SaveIfDue(*map_, tracked_->Position()).Text() : std::string();
}

// The image file only when it is there; a drive by the host's line.
std::string CarvingScan::SourceName(TReadDATA kind) {
  if (kind != TReadDATA::rdFile) return ChosenDriveName(host_);
  const std::string file = host_.ImageFileName();
  const bool there = !file.empty() && platform::Current().GetFileAttributes(file) != platform::attr::kInvalid;
  return there ? file : std::string();
}

bool CarvingScan::OpenTestFile() {
  return !CreateRescueFile(file_, host_.OutputFolder() + platform::kPathDelimiter + "0");
}

Status CarvingScan::Loop() {
  ChunkReader::Read feedDirectories;
  if (volumes::DirectoryReader* directories = afterScan_->Directories())
    feedDirectories = [directories, offset = std::int64_t{0}](
                          std::span<const std::uint8_t> bytes) mutable {
      directories->Feed(offset, bytes);
      offset += static_cast<std::int64_t>(bytes.size());
    };
  reader_.emplace(*tracked_, [this] { return SaveMapIfDue(); }, kChunkSize, kLookahead,
                  std::move(feedDirectories));
  const std::atomic<bool>& cancel = host_.CancelFlag();
  while (!cancel.load(std::memory_order_relaxed)) {
    chunk_ = &reader_->Next();
    unreadable_ = chunk_->unreadable;
    const ReadResult& read = chunk_->read;
    for (std::int64_t offset = 0; offset < read.bytes; offset += kSectorSize) {
      if (cancel.load(std::memory_order_relaxed)) {
        FlushAll();
        return Status::Cancelled;
      }
      if (reader_->Awaits(static_cast<std::size_t>(offset + kSectorSize))) {
        // What was examined is written before the wait, which a stalling source may make long.
        FlushAll();
        reader_->TakeNextHead();
        if (cancel.load(std::memory_order_relaxed)) return Status::Cancelled;
      }
      HandleSector(static_cast<std::size_t>(offset), std::min(kSectorSize, read.bytes - offset));
    }
    // The files' pending bytes live in the chunk, which the reader takes back at the next one.
    FlushAll();
    unreadableCount_.Show(host_, unreadable_.count);
    if (chunk_->last) return AfterRead(read);
    if (!chunk_->afterReadFault.empty()) throw ScanFailure{chunk_->afterReadFault};
  }
  return Status::Cancelled;
}

// Reading stopped. Short of the size the source reports, that is a fault of the source, not its
// end; a source that reports no size ends wherever reading stops.
Status CarvingScan::AfterRead(const ReadResult& read) {
  if (read.gone) throw ScanFailure{messages::kDriveGone};
  const bool sizeUnknownOrReached = size_ < 0 || bytesRead_ >= size_;
  if (sizeUnknownOrReached) return Status::Finished;
  throw ScanFailure{messages::ErrorReadSourceAtSector(
      bytesRead_ / kSectorSize, read.failed ? read.reason : messages::EndedBeforeItsSize(size_))};
}

// Kept small: it runs for every sector of the source.
void CarvingScan::HandleSector(std::size_t offset, std::int64_t present) {
  bytesRead_ += present;
  const std::uint8_t* sector = chunk_->data + offset;
  const KindMatcher::Hit hit =
      matcher_->CouldStart(sector) ? Identify(sector, offset) : KindMatcher::Hit{};
  if (!beside_.empty() || hit.kind != nullptr || file_.writing) {
    const std::span<const std::uint8_t> following =
        reader_->Following(offset + static_cast<std::size_t>(present));
    for (RescueFile& file : beside_) Take(file, sector, present, following, true);
    std::erase_if(beside_, [](const RescueFile& file) { return !file.writing; });
    if (hit.kind != nullptr) {
      StartFile(hit, sector, present, following);
    } else if (file_.writing) {
      Take(file_, sector, present, following, true);
    }
  }
  Refresh();
}

// The kind the sector begins, unless it is the next sector of the file being written.
KindMatcher::Hit CarvingScan::Identify(const std::uint8_t* sector, std::size_t offset) {
  const KindMatcher::Hit hit = matcher_->Match(sector, reader_->Following(offset + kSectorSize));
  if (hit.kind != nullptr && file_.writing && file_.endFinder && file_.endFinder->Continues(sector))
    return {};
  return hit;
}

void CarvingScan::StartFile(const KindMatcher::Hit& hit, const std::uint8_t* sector,
                            std::int64_t present, std::span<const std::uint8_t> following) {
  if (wholeFiles_ && file_.writing && file_.endFinder && file_.endFinder->KnowsEnd()) {
    SetBeside(file_, sector, present, following);
  } else {
    Close(file_);
  }
  const Kind& kind = *hit.kind;
  ++counter_;
  CountStarted(kind);
  const std::string_view extension = custom_ && &kind == &*custom_ ? kind.Extensions() : hit.extension;
  std::string name = host_.OutputFolder() + platform::kPathDelimiter + std::to_string(counter_) +
                     std::string(extension);
  file_.budget = Budget(kind) * kSectorsPerBudgetUnit;
  host_.ShowFilesStarted(counter_);
  host_.ProcessMessages();
  Must(CreateRescueFile(file_, std::move(name)));
  file_.kind = &kind;
  file_.sourceOffset = bytesRead_ - present;
  file_.size = 0;
  // In the default mode the structure is followed only to tell a stream's repeated header from
  // a new file's first sector.
  file_.endFinder = kind.MakeEndFinder(size_ >= 0 ? size_ - file_.sourceOffset : -1);
  file_.runsPastBudget = wholeFiles_ && file_.endFinder && kind.RunsPastBudget();
  file_.endedCleanly = false;
  file_.endedByStructure = false;
  file_.walk.reset();
  if (wholeFiles_) {
    afterScan_->FileStarted(file_.sourceOffset);
    if (kind.RebuiltBy() == Rebuild::CodedData) file_.walk = std::make_unique<rebuild::JpegWalk>();
  }
  file_.writing = true;
  Take(file_, sector, present, following, false);
}

// The file being written goes on beside the one that starts inside it, the hit's sector included.
void CarvingScan::SetBeside(RescueFile& file, const std::uint8_t* sector, std::int64_t present,
                            std::span<const std::uint8_t> following) {
  if (beside_.size() == kMostFilesBeside) {
    Close(beside_.front());
    beside_.erase(beside_.begin());
  }
  beside_.push_back(std::exchange(file, RescueFile{}));
  Take(beside_.back(), sector, present, following, true);
  if (!beside_.back().writing) beside_.pop_back();
}

void CarvingScan::CountStarted(const Kind& kind) { ++outcome_.filesStarted[std::string(kind.Name())]; }

// Photos and RAW files take the JPEG budget, clips the AVI budget, everything else the custom one.
std::int32_t CarvingScan::Budget(const Kind& kind) {
  switch (kind.Class()) {
    case FileClass::Photo:
    case FileClass::Raw: return host_.JpegBudget();
    case FileClass::Clip: return host_.AviBudget();
    default: return host_.CustomBudget();
  }
}

// The sector's bytes that belong to the file. A file stops taking sectors at its end, when whole
// files are asked for and its structure tells it, or when its budget runs out.
void CarvingScan::Take(RescueFile& file, const std::uint8_t* sector, std::int64_t present,
                       std::span<const std::uint8_t> following, bool countsAgainstBudget) {
  if (file.endFinder) {
    if (file.walk) file.walk->Feed({sector, static_cast<std::size_t>(present)});
    const FileEndFinder::Step step =
        file.endFinder->Feed({sector, static_cast<std::size_t>(present)}, following);
    if (step.verdict != FileEndFinder::Verdict::Going) {
      file.endFinder.reset();
      file.runsPastBudget = false;
    }
    if (wholeFiles_ && step.verdict == FileEndFinder::Verdict::Ended) {
      using WalkVerdict = rebuild::JpegWalk::Verdict;
      file.endedCleanly = !file.walk || file.walk->State() == WalkVerdict::Ended ||
                          file.walk->State() == WalkVerdict::Unsupported;
      file.endedByStructure = true;
      Must(Append(file, sector, static_cast<std::int64_t>(step.used)));
      Close(file);
      return;
    }
  }
  Must(Append(file, sector, present));
  if (countsAgainstBudget && --file.budget < 1 && !file.runsPastBudget) Close(file);
}

void CarvingScan::FlushAll() {
  for (RescueFile& file : beside_) Must(Flush(file));
  Must(Flush(file_));
}

// The display and the pump run after the 2nd, 258th, 514th ... sector.
void CarvingScan::Refresh() {
  if (refreshCounter_ == 1) {
    host_.ShowPercent(CalcPercent(bytesRead_, size_));
    host_.ShowBytesDone(bytesRead_);
    host_.ProcessMessages();
  }
  ++refreshCounter_;
}

// Writes what waits, closes the file and hands it to the passes after the scan.
void CarvingScan::Close(RescueFile& file) {
  const bool wasOpen = file.open;
  Must(CloseRescueFile(file));
  if (!wasOpen || file.kind == nullptr) return;
  Rebuild heldBack = Rebuild::None;
  if (wholeFiles_ && file.walk && !file.endedCleanly) heldBack = Rebuild::CodedData;
  if (wholeFiles_ && file.kind->RebuiltBy() == Rebuild::SampleIndex) heldBack = Rebuild::SampleIndex;
  afterScan_->FileClosed({file.name, std::string(file.kind->Name()), file.kind->Class(),
                          file.sourceOffset, file.size, {}, {}, {}},
                         heldBack, file.endedCleanly, file.endedByStructure);
}

void CarvingScan::CloseAll() {
  for (RescueFile& file : beside_) Close(file);
  beside_.clear();
  Close(file_);
}

void CarvingScan::End() {
  host_.SetAnimation(false);
  reader_.reset();
  for (RescueFile& file : beside_) CloseQuietly(file);
  CloseQuietly(file_);
  outcome_.unreadable = unreadable_;
  tracked_.reset();
  source_.reset();
  host_.SetWork(false, OperationHost::kRescuePage);
}

// The outcome's words, followed by the count of unreadable sectors read as zeros and the names'
// faults, if any.
ScanOutcome CarvingScan::Report(Status status, const std::string& message) {
  outcome_.status = status;
  outcome_.bytesRead = bytesRead_;
  std::string summary = UnreadableSummary(outcome_.unreadable);
  if (afterScan_ && !afterScan_->NamingFaults().empty()) {
    if (!summary.empty()) summary += '\n';
    summary += afterScan_->NamingFaults();
  }
  outcome_.message = TellOutcome(host_, status, messages::kFinishRescue, messages::kCancelRescue,
                                 message, summary);
  return outcome_;
}

}  // namespace

ScanOutcome RunCarvingScan(ScanHost& host) { return CarvingScan(host).Run(); }

}  // namespace salvorin::recovery
