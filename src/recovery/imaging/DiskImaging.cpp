#include "recovery/imaging/DiskImaging.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "files/lZKRFiles.h"
#include "platform/Streams.h"
#include "recovery/operation/OperationSteps.h"
#include "recovery/reading/DriveSources.h"
#include "recovery/text/Messages.h"
#include "recovery/text/NumberFormat.h"
#include "recovery/support/ScopeExit.h"

namespace salvorin::recovery {
namespace {

using Status = OperationStatus;

constexpr std::size_t kChunkSize = 5120000;

struct ImagingFailure {
  std::string message;
};

std::string LastErrorText() {
  platform::Platform& os = platform::Current();
  return os.ErrorText(os.GetLastError());
}

// The bytes the destination can take: the free space its file system gives the user, plus the
// file that the image would replace. Unknown when the system cannot tell, and then `why` says
// what it answered (a name too long to be a file's, say).
std::optional<std::int64_t> DestinationRoom(const std::string& imageFile, std::string& why) {
  const std::int64_t available = files::ZKRFiles::fDiskFree(imageFile);
  if (available < 0) {
    why = messages::FreeSpaceUnreadable(imageFile, LastErrorText());
    return std::nullopt;
  }
  return available + std::max<std::int64_t>(files::ZKRFiles::FGetFileSize(imageFile), 0);
}

// Bytes of `areas` that lie at or beyond `from`: what a run that writes them adds to a file of
// `from` bytes.
std::int64_t BytesBeyond(const std::vector<MapBlock>& areas, std::int64_t from) {
  std::int64_t bytes = 0;
  for (const MapBlock& area : areas)
    bytes += std::max<std::int64_t>(0, area.pos + area.size - std::max(area.pos, from));
  return bytes;
}

class DiskImaging {
 public:
  explicit DiskImaging(ImageHost& host) : host_(host) {}

  ImageOutcome Run();

 private:
  void PlanAreas();
  void OpenImage();
  Status CopyAreas();
  Status Copy(const MapBlock& area);
  void WriteChunk(const std::uint8_t* data, std::int64_t bytes);
  // Reading stopped short; short of `mustReach`, that is a fault of the source.
  Status AfterLastRead(const ReadResult& read, std::int64_t mustReach);
  void ShowProgress();
  void SaveMap(BlockStatus currentStatus);
  void End();
  ImageOutcome Report(Status status, const std::string& message);

