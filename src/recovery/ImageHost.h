// What the disk-to-file imaging reads besides the source, as its host presents it.
#pragma once

#include <string>

#include "recovery/OperationHost.h"

namespace salvorin::recovery {

class ImageHost : public OperationHost {
 public:
  // The image file to write, read once at the start.
  virtual std::string ImageFileStore() = 0;
  // Whether an existing map and image are taken up where the last run left them, rather than
  // started again; and whether such a run tries the sectors the map marks unreadable again.
  virtual bool ResumeFromMap() = 0;
  virtual bool RetryUnreadable() = 0;
  // The platform's standard error box, which the imaging uses for a missing source.
  virtual void MessageDlg_Error(const std::string& sMsg) = 0;
};

}  // namespace salvorin::recovery
