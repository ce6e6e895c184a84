// What a long operation needs from whoever runs it (the window or the command line): the chosen
// source, somewhere to show progress and outcomes, a pump for pending events, and the user's
// cancel request.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "recovery/reading/Sources.h"

namespace salvorin::recovery {

enum class OperationStatus {
  Finished,   // the whole source was read
  Cancelled,  // the user stopped it; everything written so far is kept
  Failed,     // stopped by an error that the outcome's message names; everything written is kept
  Refused,    // another operation was running; nothing was done
};

class OperationHost {
 public:
  virtual ~OperationHost() = default;

  // The source as chosen, read once at the start of a run.
  virtual TReadDATA SourceKind() = 0;
  virtual std::string PhysDriveText() = 0;
  virtual std::string LogicalDriveText() = 0;
  // Reading a failing source, read once at the start: whether unreadable sectors are read as
  // zeros and the run goes on past them, and the file that keeps the map of what was read
  // (empty for none).
  virtual bool SkipUnreadable() = 0;
  virtual std::string MapFileName() = 0;

  virtual void ShowPercent(std::int64_t percent) = 0;
  virtual void ShowBytesDone(std::int64_t bytes) = 0;
  virtual void ShowSourceSize(std::int64_t bytes) = 0;
  virtual void ShowFilesStarted(std::int32_t count) = 0;
  virtual void ShowUnreadable(std::int64_t sectors) = 0;
  virtual void SetAnimation(bool running) = 0;

  // The pages the operations run on.
  static constexpr int kRescuePage = 0;
  static constexpr int kDiskToFilePage = 1;

  // The busy state and the page of the running operation.
  virtual bool IsWork() = 0;
  virtual void SetWork(bool busy, int page) = 0;

  virtual void MessageShowText_Error(const std::string& sMsg, const std::string& sTitle) = 0;
  virtual void MessageShowText_Ok(const std::string& sMsg, const std::string& sTitle) = 0;

  // Handles what is pending (clicks, signals) and returns.
  virtual void ProcessMessages() = 0;

  // The user's cancel request, a flag of the host's that the scan reads in place before every
  // sector: a call per sector would cost as much as testing the sector itself.
  virtual const std::atomic<bool>& CancelFlag() = 0;
  virtual void ClearCancel() = 0;
};

}  // namespace salvorin::recovery
