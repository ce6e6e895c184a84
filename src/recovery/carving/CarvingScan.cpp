#include "recovery/carving/CarvingScan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "files/lZKRFiles.h"
#include "platform/Platform.h"
#include "platform/Streams.h"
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

using files::ZKRFiles;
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

bool FileExists(const std::string& name) {
  return !name.empty() && platform::Current().GetFileAttributes(name) != platform::attr::kInvalid;
}

std::string OpenErrorText() {
  const std::uint32_t code = ZKRFiles::LastOpenError();
  return platform::Current().ErrorText(code);
}

// A file being rescued.
struct RescueFile {
  files::FileRecord record;
  std::string name;
  const Kind* kind = nullptr;  // null for the test file
  bool open = false;
  bool writing = false;
  std::int32_t budget = 0;
  bool runsPastBudget = false;
  std::int64_t sourceOffset = 0;
  std::int64_t size = 0;
  // In whole-files mode, while the file's structure can be followed.
  std::unique_ptr<FileEndFinder> endFinder;
  // In whole-files mode, a photo's strict walk beside its end finder: a photo whose data broke
  // before the EOI the end finder met was cut, and is rebuilt after the scan.
  std::unique_ptr<rebuild::JpegWalk> walk;
  bool endedCleanly = false;
  // In whole-files mode, its structure said where it ends.
  bool endedByStructure = false;
  // The run of bytes waiting to be written, all in the chunk buffer.
  const std::uint8_t* pending = nullptr;
  std::int64_t pendingBytes = 0;
};

class CarvingScan {
 public:
  explicit CarvingScan(ScanHost& host) : host_(host) {}

  ScanOutcome Run();

 private:
  std::string SourceName(TReadDATA kind);
  bool OpenTestFile();
  void StartTracking();
  std::string ChooseKinds();
  Status Loop();
  Status AfterRead(const ReadResult& read);
  void ShowUnreadable();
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
  void Append(RescueFile& file, const std::uint8_t* bytes, std::int64_t count);
  void Flush(RescueFile& file);
  void FlushAll();
  void Refresh();
  void Close(RescueFile& file);
  void CloseAll();
  void CloseQuietly(RescueFile& file);
  void End();
  bool IsCutPhoto(const RescueFile& file) const;
  void RebuildCutPhotos();
  void Rewrite(RescuedFile& file, const rebuild::RebuiltPhoto& photo);
  void HandOverHeldBack();
  void Deliver(const RescuedFile& file, bool endedByStructure);
  void NameFiles();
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
  std::int64_t unreadableShown_ = 0;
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
  // In whole-files mode: every file's first sector, the bytes of the files that ended cleanly,
  // and the photos that did not, told to the host once the pass after the scan is over.
  std::vector<std::int64_t> starts_;
  std::vector<SourceRun> taken_;
  std::vector<RescuedFile> heldBack_;
  // With original names: the card's directories, fed the scan's own bytes on the reader's thread,
  // and the files closed so far, told to the host once they are named after the scan.
  std::optional<volumes::DirectoryReader> directories_;
  struct ClosedFile {
    RescuedFile file;
    bool endedByStructure;
  };
  std::vector<ClosedFile> closed_;
  std::string namingFaults_;
  ScanOutcome outcome_;
};

ScanOutcome CarvingScan::Run() {
  if (host_.IsWork()) return outcome_;
  host_.ClearCancel();
  host_.ShowPercent(0);
  if (const std::string fault = ChooseKinds(); !fault.empty()) return Report(Status::Failed, fault);
  wholeFiles_ = host_.WholeFiles();
  if (host_.OriginalNames()) directories_.emplace();
  host_.ShowFilesStarted(0);
  const TReadDATA kind = host_.SourceKind();
  const std::string name = SourceName(kind);
  if (IsOnSourceDrive(kind, name, host_.OutputFolder()))
    return Report(Status::Failed, messages::kOutputOnSourceDrive);
  if (!OpenTestFile()) return Report(Status::Failed, messages::kErrorCreateTestFile + file_.name);

  OpenedSource opened;
  if (!name.empty()) opened = OpenSource(kind, name);
  if (!opened.source) {
    CloseQuietly(file_);
    return Report(Status::Failed, name.empty() ? messages::kErrorInitSource : opened.error);
  }
  source_ = std::move(opened.source);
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
      if (status == Status::Finished) RebuildCutPhotos();
      HandOverHeldBack();
      NameFiles();
      SaveMap(status == Status::Finished ? BlockStatus::Finished : BlockStatus::NonTried);
    } catch (const ScanFailure& e) {
      status = Status::Failed;
      failure = e.message;
      // The directories are fed on the reader's thread: it ends first.
      reader_.reset();
      HandOverHeldBack();
      NameFiles();
      // The failure that stopped the run is the one reported; the map is kept if it can be.
      if (mapFile_) static_cast<void>(mapFile_->Save(*map_, tracked_->Position(), BlockStatus::NonTried));
    }
    if (status == Status::Finished) host_.ShowPercent(100);
  }
  return Report(status, failure);
}

