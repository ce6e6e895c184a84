// The controls the carving scan reads, as its host presents them.
#pragma once

#include <cstdint>
#include <string>

#include "recovery/OperationHost.h"

namespace salvorin::recovery {

class ScanHost : public OperationHost {
 public:
  // Read once, at the start of a run.
  virtual std::string ImageFileName() = 0;
  virtual bool CustomOn() = 0;
  virtual std::string CustomHex() = 0;
  virtual std::string CustomExt() = 0;

  // Read at the start and again at every hit, so a change during a run affects later files.
  virtual std::string OutputFolder() = 0;
  // Budgets in units of 2000 sectors.
  virtual std::int32_t JpegBudget() = 0;
  virtual std::int32_t AviBudget() = 0;
  virtual std::int32_t CustomBudget() = 0;
};

}  // namespace salvorin::recovery
