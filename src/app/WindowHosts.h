// The window as the host of the operations: the controls give the settings, the labels and the bar
// show the progress, the message service shows the outcome, and the event loop is the pump.
#pragma once

#include <QCoreApplication>
#include <QMessageBox>
#include <algorithm>

#include "app/KindsChoice.h"
#include "app/Unit1.h"
#include "dialogs/lzkrDlg.h"
#include "recovery/ImageHost.h"
#include "recovery/text/NumberFormat.h"
#include "recovery/checks/KindChecks.h"
#include "recovery/checks/PhotoCheck.h"
#include "recovery/reading/RateMeter.h"
#include "recovery/ScanHost.h"

namespace salvorin::app {

// Connects the window's controls to the interfaces through which the rescue and imaging operations
// ask for settings and report progress. The template carries what both operations share, written
// once over either interface, and the two final classes add the answers of their own page.
// Settings are read from the controls at the moment of each call, so the form must outlive the
// host. ShowSourceSize has to come before ShowBytesDone for the rate text to be worked out against
// the real total.
template <typename HostInterface>
class WindowOperationHost : public HostInterface {
 public:
  explicit WindowOperationHost(TForm1& form) : form_(form) {}

  recovery::TReadDATA SourceKind() override { return form_.F_ReadDATA; }
  std::string PhysDriveText() override { return form_.cbbPhysDrive->currentText().toStdString(); }
  std::string LogicalDriveText() override {
    return form_.cbbLogicalDrive->currentText().toStdString();
  }
  // The bar shows 0 to 100; the percentage itself may pass 100.
  void ShowPercent(std::int64_t percent) override {
    // The clamp runs in 64 bits before the narrowing, so a very large percentage ends at 100
    // instead of wrapping in the cast.
    form_.progrs_1->setValue(static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100)));
  }
  void ShowBytesDone(std::int64_t bytes) override {
    form_.lbl_Count->setText(Grouped(bytes));
    // The sample goes in first, so that the text made from the meter already counts these bytes.
    rate_.Sample(bytes);
    form_.ShowRate(QString::fromStdString(recovery::RateText(rate_, sourceSize_)));
  }
  void ShowSourceSize(std::int64_t bytes) override {
    form_.lbl_MaxSize->setText(Grouped(bytes));
    sourceSize_ = bytes;
  }
  void ShowFilesStarted(std::int32_t count) override {
    form_.LabelCount->setText(QString::number(count));
  }
  void ShowUnreadable(std::int64_t sectors) override { form_.ShowUnreadable(sectors); }
  void SetAnimation(bool running) override { form_.rzAni_1->SetAnimate(running); }
  bool IsWork() override { return form_.F_bIsWork; }
  void SetWork(bool busy, int page) override { form_.SetWork(busy, page); }
  void MessageShowText_Error(const std::string& sMsg, const std::string& sTitle) override {
    dialogs::GlobalDlg().MessageShowText_Error(sMsg, sTitle);
  }
  void MessageShowText_Ok(const std::string& sMsg, const std::string& sTitle) override {
    dialogs::GlobalDlg().MessageShowText_Ok(sMsg, sTitle);
  }
  // Handlers run inside this call, so a Cancel click can arrive in the middle of an operation. The
  // disabling done by SetWork keeps a second Start from nesting in the first.
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  // Hands out the window's own atomic, so whoever holds the reference sees a later change without
  // asking again.
  const std::atomic<bool>& CancelFlag() override { return form_.F_bCancel; }
  void ClearCancel() override { form_.F_bCancel = false; }

 protected:
  TForm1& form_;

 private:
  // The meter and the size start empty with each host object, and nothing here resets them.
  recovery::RateMeter rate_;
  std::int64_t sourceSize_ = 0;

  QString Grouped(std::int64_t value) const {
    return QString::fromStdString(
        recovery::FormatNumber(value, form_.ThousandsSeparator().toStdString()));
  }
};

class WindowScanHost final : public WindowOperationHost<recovery::ScanHost> {
 public:
  using WindowOperationHost::WindowOperationHost;

  std::string ImageFileName() override { return form_.JvFilenameEdit1->text().toStdString(); }
  bool SkipUnreadable() override { return form_.chk_SkipRescue->isChecked(); }
  std::string MapFileName() override { return {}; }
  bool CustomOn() override { return form_.chk_Cust->isChecked(); }
  // Latin-1 gives one byte for a character, where the UTF-8 of the other text settings may give
  // several.
  std::string CustomHex() override { return form_.edtMaskHex->text().toLatin1().toStdString(); }
  std::string CustomExt() override { return form_.edt_Ext->text().toStdString(); }
  std::string OutputFolder() override { return form_.EditDirSave->text().toStdString(); }
  std::int32_t JpegBudget() override { return form_.edtJpeg->value(); }
  std::int32_t AviBudget() override { return form_.edtAVI->value(); }
  std::int32_t CustomBudget() override { return form_.spin_Cust->value(); }
  bool WholeFiles() override { return form_.chk_WholeFiles->isChecked(); }
  bool OriginalNames() override { return form_.chk_OriginalNames->isChecked(); }
  std::string Kinds() override { return KindsText(form_.ChosenKinds()); }
  // The window of rescued files must exist before a scan runs, as the pointer is used unchecked.
  void FileClosed(const recovery::RescuedFile& file) override {
    form_.rescuedFiles->Add(file);
  }
  // Only the class Whole counts as decoding; every other result of CheckPhoto gives false.
  bool PhotoDecodes(std::span<const std::uint8_t> photo,
                    std::span<const std::int64_t> joins) override {
    return recovery::CheckPhoto(photo, joins) == recovery::PhotoClass::Whole;
  }
  // JoinRoughness is handed over uncalled, as the judge itself, while the two below call a
  // function that supplies theirs.
  JoinJudge JudgeOfJoins() override { return recovery::JoinRoughness; }
  SampleJudge JudgeOfSamples() override { return recovery::SampleJudgeOfClips(); }
  AudioSplitter SplitterOfAudio() override { return recovery::AudioSplitterOfClips(); }
};

class WindowImageHost final : public WindowOperationHost<recovery::ImageHost> {
 public:
  using WindowOperationHost::WindowOperationHost;

  std::string ImageFileStore() override { return form_.edt_FileNameStore->text().toStdString(); }
  bool SkipUnreadable() override { return form_.chk_SkipImage->isChecked(); }
  // Skipping leaves holes that a later run may fill: the map beside the image tells where.
  std::string MapFileName() override {
    // The suffix follows the whole name, so disk.img gets the map disk.img.map and the image's own
    // extension stays.
    return SkipUnreadable() ? ImageFileStore() + ".map" : std::string();
  }
  // Start copies the whole drive again; taking up an earlier run is the command line's.
  bool ResumeFromMap() override { return false; }
  bool RetryUnreadable() override { return false; }
  // The box is modal to the window and returns only once it is dismissed, so the operation waits
  // here.
  void MessageDlg_Error(const std::string& sMsg) override {
    QMessageBox::critical(&form_, QStringLiteral("Error"), QString::fromStdString(sMsg));
  }
};

}  // namespace salvorin::app