// The kinds asked for, then the custom signature; why they cannot be looked for, if they cannot.
std::string CarvingScan::ChooseKinds() {
  KindChoice choice = recovery::ChooseKinds(host_.Kinds());
  if (!choice.fault.empty()) return choice.fault;
  if (host_.CustomOn()) {
    const std::string hex = host_.CustomHex();
    const std::string extension = host_.CustomExt();
    // A signature cut short or never matching would rescue other files than asked for, unsaid.
    for (const std::string& fault : {HexSignatureFault(hex), CustomExtensionFault(extension)})
      if (!fault.empty()) return fault;
    custom_.emplace(ParseHexSignature(hex), extension);
    choice.kinds.push_back(&*custom_);
  }
  if (choice.kinds.empty()) return messages::kNothingToLookFor;
  matcher_.emplace(std::move(choice.kinds));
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

void CarvingScan::ShowUnreadable() {
  const std::int64_t count = unreadable_.count;
  if (count == unreadableShown_) return;
  unreadableShown_ = count;
  host_.ShowUnreadable(count);
}

std::string CarvingScan::SourceName(TReadDATA kind) {
  switch (kind) {
    case TReadDATA::rdHardDisk: return DriveNameOfLine(host_.PhysDriveText());
    case TReadDATA::rdLogicDisk: return DriveNameOfLine(host_.LogicalDriveText());
    case TReadDATA::rdFile: {
      const std::string file = host_.ImageFileName();
      return FileExists(file) ? file : std::string();
    }
  }
  return {};
}

bool CarvingScan::OpenTestFile() {
  file_.name = host_.OutputFolder() + platform::kPathDelimiter + "0";
  file_.open = ZKRFiles::FCreate(file_.record, file_.name);
  return file_.open;
}

Status CarvingScan::Loop() {
  ChunkReader::Read feedDirectories;
  if (directories_)
    feedDirectories = [this, offset = std::int64_t{0}](
                          std::span<const std::uint8_t> bytes) mutable {
      directories_->Feed(offset, bytes);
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
    ShowUnreadable();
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
  file_.name = host_.OutputFolder() + platform::kPathDelimiter + std::to_string(counter_) +
               std::string(extension);
  file_.budget = Budget(kind) * kSectorsPerBudgetUnit;
  host_.ShowFilesStarted(counter_);
  host_.ProcessMessages();
  if (!ZKRFiles::FCreate(file_.record, file_.name))
    throw ScanFailure{messages::ErrorCreateRescueFile(file_.name, OpenErrorText())};
  file_.open = true;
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
    starts_.push_back(file_.sourceOffset);
    if (kind.Rebuildable()) file_.walk = std::make_unique<rebuild::JpegWalk>();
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
      Append(file, sector, static_cast<std::int64_t>(step.used));
      Close(file);
      return;
    }
  }
  Append(file, sector, present);
  if (countsAgainstBudget && --file.budget < 1 && !file.runsPastBudget) Close(file);
}

// Consecutive sectors of one file are written in one call.
void CarvingScan::Append(RescueFile& file, const std::uint8_t* bytes, std::int64_t count) {
  if (file.pendingBytes > 0 && file.pending + file.pendingBytes == bytes) {
    file.pendingBytes += count;
    return;
  }
  Flush(file);
  file.pending = bytes;
  file.pendingBytes = count;
}

void CarvingScan::Flush(RescueFile& file) {
  if (file.pendingBytes == 0) return;
  const auto count = static_cast<std::int32_t>(file.pendingBytes);
  file.pendingBytes = 0;
  std::int32_t written;
  try {
    written = ZKRFiles::fBlockWriteW(file.record, file.pending, count);
  } catch (const files::EInOutError& e) {
    throw ScanFailure{messages::ErrorWriteRescueFile(file.name, e.what())};
  }
  file.size += written;
  if (written < count)
    throw ScanFailure{messages::ErrorWriteRescueFile(
        file.name, "only " + std::to_string(written) + " of " + std::to_string(count) +
                       " bytes could be written, the disk is full")};
}

