// Hosts that hold the controls' values in plain fields and record everything an operation shows,
// so that a test can set a run up, step in at the pump, and read back what happened.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "recovery/ImageHost.h"
#include "recovery/ScanHost.h"
#include "recovery/kinds/KindTable.h"

namespace salvorin::testing {

// Keeps both kinds of message in one list, so their order relative to each other survives.
struct ShownMessage {
  bool isError;
  std::string text;
  std::string title;
};

// Takes the interface as a parameter so that scan and image hosts share one set of controls and
// records. The interface must declare every function overridden here, or the template does not
// compile for it.
template <typename HostInterface>
class RecordingHost : public HostInterface {
 public:
  recovery::TReadDATA kind = recovery::TReadDATA::rdFile;
  std::string physDrive, logicalDrive;
  bool skipUnreadable = false;
  std::string mapFile;

  // Each call appends, so a test can check the whole sequence of values and not just the last one.
  std::vector<std::int64_t> percents, bytesDone, sourceSizes;
  std::vector<std::int32_t> filesStarted;
  std::vector<std::int64_t> unreadableShown;
  std::vector<ShownMessage> messages;
  std::vector<bool> animation;
  int pumps = 0;
  // Serves both ways: SetWork stores it and IsWork reports it, so a test can set it beforehand to
  // pose as an operation already running.
  bool busy = false;
  int busyPage = -1;
  std::atomic<bool> cancel = false;

  // Runs inside the pump, as a click during a run would.
  std::function<void()> onPump;

  recovery::TReadDATA SourceKind() override { return kind; }
  std::string PhysDriveText() override { return physDrive; }
  std::string LogicalDriveText() override { return logicalDrive; }
  bool SkipUnreadable() override { return skipUnreadable; }
  std::string MapFileName() override { return mapFile; }
  void ShowUnreadable(std::int64_t sectors) override { unreadableShown.push_back(sectors); }
  void ShowFilesStarted(std::int32_t count) override { filesStarted.push_back(count); }
  void ShowPercent(std::int64_t percent) override { percents.push_back(percent); }
  void ShowBytesDone(std::int64_t bytes) override { bytesDone.push_back(bytes); }
  void ShowSourceSize(std::int64_t bytes) override { sourceSizes.push_back(bytes); }
  void SetAnimation(bool running) override { animation.push_back(running); }
  bool IsWork() override { return busy; }
  void SetWork(bool isBusy, int page) override {
    busy = isBusy;
    busyPage = page;
  }
  void MessageShowText_Error(const std::string& sMsg, const std::string& sTitle) override {
    messages.push_back({true, sMsg, sTitle});
  }
  void MessageShowText_Ok(const std::string& sMsg, const std::string& sTitle) override {
    messages.push_back({false, sMsg, sTitle});
  }
  void ProcessMessages() override {
    // Counted before the hook runs, so onPump sees 1 on the first call and can act on a chosen
    // pump.
    ++pumps;
    if (onPump) onPump();
  }
  // Hands out the flag itself and not a snapshot, so a cancel set from onPump is visible to the
  // operation the next time it looks.
  const std::atomic<bool>& CancelFlag() override { return cancel; }
  void ClearCancel() override { cancel = false; }
};

// The defaults describe a scan of an image file, so a test that names the image and the output
// folder can run one and change just the settings it is about.
class RecordingScanHost final : public RecordingHost<recovery::ScanHost> {
 public:
  std::string imageFile, outputFolder;
  bool customOn = true;
  std::string customHex = "D0CF11E0A1B11AE1";
  std::string customExt = ".xls";
  std::int32_t jpegBudget = 5, aviBudget = 100, customBudget = 8;
  bool wholeFiles = false;
  bool originalNames = false;
  std::string kinds{recovery::kDefaultKinds};
  // Holds copies of the reported files in the order the scan closed them.
  std::vector<recovery::RescuedFile> closed;
  // The decoder's word on rebuilt photos, where a test gives one.
  std::function<bool(std::span<const std::uint8_t>, std::span<const std::int64_t>)> decodes;
  JoinJudge judge;

  std::string ImageFileName() override { return imageFile; }
  bool CustomOn() override { return customOn; }
  std::string CustomHex() override { return customHex; }
  std::string CustomExt() override { return customExt; }
  std::string OutputFolder() override { return outputFolder; }
  std::int32_t JpegBudget() override { return jpegBudget; }
  std::int32_t AviBudget() override { return aviBudget; }
  std::int32_t CustomBudget() override { return customBudget; }
  bool WholeFiles() override { return wholeFiles; }
  bool OriginalNames() override { return originalNames; }
  std::string Kinds() override { return kinds; }
  void FileClosed(const recovery::RescuedFile& file) override { closed.push_back(file); }
  bool PhotoDecodes(std::span<const std::uint8_t> photo,
                    std::span<const std::int64_t> joins) override {
    // Without a decoder from the test, every photo counts as decodable; calling an empty
    // std::function would throw.
    return !decodes || decodes(photo, joins);
  }
  // Returns a copy of what the test has put in judge, or the default-constructed value if it set
  // nothing.
  JoinJudge JudgeOfJoins() override { return judge; }
};

// Starts with resuming from the map on and retrying unreadable places off; a test switches either
// before the run.
class RecordingImageHost final : public RecordingHost<recovery::ImageHost> {
 public:
  std::string imageFileStore;
  bool resumeFromMap = true;
  bool retryUnreadable = false;
  // Kept apart from messages, because these errors arrive through MessageDlg_Error and have no
  // title.
  std::vector<std::string> standardErrors;

  std::string ImageFileStore() override { return imageFileStore; }
  bool ResumeFromMap() override { return resumeFromMap; }
  bool RetryUnreadable() override { return retryUnreadable; }
  void MessageDlg_Error(const std::string& sMsg) override { standardErrors.push_back(sMsg); }
};

}  // namespace salvorin::testing
