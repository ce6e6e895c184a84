// The command line as the host of an operation: settings from options, progress on standard
// error, outcomes as the window words them, Ctrl-C as the Cancel button.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "recovery/ScanHost.h"

namespace salvorin::cli {

struct RescueOptions {
  recovery::TReadDATA kind = recovery::TReadDATA::rdFile;
  std::string source;  // a drive line, a letter line or an image file, as the window holds them
  std::string outputFolder;
  std::int32_t jpegBudget = 5;
  std::int32_t aviBudget = 100;
  std::int32_t customBudget = 8;
  bool customOn = true;
  std::string signatureHex = "D0CF11E0A1B11AE1";
  std::string extension = ".xls";
};

// The user's locale's thousands separator, "," where it has none.
std::string LocaleThousandsSeparator();

// Makes SIGINT request a cancel instead of ending the process.
void InstallInterruptHandler();

class CliScanHost final : public recovery::ScanHost {
 public:
  explicit CliScanHost(RescueOptions options);

  recovery::TReadDATA SourceKind() override { return options_.kind; }
  std::string PhysDriveText() override { return options_.source; }
  std::string LogicalDriveText() override { return options_.source; }
  std::string ImageFileName() override { return options_.source; }
  bool CustomOn() override { return options_.customOn; }
  std::string CustomHex() override { return options_.signatureHex; }
  std::string CustomExt() override { return options_.extension; }
  std::string OutputFolder() override { return options_.outputFolder; }
  std::int32_t JpegBudget() override { return options_.jpegBudget; }
  std::int32_t AviBudget() override { return options_.aviBudget; }
  std::int32_t CustomBudget() override { return options_.customBudget; }
  void ShowFilesStarted(std::int32_t count) override { filesStarted_ = count; }

  void ShowPercent(std::int64_t percent) override { percent_ = percent; }
  void ShowBytesDone(std::int64_t bytes) override { bytesDone_ = bytes; }
  void ShowSourceSize(std::int64_t bytes) override { sourceSize_ = bytes; }
  void SetAnimation(bool running) override;
  bool IsWork() override { return busy_; }
  void SetWork(bool busy, int) override { busy_ = busy; }
  void MessageShowText_Error(const std::string& sMsg, const std::string& sTitle) override;
  void MessageShowText_Ok(const std::string& sMsg, const std::string& sTitle) override;
  void ProcessMessages() override;
  bool CancelRequested() override;
  void ClearCancel() override;

 private:
  void DrawProgress(bool force);
  void ClearProgress();

  RescueOptions options_;
  bool showProgress_;
  bool progressShown_ = false;
  bool busy_ = false;
  std::int64_t percent_ = 0;
  std::int64_t bytesDone_ = 0;
  std::int64_t sourceSize_ = 0;
  std::int32_t filesStarted_ = 0;
  std::string separator_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace salvorin::cli