void CarvingScan::FlushAll() {
  for (RescueFile& file : beside_) Flush(file);
  Flush(file_);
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

// Writes what waits, closes the file and tells the host of it.
void CarvingScan::Close(RescueFile& file) {
  file.writing = false;
  if (!file.open) return;
  Flush(file);
  file.open = false;
  try {
    ZKRFiles::FClose(file.record);
  } catch (const files::EInOutError& e) {
    throw ScanFailure{messages::ErrorCloseFile(file.name, e.what())};
  }
  if (file.kind == nullptr) return;
  // A system that lets an open file be removed (its folder deleted under the run) took the
  // writes into it without a word; they are lost all the same.
  if (!FileExists(file.name))
    throw ScanFailure{messages::ErrorCloseFile(file.name, "it was removed while it was written")};
  RescuedFile closed{file.name, std::string(file.kind->Name()), file.kind->Class(),
                     file.sourceOffset, file.size, {}, {}, {}};
  if (IsCutPhoto(file)) {
    heldBack_.push_back(std::move(closed));
    return;
  }
  if (wholeFiles_ && file.endedCleanly) taken_.push_back({file.sourceOffset, file.size});
  Deliver(closed, file.endedByStructure);
}

// With original names the host hears of a file once it has its name.
void CarvingScan::Deliver(const RescuedFile& file, bool endedByStructure) {
  if (directories_) {
    closed_.push_back({file, endedByStructure});
    return;
  }
  host_.FileClosed(file);
}

// Whether the run finished, was cancelled or failed: what the directories read so far tell is
// given to the files rescued so far.
void CarvingScan::NameFiles() {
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

bool CarvingScan::IsCutPhoto(const RescueFile& file) const {
  return wholeFiles_ && file.walk && !file.endedCleanly;
}

// Each photo the scan cut is read again from the clusters no whole file took; one that decodes
// whole from its pieces replaces the cut one under the same number.
void CarvingScan::RebuildCutPhotos() {
  if (heldBack_.empty()) return;
  rebuild::SourceLayout layout{volumes::FindGeometry(*tracked_, starts_), size_, taken_, starts_};
  const rebuild::DecodesWhole decodes = [this](std::span<const std::uint8_t> photo,
                                               std::span<const std::int64_t> joins) {
    return host_.PhotoDecodes(photo, joins);
  };
  const rebuild::JudgeJoin judge = host_.JudgeOfJoins();
  const std::atomic<bool>& cancel = host_.CancelFlag();
  for (RescuedFile& file : heldBack_) {
    if (cancel.load(std::memory_order_relaxed)) return;
    host_.ProcessMessages();
    if (const auto photo = rebuild::RebuildCutPhoto(file.sourceOffset, layout, *tracked_, decodes, judge))
      Rewrite(file, *photo);
  }
}

// The rebuilt photo is written beside the cut one and takes its name only once written whole:
// a fault on the way leaves the cut photo as it was, and the host is told of that one.
void CarvingScan::Rewrite(RescuedFile& file, const rebuild::RebuiltPhoto& photo) {
  platform::Platform& os = platform::Current();
  const std::string beside = file.name + ".rebuilt";
  const auto size = static_cast<std::int32_t>(photo.bytes.size());
  std::string fault;
  try {
    platform::TFileStream stream(beside, platform::fmCreate);
    if (stream.Write(photo.bytes.data(), size) != size)
      fault = messages::ErrorWriteRescueFile(beside, os.ErrorText(os.GetLastError()));
  } catch (const platform::EStreamError& e) {
    fault = messages::ErrorWriteRescueFile(file.name, e.what());
  }
  if (fault.empty() && !os.ReplaceFile(beside, file.name))
    fault = messages::ErrorWriteRescueFile(file.name, os.ErrorText(os.GetLastError()));
  if (!fault.empty()) {
    os.DeleteFile(beside);
    throw ScanFailure{fault};
  }
  file.size = size;
  file.pieces = photo.pieces;
}

void CarvingScan::HandOverHeldBack() {
  std::vector<RescuedFile> files = std::exchange(heldBack_, {});
  for (const RescuedFile& file : files) Deliver(file, false);
}

void CarvingScan::CloseAll() {
  for (RescueFile& file : beside_) Close(file);
  beside_.clear();
  Close(file_);
}

// Only after another failure, which is the one worth reporting.
void CarvingScan::CloseQuietly(RescueFile& file) {
  file.writing = false;
  if (!file.open) return;
  file.open = false;
  try {
    ZKRFiles::FClose(file.record);
  } catch (const files::EInOutError&) {
  }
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

// The outcome's words, followed by the count of unreadable sectors read as zeros, if any.
ScanOutcome CarvingScan::Report(Status status, const std::string& message) {
  outcome_.status = status;
  outcome_.bytesRead = bytesRead_;
  std::string summary = UnreadableSummary(outcome_.unreadable);
  if (!namingFaults_.empty()) {
    if (!summary.empty()) summary += '\n';
    summary += namingFaults_;
  }
  const auto withSummary = [&summary](std::string text) {
    return summary.empty() ? text : text + "\n" + summary;
  };
  switch (status) {
    case Status::Finished:
      outcome_.message = withSummary(messages::kFinishRescue);
      host_.MessageShowText_Ok(outcome_.message, "");
      break;
    case Status::Cancelled:
      outcome_.message = withSummary(messages::kCancelRescue);
      host_.MessageShowText_Error(outcome_.message, "");
      break;
    case Status::Failed:
      outcome_.message = withSummary(message);
      host_.MessageShowText_Error(outcome_.message, "");
      break;
    case Status::Refused: break;
  }
  return outcome_;
}

}  // namespace

ScanOutcome RunCarvingScan(ScanHost& host) { return CarvingScan(host).Run(); }

}  // namespace salvorin::recovery
