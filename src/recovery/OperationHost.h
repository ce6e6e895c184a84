// What a long operation needs from whoever runs it (the window or the command line): somewhere to
// show progress and outcomes, a pump for pending events, and the user's cancel request.
#pragma once

#include <cstdint>
#include <string>

namespace salvorin::recovery {

class OperationHost {
 public:
  virtual ~OperationHost() = default;

  virtual void ShowPercent(std::int64_t percent) = 0;
  virtual void ShowBytesDone(std::int64_t bytes) = 0;
  virtual void ShowSourceSize(std::int64_t bytes) = 0;
  virtual void SetAnimation(bool running) = 0;

  // The busy state and the page of the running operation.
  virtual bool IsWork() = 0;
  virtual void SetWork(bool busy, int page) = 0;

  virtual void MessageShowText_Error(const std::string& sMsg, const std::string& sTitle) = 0;
  virtual void MessageShowText_Ok(const std::string& sMsg, const std::string& sTitle) = 0;

  // Handles what is pending (clicks, signals) and returns.
  virtual void ProcessMessages() = 0;

  virtual bool CancelRequested() = 0;
  virtual void ClearCancel() = 0;
};

}  // namespace salvorin::recovery
