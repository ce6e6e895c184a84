/*
 * Searches a source sector by sector for file signatures and copies what follows each hit into
 * numbered files in the output folder. Run checks the request and opens the source; Loop then
 * reads chunks through the tracker and hands each sector to HandleSector, which starts a new file
 * on a hit or extends the current one within its sector budget. Sectors to be written stay in
 * Loop's chunk buffer until Flush writes them, so a flush has to come before the next read. Errors
 * during the scan reach Run as ScanFailure; Run saves the map, has End release the source, and
 * reports last.
 */
#include "recovery/CarvingScan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "files/lZKRFiles.h"
#include "platform/Platform.h"
#include "recovery/DriveSources.h"
#include "recovery/Messages.h"
#include "recovery/NumberFormat.h"
#include "recovery/ScopeExit.h"
#include "recovery/Signatures.h"

namespace salvorin::recovery {
namespace {

using files::ZKRFiles;
using Status = ScanOutcome::Status;

// Sectors are read a chunk at a time and examined in memory; one system call per sector would
// make the scan of a cached image a hundred times slower.
constexpr std::size_t kChunkSize = 1 << 20;
// The header sector is not counted against the budget: 3 units give 6,000 following sectors, so
// the file holds at most 6,001.
constexpr std::int32_t kSectorsPerBudgetUnit = 2000;
constexpr int kRescuePage = 0;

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

// One object serves one run: the counters, the outcome and the pending range start from their
// member defaults, and Run does not reset them.
class CarvingScan {
 public:
  explicit CarvingScan(ScanHost& host) : host_(host) {}

  ScanOutcome Run();

 private:
  std::string SourceName(TReadDATA kind);
  bool OpenTestFile();
  void StartTracking();
  Status Loop();
  Status AfterRead(const ReadResult& read);
  void ShowUnreadable();
  void SaveMap(BlockStatus currentStatus);
  void SaveMapIfDue();
  void HandleSector(const std::uint8_t* sector, std::int64_t present);
  void StartFile(HitKind kind, const std::uint8_t* sector, std::int64_t present);
  std::string Extension(HitKind kind) const;
  std::int32_t Budget(HitKind kind);
  void Append(const std::uint8_t* sector, std::int64_t present);
  void Flush();
  void Refresh();
  void CloseOutput();
  void CloseOutputQuietly();
  void End();
  ScanOutcome Report(Status status, const std::string& message);

