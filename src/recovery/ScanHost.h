// The controls the carving scan reads, as its host presents them.
#pragma once

#include <cstdint>
#include <string>

#include "recovery/OperationHost.h"
#include "recovery/kinds/Kind.h"

namespace salvorin::recovery {

// A rescued file once it is closed: where it came from on the source and how long it is.
struct RescuedFile {
  std::string name;
  // The kind's name as the user chooses it ("jpeg", "mp4", "custom"), and its class.
  std::string kind;
  FileClass fileClass = FileClass::Other;
  std::int64_t sourceOffset = 0;
  std::int64_t size = 0;
};

class ScanHost : public OperationHost {
 public:
  // Read once, at the start of a run.
  virtual std::string ImageFileName() = 0;
  virtual bool CustomOn() = 0;
  virtual std::string CustomHex() = 0;
  virtual std::string CustomExt() = 0;
  // Whether photos and clips end where their structure says rather than at the next hit or
  // their budget.
  virtual bool WholeFiles() = 0;
  // The kinds to look for besides the custom signature: kind names separated by commas, or "all".
  virtual std::string Kinds() = 0;

  // Read at the start and again at every hit, so a change during a run affects later files.
  virtual std::string OutputFolder() = 0;
  // Budgets in units of 2000 sectors.
  virtual std::int32_t JpegBudget() = 0;
  virtual std::int32_t AviBudget() = 0;
  virtual std::int32_t CustomBudget() = 0;

  // A rescued file was closed and will not be written again.
  virtual void FileClosed(const RescuedFile& file) = 0;
};

}  // namespace salvorin::recovery
