/*
 * Copies a whole physical drive or volume into one image file. Run finds and opens the source,
 * compares the room at the destination with the source size, creates the image and calls Copy,
 * which alternates reads with WriteChunk until the size is reached, a read comes back short or the
 * user cancels. AfterLastRead decides whether a short read is the end or a fault. The running
 * total bytesCopied_ drives the progress, the end test and the error positions. Failures after the
 * source is open arrive in Run as ImagingFailure, and End closes both files before Report speaks
 * to the user.
 */
#include "recovery/DiskImaging.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "files/lZKRFiles.h"
#include "platform/Streams.h"
#include "recovery/DriveSources.h"
#include "recovery/Messages.h"
#include "recovery/NumberFormat.h"
#include "recovery/ScopeExit.h"

namespace salvorin::recovery {
namespace {

using Status = OperationStatus;

// Equal to 10,000 sectors of 512 bytes or 1,250 of 4,096, so full chunks keep the source position
// on a sector boundary. It also bounds the 32-bit count in WriteChunk.
constexpr std::size_t kChunkSize = 5120000;
constexpr int kDiskToFilePage = 1;

struct ImagingFailure {
  std::string message;
};

// The bytes the destination can take: the free space its file system gives the user, plus the
// file that the image would replace. Unknown when the system cannot tell.
std::optional<std::int64_t> DestinationRoom(const std::string& imageFile) {
  const std::int64_t available = files::ZKRFiles::fDiskFree(imageFile);
  if (available < 0) return std::nullopt;
  // A negative file size counts as 0. With 3,000 bytes free and an old image of 2,000 the room is
  // 5,000; without an old image it is 3,000.
  return available + std::max<std::int64_t>(files::ZKRFiles::FGetFileSize(imageFile), 0);
}

std::string LastErrorText() {
  platform::Platform& os = platform::Current();
  return os.ErrorText(os.GetLastError());
}

class DiskImaging {
 public:
  explicit DiskImaging(ImageHost& host) : host_(host) {}

  ImageOutcome Run();

 private:
  std::string SourceName();
  Status Copy();
  void WriteChunk(const std::uint8_t* data, std::int64_t bytes);
  Status AfterLastRead(const ReadResult& read);
  void End();
  ImageOutcome Report(Status status, const std::string& message);