  ScanHost& host_;
  Signature custom_;
  std::string customExt_;
  std::unique_ptr<SectorSource> source_;
  std::optional<RescueMap> map_;
  std::optional<TrackedSource> tracked_;
  std::optional<MapFile> mapFile_;
  // The count last passed to the host, so that ShowUnreadable calls it on a change and not after
  // every chunk.
  std::int64_t unreadableShown_ = 0;
  std::int64_t size_ = 0;
  std::int64_t bytesRead_ = 0;
  files::FileRecord output_;
  std::string outputName_;
  bool outputOpen_ = false;
  // True while sectors go into the current file. It differs from outputOpen_: the test file, and a
  // file whose budget is used up, are open but take no more sectors.
  bool writing_ = false;
  std::int32_t budget_ = 0;
  // Its 8 bits matter: the wrap from 255 to 0 is what makes Refresh act once in 256 sectors. A
  // wider type would stop the display after the first update.
  std::uint8_t refreshCounter_ = 0;
  // Files started in this run. The first hit makes it 1, which leaves the name "0" to the test
  // file.
  std::int32_t counter_ = 0;
  ScanOutcome outcome_;
  // The run of sectors waiting to be written into the current file, all in the chunk buffer.
  const std::uint8_t* pending_ = nullptr;
  // Zero means nothing is waiting, whatever pending_ still points at.
  std::int64_t pendingBytes_ = 0;
};

ScanOutcome CarvingScan::Run() {
  // Leaves before the host's cancel flag or display is touched, since those belong to the
  // operation already running.
  if (host_.IsWork()) return outcome_;
  // A request left from an earlier run would make Loop return Cancelled before its first read.
  host_.ClearCancel();
  host_.ShowPercent(0);
  if (host_.CustomOn()) {
    custom_ = ParseHexSignature(host_.CustomHex());
    customExt_ = host_.CustomExt();
  }
  host_.ShowFilesStarted(0);
  const TReadDATA kind = host_.SourceKind();
  const std::string name = SourceName(kind);
  // Has to come before OpenTestFile, which already writes to the output folder.
  if (IsOnSourceDrive(kind, name, host_.OutputFolder()))
    return Report(Status::Failed, messages::kOutputOnSourceDrive);
  // Creating a file named "0" shows that the folder can be written before the source is opened. It
  // stays open until the first hit or the end of the run closes it.
  if (!OpenTestFile()) return Report(Status::Failed, messages::kErrorCreateTestFile + outputName_);

  OpenedSource opened;
  if (!name.empty()) opened = OpenSource(kind, name);
  if (!opened.source) {
    // End is not armed yet at this point, so the test file has to be closed here.
    CloseOutputQuietly();
    return Report(Status::Failed, name.empty() ? messages::kErrorInitSource : opened.error);
  }
  source_ = std::move(opened.source);
  size_ = source_->Size();
  host_.ShowSourceSize(size_);

  host_.SetAnimation(true);
  host_.SetWork(true, kRescuePage);
  Status status;
  std::string failure;
  {
    // Runs End when this block is left, also by an exception that the catch below does not take.
    // Report comes after the block, so the message appears once the files and the source are
    // released and the busy state is cleared, and it can use the unreadable count that End stored.
    ScopeExit endBlock([this] { End(); });
    try {
      StartTracking();
      status = Loop();
      // Closing comes before the final map, because a failed close throws and the map must not be
      // marked finished then. A cancelled run passes here too and saves its position as NonTried.
      CloseOutput();
      SaveMap(status == Status::Finished ? BlockStatus::Finished : BlockStatus::NonTried);
    } catch (const ScanFailure& e) {
      status = Status::Failed;
      failure = e.message;
      // mapFile_ is set last in StartTracking, so when it exists map_ and tracked_ do too. An
      // error of this save is dropped in favour of the failure already caught.
      if (mapFile_) {
        std::string ignored;
        mapFile_->Save(*map_, tracked_->Position(), BlockStatus::NonTried, ignored);
      }
    }
    if (status == Status::Finished) host_.ShowPercent(100);
  }
  return Report(status, failure);
}

// Called inside Run's try block, because the first save can throw. That save comes before any
// reading, so a map file that cannot be written ends the run at once and not after hours of
// scanning.
void CarvingScan::StartTracking() {
  // A source of unknown size reports a negative number, which becomes an empty map.
  map_.emplace(std::max<std::int64_t>(size_, 0));
  tracked_.emplace(*source_, host_.SkipUnreadable(), *map_);
  if (const std::string mapName = host_.MapFileName(); !mapName.empty()) {
    mapFile_.emplace(mapName);
    SaveMap(BlockStatus::NonTried);
  }
}

void CarvingScan::SaveMap(BlockStatus currentStatus) {
  std::string error;
  if (mapFile_ && !mapFile_->Save(*map_, tracked_->Position(), currentStatus, error))
    throw ScanFailure{error};
}

void CarvingScan::SaveMapIfDue() {
  std::string error;
  if (mapFile_ && !mapFile_->SaveIfDue(*map_, tracked_->Position(), error))
    throw ScanFailure{error};
}

void CarvingScan::ShowUnreadable() {
  const std::int64_t count = tracked_->Unreadable().count;
  if (count == unreadableShown_) return;
  unreadableShown_ = count;
  host_.ShowUnreadable(count);
}

// Gives an empty name when an image file does not exist; Run turns that into the error about the
// source.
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
  outputName_ = host_.OutputFolder() + platform::kPathDelimiter + "0";
  outputOpen_ = ZKRFiles::FCreate(output_, outputName_);
  return outputOpen_;
}

// Returns Finished or Cancelled; everything that goes wrong leaves as ScanFailure. A source that
// ends exactly on a chunk boundary needs one more read, which brings 0 bytes and leads to
// AfterRead.
Status CarvingScan::Loop() {
  std::vector<std::uint8_t> chunk(kChunkSize);
  while (!host_.CancelRequested()) {
    const ReadResult read = tracked_->Read(chunk);
    // A partial last sector is tested as if its missing tail were zeros.
    const std::int64_t tail = read.bytes % kSectorSize;
    if (tail != 0) std::memset(chunk.data() + read.bytes, 0, static_cast<std::size_t>(kSectorSize - tail));
    for (std::int64_t offset = 0; offset < read.bytes; offset += kSectorSize) {
      if (host_.CancelRequested()) {
        // The sectors accepted so far are still only in the chunk, which is freed on return.
        Flush();
        return Status::Cancelled;
      }
      // The sector is tested at full length, but just the bytes really read are passed on as
      // present, so the zero padding does not reach the rescued file.
      HandleSector(chunk.data() + offset, std::min(kSectorSize, read.bytes - offset));
    }
    // The next read overwrites the chunk that pending_ points into. Flushing here also puts the
    // sectors on file before SaveMapIfDue records the position after them.
    Flush();
    ShowUnreadable();
    if (read.failed || read.bytes < static_cast<std::int64_t>(chunk.size()))
      return AfterRead(read);
    SaveMapIfDue();
  }
  return Status::Cancelled;
}

// Reading stopped. Short of the size the source reports, that is a fault of the source, not its
// end; a source that reports no size ends wherever reading stops.
Status CarvingScan::AfterRead(const ReadResult& read) {
  // Tested first, so a vanished drive is reported even when the size is unknown or already
  // reached.
  if (read.gone) throw ScanFailure{messages::kDriveGone};
  const bool sizeUnknownOrReached = size_ < 0 || bytesRead_ >= size_;
  if (sizeUnknownOrReached) return Status::Finished;
  const std::string where = "Error read source at sector " + std::to_string(bytesRead_ / kSectorSize);
  if (read.failed) throw ScanFailure{where + ": " + read.reason};
  throw ScanFailure{where + ": the source ended before its size of " + std::to_string(size_) +
                    " bytes"};
}

// A hit starts a new file even while another is being written, so the earlier one ends at that
// point whatever is left of its budget.
void CarvingScan::HandleSector(const std::uint8_t* sector, std::int64_t present) {
  bytesRead_ += present;
  const HitKind kind = ClassifySector(sector, custom_);
  if (kind != HitKind::None) {
    StartFile(kind, sector, present);
  } else if (writing_) {
    Append(sector, present);
    if (--budget_ < 1) writing_ = false;
  }
  Refresh();
}

// Flush and CloseOutput must come first: output_ and outputName_ are reused, and the waiting
// sectors and any error text still belong to the previous file.
void CarvingScan::StartFile(HitKind kind, const std::uint8_t* sector, std::int64_t present) {
  Flush();
  CloseOutput();
  ++counter_;
  // The conditional picks the counter itself, not its value, so the increment lands in the
  // outcome. It happens before the file is created, so a file that cannot be created is counted
  // too.
  ++(kind == HitKind::Jpeg ? outcome_.jpegFiles
     : kind == HitKind::Avi ? outcome_.aviFiles
                            : outcome_.customFiles);
  outputName_ = host_.OutputFolder() + platform::kPathDelimiter + std::to_string(counter_) +
                Extension(kind);
  budget_ = Budget(kind) * kSectorsPerBudgetUnit;
  host_.ShowFilesStarted(counter_);
  host_.ProcessMessages();
  if (!ZKRFiles::FCreate(output_, outputName_))
    throw ScanFailure{"Error create rescue file " + outputName_ + ": " + OpenErrorText()};
  outputOpen_ = true;
  Append(sector, present);
  writing_ = true;
}

std::string CarvingScan::Extension(HitKind kind) const {
  switch (kind) {
    case HitKind::Jpeg: return ".jpg";
    case HitKind::Avi: return ".avi";
    default: return customExt_;
  }
}

std::int32_t CarvingScan::Budget(HitKind kind) {
  switch (kind) {
    case HitKind::Jpeg: return host_.JpegBudget();
    case HitKind::Avi: return host_.AviBudget();
    default: return host_.CustomBudget();
  }
}

// Consecutive sectors of one file are written in one call.
void CarvingScan::Append(const std::uint8_t* sector, std::int64_t present) {
  // Extends the waiting run when this sector lies directly behind it in memory; otherwise the old
  // run is written and a new one begins. Within one chunk a file's sectors adjoin, so its share
  // usually goes out in one write.
  if (pendingBytes_ > 0 && pending_ + pendingBytes_ == sector) {
    pendingBytes_ += present;
    return;
  }
  Flush();
  pending_ = sector;
  pendingBytes_ = present;
}

void CarvingScan::Flush() {
  if (pendingBytes_ == 0) return;
  // Fits 32 bits because a run cannot outgrow the chunk of 1,048,576 bytes.
  const auto count = static_cast<std::int32_t>(pendingBytes_);
  // Cleared before the write, so that a failed write is not repeated by a later flush.
  pendingBytes_ = 0;
  std::int32_t written;
  try {
    written = ZKRFiles::fBlockWriteW(output_, pending_, count);
  } catch (const files::EInOutError& e) {
    throw ScanFailure{"Error write rescue file " + outputName_ + ": " + e.what()};
  }
  if (written < count)
    throw ScanFailure{"Error write rescue file " + outputName_ + ": only " +
                      std::to_string(written) + " of " + std::to_string(count) +
                      " bytes could be written, the disk is full"};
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

void CarvingScan::CloseOutput() {
  if (!outputOpen_) return;
  // Cleared before closing: if FClose throws, End's CloseOutputQuietly finds nothing open and does
  // not close the file again.
  outputOpen_ = false;
  try {
    ZKRFiles::FClose(output_);
  } catch (const files::EInOutError& e) {
    throw ScanFailure{"Error close file " + outputName_ + ": " + e.what()};
  }
}

// Only after another failure, which is the one worth reporting.
void CarvingScan::CloseOutputQuietly() {
  if (!outputOpen_) return;
  outputOpen_ = false;
  try {
    ZKRFiles::FClose(output_);
  } catch (const files::EInOutError&) {
  }
}

void CarvingScan::End() {
  host_.SetAnimation(false);
  CloseOutputQuietly();
  if (tracked_) outcome_.unreadable = tracked_->Unreadable();
  // The tracker is built on *source_, so it goes before the source; its unreadable count has been
  // copied out just above.
  tracked_.reset();
  source_.reset();
  host_.SetWork(false, kRescuePage);
}

// The outcome's words, followed by the count of unreadable sectors read as zeros, if any.
ScanOutcome CarvingScan::Report(Status status, const std::string& message) {
  outcome_.status = status;
  outcome_.bytesRead = bytesRead_;
  const std::string summary = UnreadableSummary(outcome_.unreadable);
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
