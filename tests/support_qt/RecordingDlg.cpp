/*
 * Stands in for the message service by appending each message to `messages` under its operation's
 * name, so a test can check both order and wording afterwards. The two operations that return a
 * result give back `answer`, which the test sets before the code under test asks.
 */
#include "RecordingDlg.h"

namespace salvorin::testing {

using namespace dialogs;

std::vector<std::string> RecordingDlg::Texts() const {
  std::vector<std::string> texts;
  for (const RecordedMessage& message : messages) texts.push_back(message.sMsg);
  return texts;
}

void RecordingDlg::MessageText(const std::string& sMsg, const std::string& sCaption) {
  messages.push_back({"MessageText", sMsg, sCaption});
}

// Type, buttons, default button, seconds and help context are neither recorded nor acted on: the
// call returns at once, even if `answer` matches none of the offered buttons.
std::int32_t RecordingDlg::MessageShowDlgTime(const std::string& sMsg, const std::string& sTitle,
                                              TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn,
                                              std::int32_t, std::int32_t) {
  messages.push_back({"MessageShowDlgTime", sMsg, sTitle});
  return answer;
}

void RecordingDlg::MessageShowText_Ok(const std::string& sMsg, const std::string& sTitle) {
  messages.push_back({"MessageShowText_Ok", sMsg, sTitle});
}

void RecordingDlg::MessageShowText_Error(const std::string& sMsg, const std::string& sTitle) {
  messages.push_back({"MessageShowText_Error", sMsg, sTitle});
}

std::int32_t RecordingDlg::MessageShowDlg_OkCancel(const std::string& sMsg,
                                                   const std::string& sTitle) {
  messages.push_back({"MessageShowDlg_OkCancel", sMsg, sTitle});
  return answer;
}

void* RecordingDlg::FindInterface(const TGUID& iid) {
  // A void pointer carries no type, so the cast must pick the IZKRDlg base here; with two bases
  // its address can differ from `this`.
  if (iid == IZKRDlg::IID) return static_cast<IZKRDlg*>(this);
  return TInterfaceObjectZKR::FindInterface(iid);
}

}  // namespace salvorin::testing
