// The main window: two pages, "Rescue" and "Disk to file", that share the source selectors, the
// Start and Cancel buttons, the progress bar, the busy animation and the size and count labels.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QKeyEvent>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/BusyAnimator.h"
#include "app/FileNameEdit.h"
#include "app/RescuedFilesWindow.h"
#include "recovery/reading/Sources.h"
#include "recovery/kinds/Families.h"

namespace salvorin::app {

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate, which fills the drive lists. The window's own settings
  // (the kinds chosen) are read from and kept in `settings`.
  explicit TForm1(std::unique_ptr<QSettings> settings);

  // The controls, by their names.
  QTabWidget* pgc_1;
  QWidget* ts_1;
  QWidget* ts_2;
  QRadioButton* rbPhysicalDrive;
  QComboBox* cbbPhysDrive;
  QRadioButton* rbLogicalDrive;
  QComboBox* cbbLogicalDrive;
  QRadioButton* rbFileMirrorFlashDisk;
  QLabel* lblFileMirrorFlashDisk;
  QLabel* Label2;
  QLabel* lblSize;
  FileNameEdit* JvFilenameEdit1;
  QFrame* Bevel1;
  QLabel* Label3;
  QLineEdit* EditDirSave;
  QToolButton* SpeedButton2;
  QGroupBox* grpMaxSize;
  QLabel* lblJpeg;
  QSpinBox* edtJpeg;
  QLabel* lblMB;
  QLabel* lblAVI;
  QSpinBox* edtAVI;
  QLabel* Label1;
  QGroupBox* grpCust;
  QCheckBox* chk_Cust;
  QLineEdit* edtMaskHex;
  QLabel* lbl_1;
  QLabel* lbl_Ext;
  QLineEdit* edt_Ext;
  QSpinBox* spin_Cust;
  QLabel* Label5;
  BusyAnimator* rzAni_1;
  QProgressBar* progrs_1;
  QLabel* lblTicRem;
  QLabel* Label4;
  QLabel* LabelCount;
  QLabel* lbl_MSz;
  QLabel* lbl_MaxSize;
  QLabel* lbl_Cnt;
  QLabel* lbl_Count;
  QPushButton* BitBtnRun;
  QPushButton* btnCancel;
  QLabel* lblFileDrive;
  FileNameEdit* edt_FileNameStore;
  // Going on past unreadable sectors, one setting for each page, with the count met so far.
  QCheckBox* chk_SkipRescue;
  QCheckBox* chk_WholeFiles;
  // Rescued files take the names and times the card's directories still hold.
  QCheckBox* chk_OriginalNames;
  QLabel* lbl_UnreadRescue;
  QCheckBox* chk_SkipImage;
  QLabel* lbl_UnreadImage;
  // The rate over the last seconds and the time left, while an operation runs.
  QLabel* lbl_RateRescue;
  QLabel* lbl_RateImage;
  // Opens the window of the rescued files, which also opens by itself after a rescue with files.
  QPushButton* btnRescuedFiles;
  std::unique_ptr<RescuedFilesWindow> rescuedFiles;
  // Opens the choice of the kinds of files to look for; the label beside it shows the choice.
  QPushButton* btnKinds;
  QLabel* lbl_Kinds;

  // The handlers.
  void Button1Click_Rescue();
  void Button1Click_DiskToFile();
  void FormShow();
  void SpeedButton2Click();
  void FormCreate();
  void rbPhysicalDriveClick();
  void btnCancelClick();
  void pgc_1Change();
  void edt_FileNameStoreChange();
  void btnKindsClick();

  // The state the operations share with the window.
  std::atomic<bool> F_bCancel = false;
  bool F_bIsWork = false;
  int F_iWorkIndexPage = 0;
  recovery::TReadDATA F_ReadDATA = recovery::TReadDATA::rdHardDisk;
  QString F_sTmpDir;
  QString F_sTmpFile;
  // The kinds the rescue looks for besides the custom signature, in the table's order.
  const recovery::kinds::KindList& ChosenKinds() const { return chosenKinds_; }

  // The file-name edits' key-down handler: True discards the key.
  bool JvFilenameEdit1KeyDown(const QKeyEvent& key) const;

  // While busy, Start and the source selectors take no input.
  void SetWork(bool busy, int page);
  QString ThousandsSeparator() const;
  // The count of unreadable sectors read as zeros, on the page of the running operation.
  void ShowUnreadable(std::int64_t sectors);
  // On the page of the running operation; hidden when `text` is empty or nothing runs.
  void ShowRate(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildRescuePage();
  void BuildCustomGroup();
  void BuildMaxSizeGroup();
  void BuildKindsChoice();
  void BuildSharedControls();
  void BuildDiskToFilePage();
  void ConnectHandlers();
  void UncheckOtherSources(QRadioButton* chosen);
  void MoveSharedControlsTo(QWidget* page);
  void ShowImageSize();
  void ShowKinds();
  static QString FolderBrowserStart();
  void RunOperation(const std::function<void()>& operation);
  std::array<QWidget*, 13> GuardedControls() const;
  // A handler's decision for a control; while busy, a guarded control takes it at the run's end.
  void SetEnabledAsDecided(QWidget* control, bool enabled);
  void AnchorRight(QWidget* control);
  void ApplyAnchors(QWidget* page);

  std::unique_ptr<QSettings> settings_;
  recovery::kinds::KindList chosenKinds_;
  std::function<void()> startHandler_;
  bool closeRequested_ = false;
  std::map<QWidget*, bool> savedEnabled_;
  // Controls whose right edge keeps its distance to the page's right edge.
  std::vector<std::pair<QWidget*, int>> rightAnchored_;
  std::vector<std::pair<QWidget*, int>> rightMoving_;
};

}  // namespace salvorin::app