  ImageHost& host_;
  std::unique_ptr<SectorSource> source_;
  std::unique_ptr<platform::TFileStream> image_;
  std::string imageName_;
  std::int64_t size_ = 0;
  std::int64_t bytesCopied_ = 0;
};

ImageOutcome DiskImaging::Run() {
  if (host_.IsWork()) return {};
  host_.ClearCancel();
  host_.ShowPercent(0);
  host_.ShowFilesStarted(0);
  const std::string name = SourceName();
  if (name.empty()) {
    host_.MessageDlg_Error(messages::kErrorInitSource);
    return {Status::Failed, messages::kErrorInitSource, 0};
  }
  // Decided before the source is opened and before an image is created on what may be the same
  // drive.
  if (IsOnSourceDrive(host_.SourceKind(), name, host_.ImageFileStore()))
    return Report(Status::Failed, messages::kImageOnSourceDrive);
  OpenedSource opened = OpenSource(host_.SourceKind(), name);
  if (!opened.source) return Report(Status::Failed, opened.error);
  source_ = std::move(opened.source);
  size_ = source_->Size();
  host_.ShowSourceSize(size_);
  imageName_ = host_.ImageFileStore();

  host_.SetAnimation(true);
  host_.SetWork(true, kDiskToFilePage);
  Status status;
  std::string failure;
  {
    // Closes the image and the source however the block is left, and before Report shows its
    // message.
    ScopeExit endBlock([this] { End(); });
    try {
      // Measured before the image is created, so that a refused copy leaves an existing file whole.
      const std::optional<std::int64_t> room = DestinationRoom(imageName_);
      // An unknown room refuses the copy just as a small one does; a room equal to the size is
      // enough. A negative, unknown size passes this test whenever the room is known.
      if (!room || *room < size_) throw ImagingFailure{messages::kErrorReceiverSize};
      try {
        image_ = std::make_unique<platform::TFileStream>(imageName_, platform::fmCreate);
      } catch (const platform::EStreamError& e) {
        // Rewrapped so that the outer catch turns it into a Failed outcome with the stream's own
        // text.
        throw ImagingFailure{e.what()};
      }
      status = Copy();
    } catch (const ImagingFailure& e) {
      status = Status::Failed;
      failure = e.message;
    }
    // Copy shows no progress after the last chunk, so the full bar is set here.
    if (status == Status::Finished) host_.ShowPercent(100);
  }
  return Report(status, failure);
}

// An image file is no source for this operation: its kind falls to the default and gives an empty
// name, which Run reports as a missing source.
std::string DiskImaging::SourceName() {
  switch (host_.SourceKind()) {
    case TReadDATA::rdHardDisk: return DriveNameOfLine(host_.PhysDriveText());
    case TReadDATA::rdLogicDisk: return DriveNameOfLine(host_.LogicalDriveText());
    default: return {};
  }
}

Status DiskImaging::Copy() {
  std::vector<std::uint8_t> chunk(kChunkSize);
  while (!host_.CancelRequested()) {
    const ReadResult read = source_->Read(chunk);
    // Written before the read result is judged, so the bytes that came ahead of a failure are kept
    // and bytesCopied_ marks where reading stopped.
    WriteChunk(chunk.data(), read.bytes);
    if (read.failed || read.bytes < static_cast<std::int64_t>(chunk.size()))
      return AfterLastRead(read);
    // Ends a copy whose size is a multiple of the chunk without another read: 10,240,000 bytes
    // finish after two full chunks. With 12,000,000 the third read brings 1,760,000 bytes and ends
    // through AfterLastRead. It also keeps a late cancel from turning a complete image into a
    // cancelled one.
    if (bytesCopied_ == size_) return Status::Finished;
    host_.ShowPercent(CalcPercent(bytesCopied_, size_));
    host_.ShowBytesDone(bytesCopied_);
    host_.ProcessMessages();
  }
  return Status::Cancelled;
}

void DiskImaging::WriteChunk(const std::uint8_t* data, std::int64_t bytes) {
  if (bytes == 0) return;
  const auto count = static_cast<std::int32_t>(bytes);
  // Cleared so that a code left by an earlier call is not taken for the reason of this write. If
  // it is still 0 after a short write, the disk is taken to be full.
  platform::Current().SetLastError(0);
  const std::int32_t written = image_->Write(data, count);
  if (written != count) {
    const std::string reason =
        platform::Current().GetLastError() != 0 ? LastErrorText() : "the disk is full";
    throw ImagingFailure{std::string(messages::kErrorCopyData) + " to " + imageName_ + ": " +
                         reason};
  }
  // Grows after a complete write, so the part of a chunk that did fit is not included in the
  // reported total.
  bytesCopied_ += bytes;
}

// Reading stopped short of a whole chunk. Before the size the source reports, that is a fault of
// the source, not its end.
Status DiskImaging::AfterLastRead(const ReadResult& read) {
  // A read that failed still counts as the end once the whole size is copied, or when the size is
  // unknown.
  if (size_ < 0 || bytesCopied_ >= size_) return Status::Finished;
  const std::string where = "Error read source at byte " + std::to_string(bytesCopied_);
  if (read.failed) throw ImagingFailure{where + ": " + read.reason};
  throw ImagingFailure{where + ": the source ended before its size of " + std::to_string(size_) +
                       " bytes"};
}

// The busy state is cleared last, when both files are already closed.
void DiskImaging::End() {
  host_.SetAnimation(false);
  image_.reset();
  source_.reset();
  host_.SetWork(false, kDiskToFilePage);
}

// Finished and Cancelled replace the message with their fixed text; Failed keeps the one passed
// in. Failures before Copy report 0 bytes.
ImageOutcome DiskImaging::Report(Status status, const std::string& message) {
  ImageOutcome outcome{status, message, bytesCopied_};
  switch (status) {
    case Status::Finished:
      outcome.message = messages::kFinishDiskToFile;
      host_.MessageShowText_Ok(outcome.message, "");
      break;
    case Status::Cancelled:
      outcome.message = messages::kCancelDiskToFile;
      host_.MessageShowText_Error(outcome.message, "");
      break;
    case Status::Failed: host_.MessageShowText_Error(outcome.message, ""); break;
    case Status::Refused: break;
  }
  return outcome;
}

}  // namespace

ImageOutcome RunDiskImaging(ImageHost& host) { return DiskImaging(host).Run(); }

}  // namespace salvorin::recovery
