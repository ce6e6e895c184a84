// The command line as the host of an operation: settings from options, progress on standard
// error, outcomes as the window words them, Ctrl-C and SIGTERM as the Cancel button.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/PhotoTools.h"
#include "recovery/ImageHost.h"
#include "recovery/reading/RateMeter.h"
#include "recovery/ScanHost.h"
#include "recovery/kinds/KindTable.h"
#include "recovery/RescueSettings.h"

namespace salvorin::cli {

// The source as the window's lists would hand it over: a drive line, a letter line or a file.
struct SourceOptions {
  recovery::TReadDATA kind = recovery::TReadDATA::rdFile;
  std::string source;
  bool skipUnreadable = false;
  std::string mapFile;  // empty: no map
};

struct RescueOptions {
  SourceOptions from;
  std::string outputFolder;
  std::int32_t jpegBudget = recovery::kJpegBudget.initial;
  std::int32_t aviBudget = recovery::kAviBudget.initial;
  std::int32_t customBudget = recovery::kCustomBudget.initial;
  bool customOn = true;
  std::string signatureHex{recovery::kDefaultSignature};
  std::string extension{recovery::kDefaultExtension};
  bool wholeFiles = false;
  bool originalNames = false;
  std::string kinds{recovery::kDefaultKinds};
  bool check = false;
  std::string reportFile;
};

struct ImageOptions {
  SourceOptions from;
  std::string imageFile;
  bool retryUnreadable = false;
};

// The user's locale's thousands separator, "," where it has none.
std::string LocaleThousandsSeparator();

// Makes SIGINT (Ctrl-C) and SIGTERM request a cancel instead of ending the process, so that the
// run stops at its next sector with every file closed and the outcome told.
void InstallStopHandlers();

// Progress on standard error, redrawn at most ten times a second and only on a terminal.
class ProgressLine {
 public:
  ProgressLine();
  void Start();
  void Stop();
  void Draw(std::int64_t percent, std::int64_t bytesDone, std::int64_t sourceSize,
            std::int32_t filesStarted, std::int64_t unreadable, bool force);
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  bool running_ = false;
  std::string separator_;
  std::chrono::steady_clock::time_point lastDrawn_;
  recovery::RateMeter rate_;
};

const std::atomic<bool>& InterruptFlag();
// Whether the cancel asked for came from SIGTERM rather than Ctrl-C.
bool StoppedBySigterm();

// What every operation's host does on the command line.
template <typename HostInterface>
class CliOperationHost : public HostInterface {
 public:
  explicit CliOperationHost(SourceOptions from) : from_(std::move(from)) {}

  recovery::TReadDATA SourceKind() override { return from_.kind; }
  std::string PhysDriveText() override { return from_.source; }
  std::string LogicalDriveText() override { return from_.source; }
  bool SkipUnreadable() override { return from_.skipUnreadable; }
  std::string MapFileName() override { return from_.mapFile; }

  void ShowPercent(std::int64_t percent) override { percent_ = percent; }
  void ShowBytesDone(std::int64_t bytes) override { bytesDone_ = bytes; }
  void ShowSourceSize(std::int64_t bytes) override { sourceSize_ = bytes; }
  void ShowFilesStarted(std::int32_t count) override { filesStarted_ = count; }
  void ShowUnreadable(std::int64_t sectors) override { unreadable_ = sectors; }
  void SetAnimation(bool running) override {
    if (running) {
      progress_.Start();
      Redraw(true);
    } else {
      progress_.Stop();
    }
  }
  bool IsWork() override { return busy_; }
  void SetWork(bool busy, int) override { busy_ = busy; }
  void MessageShowText_Error(const std::string& sMsg, const std::string&) override;
  void MessageShowText_Ok(const std::string& sMsg, const std::string&) override;
  void ProcessMessages() override { Redraw(false); }
  const std::atomic<bool>& CancelFlag() override { return InterruptFlag(); }
  // One run per process: a signal that came before the run began still stops it.
  void ClearCancel() override {}

 protected:
  void Redraw(bool force) {
    progress_.Draw(percent_, bytesDone_, sourceSize_, filesStarted_, unreadable_, force);
  }
  ProgressLine progress_;

 private:
  SourceOptions from_;
  bool busy_ = false;
  std::int64_t percent_ = 0;
  std::int64_t bytesDone_ = 0;
  std::int64_t sourceSize_ = 0;
  std::int32_t filesStarted_ = 0;
  std::int64_t unreadable_ = 0;
};

class CliScanHost final : public CliOperationHost<recovery::ScanHost> {
 public:
  CliScanHost(RescueOptions options, std::function<void(const recovery::RescuedFile&)> onClosed)
      : CliOperationHost(options.from), options_(std::move(options)), onClosed_(std::move(onClosed)) {}

  std::string ImageFileName() override { return options_.from.source; }
  bool CustomOn() override { return options_.customOn; }
  std::string CustomHex() override { return options_.signatureHex; }
  std::string CustomExt() override { return options_.extension; }
  std::string OutputFolder() override { return options_.outputFolder; }
  std::int32_t JpegBudget() override { return options_.jpegBudget; }
  std::int32_t AviBudget() override { return options_.aviBudget; }
  std::int32_t CustomBudget() override { return options_.customBudget; }
  bool WholeFiles() override { return options_.wholeFiles; }
  bool OriginalNames() override { return options_.originalNames; }
  std::string Kinds() override { return options_.kinds; }
  void FileClosed(const recovery::RescuedFile& file) override { onClosed_(file); }
  bool PhotoDecodes(std::span<const std::uint8_t> photo,
                    std::span<const std::int64_t> joins) override {
    return PhotoDecodesWhole(photo, joins);
  }
  JoinJudge JudgeOfJoins() override { return PhotoJoinJudge(); }
  SampleJudge JudgeOfSamples() override { return ClipSampleJudge(); }
  AudioSplitter SplitterOfAudio() override { return ClipAudioSplitter(); }

 private:
  RescueOptions options_;
  std::function<void(const recovery::RescuedFile&)> onClosed_;
};

class CliImageHost final : public CliOperationHost<recovery::ImageHost> {
 public:
  explicit CliImageHost(ImageOptions options)
      : CliOperationHost(options.from),
        imageFile_(std::move(options.imageFile)),
        retryUnreadable_(options.retryUnreadable) {}

  std::string ImageFileStore() override { return imageFile_; }
  // A map given on the command line is the record of earlier runs to take up.
  bool ResumeFromMap() override { return true; }
  bool RetryUnreadable() override { return retryUnreadable_; }
  void MessageDlg_Error(const std::string& sMsg) override { MessageShowText_Error(sMsg, ""); }

 private:
  std::string imageFile_;
  bool retryUnreadable_;
};

}  // namespace salvorin::cli
