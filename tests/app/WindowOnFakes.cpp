/*
 * Builds the fakes in two steps, so that a test can serve drives between them and the window finds
 * them when it is built.
 */
#include "WindowOnFakes.h"

namespace salvorin::testing {

void WindowOnFakes::MakeFakes() {
  dir = std::make_unique<TempDir>();
  fake = std::make_unique<FakePlatform>();
}

void WindowOnFakes::ShowWindow() {
  platformScope_ = std::make_unique<platform::ScopedPlatform>(*fake);
  dlg = std::make_unique<RecordingDlg>();
  dlgScope_ = std::make_unique<dialogs::ScopedGlobalDlg>(*dlg);
  form = std::make_unique<app::TForm1>(Settings());
  form->show();
}

void WindowOnFakes::TearDown() {
  // The window goes first, while the platform and message service it uses are still installed;
  // each scope then ends before the object it was given is freed.
  form.reset();
  dlgScope_.reset();
  dlg.reset();
  platformScope_.reset();
  fake.reset();
  dir.reset();
}

std::unique_ptr<QSettings> WindowOnFakes::Settings() const {
  return std::make_unique<QSettings>(QString::fromStdString(*dir / "settings.ini"),
                                     QSettings::IniFormat);
}

std::vector<std::string> WindowOnFakes::Messages() const {
  std::vector<std::string> texts;
  for (const auto& m : dlg->messages) texts.push_back(m.sMsg);
  return texts;
}

}  // namespace salvorin::testing
