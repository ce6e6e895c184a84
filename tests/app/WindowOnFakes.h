// The main window on a fake platform, with a message service that records what it is asked to show.
// A test class derives from it, serves its drives and volumes on `fake`, then calls ShowWindow.
#pragma once

#include <QSettings>
#include <memory>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "RecordingDlg.h"
#include "TempDir.h"
#include "app/Unit1.h"
#include "dialogs/lzkrDlg.h"

namespace salvorin::testing {

class WindowOnFakes {
 protected:
  // A fresh folder and platform, with nothing served yet.
  void MakeFakes();
  // Installs the platform and the message service, then builds and shows the window.
  void ShowWindow();
  // Undoes both, in reverse.
  void TearDown();
  // The window's settings, kept in the test's folder so that the user's own are never read or
  // written.
  std::unique_ptr<QSettings> Settings() const;
  // The texts the message service was asked to show, in order.
  std::vector<std::string> Messages() const;

  std::unique_ptr<TempDir> dir;
  std::unique_ptr<FakePlatform> fake;
  std::unique_ptr<RecordingDlg> dlg;
  std::unique_ptr<app::TForm1> form;

 private:
  std::unique_ptr<platform::ScopedPlatform> platformScope_;
  std::unique_ptr<dialogs::ScopedGlobalDlg> dlgScope_;
};

}  // namespace salvorin::testing