  ImageHost& host_;
  std::unique_ptr<SectorSource> source_;
  std::optional<RescueMap> map_;
  std::optional<TrackedSource> tracked_;
  std::optional<MapFile> mapFile_;
  std::unique_ptr<platform::TFileStream> image_;
  std::string imageName_;
  std::int64_t size_ = 0;
  std::int64_t bytesCopied_ = 0;
  // What this run reads: the whole source, or what an earlier run left unread.
  std::vector<MapBlock> areas_;
  bool resuming_ = false;
  std::int64_t alreadyDone_ = 0;
  UnreadableCount unreadableCount_;
  UnreadableSectors unreadable_;
};

ImageOutcome DiskImaging::Run() {
  if (host_.IsWork()) return {};
  host_.ClearCancel();
  host_.ShowPercent(0);
  host_.ShowFilesStarted(0);
  const std::string name = ChosenDriveName(host_);
  if (name.empty()) {
    host_.MessageDlg_Error(messages::kErrorInitSource);
    return {Status::Failed, messages::kErrorInitSource, 0, {}};
  }
  if (IsOnSourceDrive(host_.SourceKind(), name, host_.ImageFileStore()))
    return Report(Status::Failed, messages::kImageOnSourceDrive);
  OpenedSource opened = OpenSource(host_.SourceKind(), name);
  if (opened.Failed()) return Report(Status::Failed, opened.Why().Text());
  source_ = std::move(opened.Value());
  size_ = source_->Size();
  host_.ShowSourceSize(size_);
  imageName_ = host_.ImageFileStore();

  host_.SetAnimation(true);
  host_.SetWork(true, OperationHost::kDiskToFilePage);
  Status status;
  std::string failure;
  {
    ScopeExit endBlock([this] { End(); });
    try {
      PlanAreas();
      // Measured before the image is opened, so that a refused copy leaves an existing file whole.
      std::string roomUnknown;
      const std::optional<std::int64_t> room = DestinationRoom(imageName_, roomUnknown);
      if (!room)
        throw ImagingFailure{std::string(messages::kErrorReceiverSize) + "\n" + roomUnknown};
      const std::int64_t imageBytes = std::max<std::int64_t>(files::ZKRFiles::FGetFileSize(imageName_), 0);
      const std::int64_t needed = resuming_ ? BytesBeyond(areas_, imageBytes) : size_;
      const std::int64_t reused = resuming_ ? imageBytes : 0;
      if (*room - reused < needed) throw ImagingFailure{messages::kErrorReceiverSize};
      OpenImage();
      tracked_.emplace(*source_, host_.SkipUnreadable(), *map_);
      SaveMap(BlockStatus::NonTried);
      status = CopyAreas();
      SaveMap(status == Status::Finished ? BlockStatus::Finished : BlockStatus::NonTried);
    } catch (const ImagingFailure& e) {
      status = Status::Failed;
      failure = e.message;
      // The failure that stopped the run is the one reported; the map is kept if it can be.
      if (mapFile_ && tracked_)
        static_cast<void>(mapFile_->Save(*map_, tracked_->Position(), BlockStatus::NonTried));
    }
    if (status == Status::Finished) host_.ShowPercent(100);
  }
  return Report(status, failure);
}

// A map and an image from an earlier run of this source are taken up where that run stopped;
// anything else starts a new image.
void DiskImaging::PlanAreas() {
  const std::string mapName = host_.MapFileName();
  if (!mapName.empty()) mapFile_.emplace(mapName);
  if (mapFile_ && host_.ResumeFromMap() && files::ZKRFiles::FGetFileSize(imageName_) >= 0) {
    Result<std::optional<RescueMap>> loaded = LoadMapFile(mapName);
    if (loaded.Failed()) throw ImagingFailure{loaded.Why().Text()};
    std::optional<RescueMap>& earlier = loaded.Value();
    // The map may run past the reported size, as the reads did; a shorter one is of another source.
    if (earlier && earlier->Size() < size_)
      throw ImagingFailure{messages::MapOfAnotherSource(mapName, earlier->Size(), size_)};
    if (earlier) {
      map_ = std::move(earlier);
      resuming_ = true;
      areas_ = map_->ToRead(host_.RetryUnreadable());
      // A run that read past the reported size and stopped there leaves no sign in the map of
      // where the drive ends: unless an area still to read reaches the map's end, and so reads on
      // to the drive's, an empty one there does.
      const bool readsOnToTheEnd =
          !areas_.empty() && areas_.back().pos + areas_.back().size >= map_->Size();
      if (map_->Size() > size_ && !readsOnToTheEnd)
        areas_.push_back({map_->Size(), 0, BlockStatus::NonTried});
    }
  }
  if (!resuming_) {
    map_.emplace(std::max<std::int64_t>(size_, 0));
    areas_ = {{0, size_, BlockStatus::NonTried}};
  }
  std::int64_t toRead = 0;
  for (const MapBlock& area : areas_) toRead += area.size;
  alreadyDone_ = size_ - toRead;
}

void DiskImaging::OpenImage() {
  try {
    image_ = std::make_unique<platform::TFileStream>(
        imageName_, resuming_ ? platform::fmOpenReadWrite : platform::fmCreate);
  } catch (const platform::EStreamError& e) {
    throw ImagingFailure{e.what()};
  }
}

Status DiskImaging::CopyAreas() {
  for (const MapBlock& area : areas_) {
    if (!tracked_->Seek(area.pos) ||
        image_->Seek(area.pos, platform::SeekOrigin::Begin) != area.pos)
      throw ImagingFailure{messages::ErrorReadSourceAtByte(area.pos, LastErrorText())};
    const Status status = Copy(area);
    if (status != Status::Finished) return status;
  }
  return Status::Finished;
}

// The area that runs to the end of what is known is read in whole chunks to the device's end, also
// past the reported size: a drive whose size comes from its geometry has more. Only a copy that
// reaches the reported size exactly stops there.
Status DiskImaging::Copy(const MapBlock& area) {
  std::vector<std::uint8_t> chunk(kChunkSize);
  const std::int64_t areaEnd = area.pos + area.size;
  const bool toTheEnd = areaEnd >= map_->Size();
  const std::int64_t stopAt = toTheEnd ? size_ : areaEnd;
  while (!host_.CancelFlag().load(std::memory_order_relaxed)) {
    const auto want = static_cast<std::size_t>(
        toTheEnd ? static_cast<std::int64_t>(kChunkSize)
                 : std::min<std::int64_t>(kChunkSize, areaEnd - tracked_->Position()));
    const ReadResult read = tracked_->Read(std::span(chunk).first(want));
    WriteChunk(chunk.data(), read.bytes);
    unreadableCount_.Show(host_, tracked_->Unreadable().count);
    if (read.failed || read.bytes < static_cast<std::int64_t>(want))
      return AfterLastRead(read, stopAt);
    if (tracked_->Position() == stopAt) return Status::Finished;
    ShowProgress();
    host_.ProcessMessages();
    if (mapFile_)
      if (const Fault fault = mapFile_->SaveIfDue(*map_, tracked_->Position())) throw ImagingFailure{fault.Text()};
  }
  return Status::Cancelled;
}

void DiskImaging::ShowProgress() {
  host_.ShowPercent(CalcPercent(alreadyDone_ + bytesCopied_, size_));
  host_.ShowBytesDone(alreadyDone_ + bytesCopied_);
}

// The chunk just read, which ends at the source's position. What does not reach the image goes
// back to untried in the map, so that a run taken up from it reads those bytes again.
void DiskImaging::WriteChunk(const std::uint8_t* data, std::int64_t bytes) {
  if (bytes == 0) return;
  const auto count = static_cast<std::int32_t>(bytes);
  platform::Current().SetLastError(0);
  const std::int32_t written = image_->Write(data, count);
  if (written != count) {
    map_->Mark(tracked_->Position() - bytes + written, bytes - written, BlockStatus::NonTried);
    const std::string reason =
        platform::Current().GetLastError() != 0 ? LastErrorText() : "the disk is full";
    throw ImagingFailure{std::string(messages::kErrorCopyData) + " to " + imageName_ + ": " +
                         reason};
  }
  bytesCopied_ += bytes;
}

// Reading stopped short of a whole chunk. Before the size the source reports, that is a fault of
// the source, not its end.
Status DiskImaging::AfterLastRead(const ReadResult& read, std::int64_t mustReach) {
  if (read.gone) throw ImagingFailure{messages::kDriveGone};
  const std::int64_t position = tracked_->Position();
  if (size_ < 0 || position >= mustReach) return Status::Finished;
  throw ImagingFailure{messages::ErrorReadSourceAtByte(
      position, read.failed ? read.reason : messages::EndedBeforeItsSize(size_))};
}

void DiskImaging::SaveMap(BlockStatus currentStatus) {
  if (!mapFile_) return;
  if (const Fault fault = mapFile_->Save(*map_, tracked_->Position(), currentStatus))
    throw ImagingFailure{fault.Text()};
}

void DiskImaging::End() {
  host_.SetAnimation(false);
  const std::int64_t imageEnd = image_ ? image_->Size() : 0;
  image_.reset();
  // A run taken up from a map leaves in the image what earlier runs could not read as well, as
  // zeros; the sector a run stopped at, unread and unskipped, lies past the image's end.
  if (tracked_)
    unreadable_ = resuming_ ? UnreadableSectorsOf(*map_, imageEnd) : tracked_->Unreadable();
  tracked_.reset();
  source_.reset();
  host_.SetWork(false, OperationHost::kDiskToFilePage);
}

// The outcome's words, followed by the count of unreadable sectors read as zeros, if any.
ImageOutcome DiskImaging::Report(Status status, const std::string& message) {
  const std::string words = TellOutcome(host_, status, messages::kFinishDiskToFile,
                                        messages::kCancelDiskToFile, message,
                                        UnreadableSummary(unreadable_));
  return {status, words, bytesCopied_, unreadable_};
}

}  // namespace

ImageOutcome RunDiskImaging(ImageHost& host) { return DiskImaging(host).Run(); }

}  // namespace salvorin::recovery
