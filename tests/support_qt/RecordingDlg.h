// A message service that shows nothing: it records every message and answers with a set result.
// Install it with salvorin::dialogs::ScopedGlobalDlg for a test's scope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/IDlg.h"
#include "dialogs/lZKRInterface.h"

namespace salvorin::testing {

struct RecordedMessage {
  std::string operation;  // the name of the service's operation that was called
  std::string sMsg;
  std::string sTitle;
};

class RecordingDlg : public dialogs::TInterfaceObjectZKR, public dialogs::IZKRDlg {
 public:
  // The result every question is answered with.
  std::int32_t answer = dialogs::mrOk;
  std::vector<RecordedMessage> messages;

  // The texts of the messages, in the order they came.
  std::vector<std::string> Texts() const;

  dialogs::TFontCharset GetFontCharset() override { return charset_; }
  void SetFontCharset(dialogs::TFontCharset value) override { charset_ = value; }
  void MessageText(const std::string& sMsg, const std::string& sCaption) override;
  std::int32_t MessageShowDlgTime(const std::string& sMsg, const std::string& sTitle,
                                  dialogs::TMsgDlgType tDlgType, dialogs::TMsgDlgButtons tButtons,
                                  dialogs::TMsgDlgBtn tDefaultButton, std::int32_t iSeconds,
                                  std::int32_t iHelpCtx) override;
  void MessageShowText_Ok(const std::string& sMsg, const std::string& sTitle) override;
  void MessageShowText_Error(const std::string& sMsg, const std::string& sTitle) override;
  std::int32_t MessageShowDlg_OkCancel(const std::string& sMsg, const std::string& sTitle) override;

 protected:
  void* FindInterface(const dialogs::TGUID& iid) override;

 private:
  dialogs::TFontCharset charset_ = 1;
};

}  // namespace salvorin::testing
