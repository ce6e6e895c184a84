/*
 * Builds the main window from fixed positions and runs its two operations, the rescue and the copy
 * of a disk to a file. Changes to the source or the output folder lead to rbPhysicalDriveClick,
 * which decides whether Start is enabled; Start calls startHandler_, which pgc_1Change swaps
 * together with the page. Both operations go through RunOperation, and SetWork marks the start and
 * end of the work. F_bIsWork is the state they share: while it is set, page changes are undone, a
 * close is put off and decisions about guarded controls are stored for later.
 */
#include "app/Unit1.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/KindsChoice.h"
#include "app/KindsDialog.h"
#include "app/SalvorinApplication.h"
#include "app/WindowHosts.h"
#include "dialogs/DlgLook.h"
#include "dialogs/lzkrDlg.h"
#include "platform/Streams.h"
#include "recovery/carving/CarvingScan.h"
#include "recovery/imaging/DiskImaging.h"
#include "recovery/text/DriveLines.h"
#include "recovery/text/Messages.h"
#include "recovery/text/NumberFormat.h"
#include "recovery/RescueSettings.h"

namespace salvorin::app {
namespace {

constexpr int kRescuePage = recovery::OperationHost::kRescuePage;
constexpr int kDiskToFilePage = recovery::OperationHost::kDiskToFilePage;
// The pages' width as the window is designed; anchored controls keep their distance to it.
constexpr int kDesignPageWidth = 590;
// The window is one row taller than designed, for the settings that the designed Rescue page
// has no room for; that row lies below every designed control.
constexpr int kAddedRowsHeight = 24;
// Cancel, the lowest designed control at the left, ends at 349 + 25 = 374, so 380 clears it.
constexpr int kAddedRowTop = 380;

QLabel* MakeLabel(QWidget* parent, const QString& caption, int left, int top) {
  auto* label = new QLabel(caption, parent);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QSpinBox* MakeSpin(QWidget* parent, recovery::BudgetSetting setting, QRect place) {
  auto* spin = new QSpinBox(parent);
  // The range comes first: a spin box clamps its value to the range it has at that moment, and a
  // new one stops at 99.
  spin->setRange(setting.least, setting.most);
  spin->setValue(setting.initial);
  spin->setAlignment(Qt::AlignRight);
  spin->setGeometry(place);
  return spin;
}

// A right-aligned label keeps its right edge and grows to the left when its caption needs more room
// than designed (the stand-in font is wider than the designed one).
QLabel* MakeRightAlignedLabel(QWidget* parent, const QString& caption, QRect place) {
  auto* label = new QLabel(caption, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // A place at 276 with width 28 ends before 304. A caption that needs 35 pixels therefore starts
  // at 304 - 35 = 269 and still ends at the same edge.
  const int width = std::max(place.width(), label->sizeHint().width());
  label->setGeometry(place.right() + 1 - width, place.y(), width, place.height());
  return label;
}

QCheckBox* MakeCheckBox(QWidget* page, const QString& caption, QRect place) {
  auto* check = new QCheckBox(caption, page);
  check->setGeometry(place);
  // Here the left edge stays and the box grows to the right, so a wide caption is not cut off.
  check->resize(std::max(place.width(), check->sizeHint().width()), place.height());
  return check;
}

void ShowStandardError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QStringLiteral("Error"), text);
}

}  // namespace

TForm1::TForm1(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {
  setWindowTitle(QStringLiteral("Salvorin (Jpeg , AVI)"));
  setFont(dialogs::ServiceFont());
  resize(598, 403 + kAddedRowsHeight);
  pgc_1 = new QTabWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pgc_1);
  ts_1 = new QWidget;
  ts_2 = new QWidget;
  // The order of these two calls fixes the tab indexes, which the code compares with kRescuePage
  // and kDiskToFilePage.
  pgc_1->addTab(ts_1, QStringLiteral("Rescue"));
  pgc_1->addTab(ts_2, QStringLiteral("Disk to file"));
  BuildRescuePage();
  // Has to run before BuildKindsChoice, which measures its label against lbl_Cnt. ConnectHandlers
  // follows the four builders because it uses controls from both pages.
  BuildSharedControls();
  BuildKindsChoice();
  BuildDiskToFilePage();
  ConnectHandlers();
  // Set here because pgc_1Change runs only when the page changes, and the window opens on
  // "Rescue".
  startHandler_ = [this] { Button1Click_Rescue(); };
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  FormCreate();
}

void TForm1::BuildRescuePage() {
  rbFileMirrorFlashDisk = new QRadioButton(QStringLiteral("File Mirror Flash Disk"), ts_1);
  rbFileMirrorFlashDisk->setGeometry(8, 128, 164, 17);
  lblFileMirrorFlashDisk = MakeLabel(ts_1, QStringLiteral("File Mirror Flash Disk"), 194, 137);
  lblFileMirrorFlashDisk->setEnabled(false);
  Label2 = MakeLabel(ts_1, QStringLiteral("Size:"), 317, 137);
  Label2->setEnabled(false);
  lblSize = MakeLabel(ts_1, QStringLiteral("0"), 343, 137);
  QFont bold = lblSize->font();
  bold.setBold(true);
  lblSize->setFont(bold);
  lblSize->setEnabled(false);
  JvFilenameEdit1 = new FileNameEdit(ts_1, false);
  JvFilenameEdit1->setGeometry(8, 156, 570, 21);
  JvFilenameEdit1->setEnabled(false);
  AnchorRight(JvFilenameEdit1);
  Bevel1 = new QFrame(ts_1);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 190, 564, 3);
  Label3 = MakeLabel(ts_1, QStringLiteral("Directory Store"), 8, 204);
  EditDirSave = new QLineEdit(ts_1);
  EditDirSave->setReadOnly(true);
  EditDirSave->setGeometry(8, 222, 544, 21);
  AnchorRight(EditDirSave);
  SpeedButton2 = new QToolButton(ts_1);
  SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  SpeedButton2->setGeometry(553, 221, 23, 22);
  // The button keeps its size and moves with the page's right edge. Its margin is 590 - 576 = 14
  // pixels, where AnchorRight would stretch it instead.
  rightMoving_.emplace_back(SpeedButton2, kDesignPageWidth - (553 + 23));
  BuildMaxSizeGroup();
  BuildCustomGroup();
  lblTicRem = MakeLabel(ts_1, QStringLiteral("0"), 186, 316);
  lblTicRem->hide();
  Label4 = MakeLabel(ts_1, QStringLiteral("Rescue Files"), 243, 314);
  // The count stays clear of its caption, which the stand-in font makes wider than designed.
  LabelCount = MakeLabel(ts_1, QStringLiteral("0"), std::max(308, Label4->geometry().right() + 5), 314);
  LabelCount->setFont(bold);
  LabelCount->setMinimumWidth(80);
  chk_SkipRescue = MakeCheckBox(ts_1, QStringLiteral("Skip unreadable sectors"),
                                {9, kAddedRowTop, 170, 17});
  chk_WholeFiles = MakeCheckBox(ts_1, QStringLiteral("Whole files"), {317, kAddedRowTop, 120, 17});
  // On the row of the output folder's caption, free to its right: the names are the output's.
  chk_OriginalNames = MakeCheckBox(ts_1, QStringLiteral("Original names"), {317, 203, 150, 17});
  lbl_UnreadRescue = MakeLabel(ts_1, QString(), 186, kAddedRowTop + 2);
  lbl_UnreadRescue->hide();
  lbl_RateRescue = MakeLabel(ts_1, QString(), 440, kAddedRowTop + 2);
  lbl_RateRescue->hide();
  // Created without a parent, so it is a top-level window of its own. This form owns it, and
  // closeEvent has to close it along with the form.
  rescuedFiles = std::make_unique<RescuedFilesWindow>();
  btnRescuedFiles = new QPushButton(QStringLiteral("Rescued files\u2026"), ts_1);
  btnRescuedFiles->setGeometry(440, 4, 136, 23);
  rightMoving_.emplace_back(btnRescuedFiles, kDesignPageWidth - (440 + 136));
  // Lets eventFilter see the page's resize events, which is how the anchored controls follow its
  // width.
  ts_1->installEventFilter(this);
}

void TForm1::BuildMaxSizeGroup() {
  grpMaxSize = new QGroupBox(QStringLiteral("Max Size"), ts_1);
  grpMaxSize->setGeometry(8, 248, 283, 54);
  lblJpeg = MakeLabel(grpMaxSize, QStringLiteral("Jpeg"), 21, 23);
  edtJpeg = MakeSpin(grpMaxSize, recovery::kJpegBudget, {53, 18, 51, 21});
  lblMB = MakeLabel(grpMaxSize, QStringLiteral("MB"), 110, 20);
  lblAVI = MakeLabel(grpMaxSize, QStringLiteral("AVI"), 186, 20);
  edtAVI = MakeSpin(grpMaxSize, recovery::kAviBudget, {209, 16, 51, 21});
  Label1 = MakeLabel(grpMaxSize, QStringLiteral("MB"), 262, 20);
}

void TForm1::BuildCustomGroup() {
  grpCust = new QGroupBox(QStringLiteral("Custom file"), ts_1);
  grpCust->setGeometry(317, 249, 212, 64);
  chk_Cust = new QCheckBox(QStringLiteral("On"), grpCust);
  chk_Cust->setGeometry(3, 16, 38, 17);
  // On from the start. Button1Click_Rescue refuses to run only when this is off and no kind is
  // chosen either.
  chk_Cust->setChecked(true);
  edtMaskHex = new QLineEdit(QString::fromUtf8(recovery::kDefaultSignature), grpCust);
  edtMaskHex->setGeometry(57, 14, 121, 21);
  lbl_1 = MakeLabel(grpCust, QStringLiteral("HEX"), 184, 16);
  lbl_Ext = MakeLabel(grpCust, QStringLiteral("Ext"), 8, 40);
  edt_Ext = new QLineEdit(QString::fromUtf8(recovery::kDefaultExtension), grpCust);
  edt_Ext->setGeometry(37, 37, 44, 21);
  spin_Cust = MakeSpin(grpCust, recovery::kCustomBudget, {117, 40, 51, 21});
  Label5 = MakeLabel(grpCust, QStringLiteral("MB"), 174, 43);
}

void TForm1::BuildSharedControls() {
  // These controls start out on ts_1; MoveSharedControlsTo hands them to whichever page is
  // showing.
  rbPhysicalDrive = new QRadioButton(QStringLiteral("Physical Drive"), ts_1);
  rbPhysicalDrive->setGeometry(8, 8, 164, 17);
  cbbPhysDrive = new QComboBox(ts_1);
  cbbPhysDrive->setGeometry(8, 31, 570, 21);
  cbbPhysDrive->setEnabled(false);
  AnchorRight(cbbPhysDrive);
  rbLogicalDrive = new QRadioButton(QStringLiteral("Logical Drive"), ts_1);
  rbLogicalDrive->setGeometry(8, 68, 164, 17);
  cbbLogicalDrive = new QComboBox(ts_1);
  cbbLogicalDrive->setGeometry(8, 91, 570, 21);
  AnchorRight(cbbLogicalDrive);
  // The radio buttons form one group per page: the three on "Rescue", the two drive buttons on
  // "Disk to file", where "File Mirror Flash Disk" keeps its state unseen.
  progrs_1 = new QProgressBar(ts_1);
  progrs_1->setGeometry(30, 306, 128, 16);
  progrs_1->setRange(0, 100);
  progrs_1->setValue(0);
  progrs_1->setTextVisible(false);
  progrs_1->setStyleSheet(QStringLiteral(
      "QProgressBar { border: none; background: palette(base); }"
      "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
      " stop:0 #1d4fa0, stop:1 #6fa8f0); }"));
  rzAni_1 = new BusyAnimator(ts_1);
  rzAni_1->setGeometry(9, 306, 16, 16);
  BitBtnRun = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Start"), ts_1);
  BitBtnRun->setGeometry(9, 324, 150, 25);
  // Stays off until rbPhysicalDriveClick or edt_FileNameStoreChange finds enough input to start
  // with.
  BitBtnRun->setEnabled(false);
  btnCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              QStringLiteral("Cancel"), ts_1);
  btnCancel->setGeometry(9, 349, 150, 25);
  lbl_MSz = MakeRightAlignedLabel(ts_1, QStringLiteral("MaxSize"), {264, 333, 40, 13});
  lbl_MaxSize = MakeLabel(ts_1, QStringLiteral("0"), 310, 333);
  // MakeLabel sized the label for "0"; the minimum width leaves room for longer values.
  lbl_MaxSize->setMinimumWidth(200);
  lbl_Cnt = MakeRightAlignedLabel(ts_1, QStringLiteral("Count"), {276, 352, 28, 13});
  lbl_Count = MakeLabel(ts_1, QStringLiteral("0"), 310, 352);
  lbl_Count->setMinimumWidth(200);
}

// Beside Start and Cancel, left of the size and count labels: the one free place on the page
// next to the other settings of the rescue. The label reaches to the count's caption, which grows
// to the left with the stand-in font.
void TForm1::BuildKindsChoice() {
  btnKinds = new QPushButton(QStringLiteral("Kinds\u2026"), ts_1);
  btnKinds->setGeometry(168, 324, 72, 25);
  lbl_Kinds = new QLabel(ts_1);
  // With the count caption at its designed 276 this gives 276 - 6 - 170 = 100 pixels, and less
  // when that caption has grown to the left.
  lbl_Kinds->setGeometry(170, 349, lbl_Cnt->x() - 6 - 170, 25);
  chosenKinds_ = LoadKinds(*settings_);
  ShowKinds();
}

void TForm1::BuildDiskToFilePage() {
  lblFileDrive = MakeLabel(ts_2, QStringLiteral("FileName drive store "), 8, 136);
  edt_FileNameStore = new FileNameEdit(ts_2, true);
  edt_FileNameStore->setGeometry(8, 156, 570, 21);
  AnchorRight(edt_FileNameStore);
  chk_SkipImage = MakeCheckBox(ts_2, QStringLiteral("Skip unreadable sectors"), {8, 200, 170, 17});
  lbl_UnreadImage = MakeLabel(ts_2, QString(), 186, 202);
  lbl_UnreadImage->hide();
  lbl_RateImage = MakeLabel(ts_2, QString(), 8, 224);
  lbl_RateImage->hide();
  ts_2->installEventFilter(this);
}

void TForm1::ConnectHandlers() {
  for (QRadioButton* radio : {rbPhysicalDrive, rbLogicalDrive, rbFileMirrorFlashDisk})
    connect(radio, &QRadioButton::clicked, this, Guarded([this, radio] {
              // The others are unchecked first, because rbPhysicalDriveClick takes the first
              // checked button it meets and would otherwise act on a stale one.
              UncheckOtherSources(radio);
              rbPhysicalDriveClick();
            }));
  for (QComboBox* list : {cbbPhysDrive, cbbLogicalDrive})
    connect(list, &QComboBox::currentIndexChanged, this, Guarded([this] { rbPhysicalDriveClick(); }));
  // Naming an image can lead to ShowImageSize, which throws when the file does not open; Guarded
  // turns that into a message box.
  connect(JvFilenameEdit1, &FileNameEdit::textChanged, this,
          Guarded([this] { rbPhysicalDriveClick(); }));
  connect(EditDirSave, &QLineEdit::textChanged, this, Guarded([this] { rbPhysicalDriveClick(); }));
  connect(edt_FileNameStore, &FileNameEdit::textChanged, this,
          Guarded([this] { edt_FileNameStoreChange(); }));
  connect(SpeedButton2, &QToolButton::clicked, this, Guarded([this] { SpeedButton2Click(); }));
  connect(btnRescuedFiles, &QPushButton::clicked, this, [this] {
    rescuedFiles->show();
    rescuedFiles->raise();
  });
  connect(btnKinds, &QPushButton::clicked, this, Guarded([this] { btnKindsClick(); }));
  connect(btnCancel, &QPushButton::clicked, this, Guarded([this] { btnCancelClick(); }));
  // Looks up startHandler_ at the moment of the click, so changing pages needs no new connection.
  connect(BitBtnRun, &QPushButton::clicked, this, Guarded([this] { startHandler_(); }));
  connect(pgc_1, &QTabWidget::currentChanged, this, Guarded([this] { pgc_1Change(); }));
  // The filter goes on the inner line edit, since that is the widget that receives the keys.
  JvFilenameEdit1->edit()->installEventFilter(this);
  edt_FileNameStore->edit()->installEventFilter(this);
}

// The toolkit's grouping unchecks one other button only, and two are checked after the drive
// buttons come back from "Disk to file".
void TForm1::UncheckOtherSources(QRadioButton* chosen) {
  // The parent test spares "File Mirror Flash Disk" when a drive is chosen on the other page.
  // setChecked does not emit clicked, so these calls do not run the click handlers again.
  for (QRadioButton* radio : {rbPhysicalDrive, rbLogicalDrive, rbFileMirrorFlashDisk})
    if (radio != chosen && radio->parentWidget() == chosen->parentWidget()) radio->setChecked(false);
}

void TForm1::FormCreate() {
  pgc_1->setCurrentIndex(kRescuePage);
  const std::string separator = ThousandsSeparator().toStdString();
  const struct {
    QComboBox* list;
    recovery::DriveList lines;
  } lists[] = {{cbbPhysDrive, recovery::ListPhysicalDrives(separator)},
               {cbbLogicalDrive, recovery::ListLogicalDrives(separator)}};
  for (const auto& [list, drives] : lists) {
    // Clearing and filling a combo box changes its current index, which would call
    // rbPhysicalDriveClick for choices nobody made.
    const QSignalBlocker quiet(list);
    list->clear();
    for (const std::string& line : drives.lines) list->addItem(QString::fromStdString(line));
    // The lines gathered before the error are already in the list and stay there.
    if (drives.readError) ShowStandardError(this, QString::fromUtf8(recovery::messages::kErrorReadDisk));
    // Adding the first line to an empty combo box selects it. With -1 the current text is empty,
    // so Start stays off until a drive is picked.
    list->setCurrentIndex(-1);
  }
}

void TForm1::FormShow() {
  lblSize->setText(QString());
  LabelCount->setText(QString());
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show comes from the window system, as when a minimised window is restored.
  // Skipping it keeps the size and count of a rescue on view.
  if (!event->spontaneous()) FormShow();
}

// Only raises a flag; the operation goes on until it takes notice of it.
void TForm1::btnCancelClick() { F_bCancel = true; }

void TForm1::btnKindsClick() {
  KindsDialog dialog(chosenKinds_, chk_Cust->isChecked(), this);
  // Leaving the dialog any other way keeps both the choice in memory and the stored one.
  if (dialog.exec() != QDialog::Accepted) return;
  chosenKinds_ = dialog.Chosen();
  SaveKinds(*settings_, chosenKinds_);
  ShowKinds();
}

// Elided to the label's width; the whole choice shows as its tip.
void TForm1::ShowKinds() {
  const QString caption = KindsCaption(chosenKinds_);
  lbl_Kinds->setText(QFontMetrics(lbl_Kinds->font()).elidedText(caption, Qt::ElideRight,
                                                                 lbl_Kinds->width()));
  lbl_Kinds->setToolTip(caption);
}

// The folder browser starts at the desktop, the root of its tree; where there is no desktop folder,
// at the home folder, since a missing start folder would be offered as the choice and refused.
QString TForm1::FolderBrowserStart() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

void TForm1::SpeedButton2Click() {
  // Emptying the field disables Start through textChanged. A cancelled browser thus leaves no
  // folder chosen, not the earlier one.
  EditDirSave->setText(QString());
  const QString folder = QFileDialog::getExistingDirectory(this, {}, FolderBrowserStart());
  if (!folder.isEmpty()) EditDirSave->setText(folder);
}

// Works out the source state anew on each change instead of adjusting it. With no button checked,
// the three source fields and Start are disabled, and F_ReadDATA keeps its last value.
void TForm1::rbPhysicalDriveClick() {
  for (QWidget* label : std::initializer_list<QWidget*>{lblFileMirrorFlashDisk, Label2, lblSize})
    label->setEnabled(false);
  bool physical = false, logical = false, image = false, start = false;
  if (rbPhysicalDrive->isChecked()) {
    physical = true;
    start = !cbbPhysDrive->currentText().isEmpty();
    F_ReadDATA = recovery::TReadDATA::rdHardDisk;
  } else if (rbLogicalDrive->isChecked()) {
    logical = true;
    start = !cbbLogicalDrive->currentText().isEmpty();
    F_ReadDATA = recovery::TReadDATA::rdLogicDisk;
  } else if (rbFileMirrorFlashDisk->isChecked()) {
    image = true;
    for (QWidget* label : std::initializer_list<QWidget*>{lblFileMirrorFlashDisk, Label2, lblSize})
      label->setEnabled(true);
    start = !JvFilenameEdit1->text().isEmpty();
    F_ReadDATA = recovery::TReadDATA::rdFile;
  }
  // These go through SetEnabledAsDecided because the output folder can still change during a run,
  // when the guarded controls must stay disabled.
  SetEnabledAsDecided(cbbPhysDrive, physical);
  SetEnabledAsDecided(cbbLogicalDrive, logical);
  SetEnabledAsDecided(JvFilenameEdit1, image);
  // The size shows before the folder test, so it shows as soon as the image is named.
  SetEnabledAsDecided(BitBtnRun, start);
  // The image field and its size label stay on the "Rescue" page, so the file is not opened while
  // the other page is showing.
  if (image && start && pgc_1->currentIndex() == kRescuePage) ShowImageSize();
  if (physical || logical || image)
    SetEnabledAsDecided(BitBtnRun, start && !EditDirSave->text().isEmpty());
}

// The image's size in thousands of bytes; an image that does not open raises, as a file stream does.
void TForm1::ShowImageSize() {
  platform::TFileStream image(JvFilenameEdit1->text().toStdString(), platform::fmOpenRead);
  // Whole thousands, rounded down: 7,948,800 bytes give 7948, and a file under 1000 bytes gives 0.
  const std::int64_t kilobytes = image.Size() / 1000;
  lblSize->setText(QString::fromStdString(
                       recovery::FormatNumber(kilobytes, ThousandsSeparator().toStdString())) +
                   QStringLiteral(" Kbyte"));
  lblSize->adjustSize();
}

void TForm1::edt_FileNameStoreChange() {
  SetEnabledAsDecided(BitBtnRun, !edt_FileNameStore->text().isEmpty());
}

void TForm1::pgc_1Change() {
  if (F_bIsWork) {
    // Without the blocker, going back to the working page would emit currentChanged and enter this
    // method again. Returning early also leaves the stored texts and the start handler as they
    // are.
    const QSignalBlocker quiet(pgc_1);
    pgc_1->setCurrentIndex(F_iWorkIndexPage);
    return;
  }
  switch (pgc_1->currentIndex()) {
    case kRescuePage:
      MoveSharedControlsTo(ts_1);
      // The texts stored when the user left this page. The two fields belong to it and are not
      // among the shared controls.
      EditDirSave->setText(F_sTmpDir);
      JvFilenameEdit1->setText(F_sTmpFile);
      startHandler_ = [this] { Button1Click_Rescue(); };
      break;
    case kDiskToFilePage:
      MoveSharedControlsTo(ts_2);
      F_sTmpDir = EditDirSave->text();
      F_sTmpFile = JvFilenameEdit1->text();
      startHandler_ = [this] { Button1Click_DiskToFile(); };
      break;
    default: break;
  }
}

// The twelve shared controls, in their order; they keep their places on either page.
void TForm1::MoveSharedControlsTo(QWidget* page) {
  const std::initializer_list<QWidget*> shared = {
      rbPhysicalDrive, cbbPhysDrive, rbLogicalDrive, cbbLogicalDrive, progrs_1, rzAni_1,
      BitBtnRun, btnCancel, lbl_MSz, lbl_MaxSize, lbl_Cnt, lbl_Count};
  for (QWidget* control : shared) {
    // Taken before setParent, which moves a widget to the new parent's corner and hides it; hence
    // also the show below.
    const QRect place = control->geometry();
    control->setParent(page);
    control->setGeometry(place);
    control->show();
    // Progress, size and count start again from zero, so that one page does not display the
    // results of the other.
    if (control == progrs_1) progrs_1->setValue(0);
    if (control == lbl_MaxSize || control == lbl_Count)
      static_cast<QLabel*>(control)->setText(QStringLiteral("0"));
  }
  // The page may have been resized while the controls were on the other one. This comes after the
  // loop because ApplyAnchors picks controls by their current parent.
  ApplyAnchors(page);
}

void TForm1::Button1Click_Rescue() {
  RunOperation([this] {
    // The custom signature may have been turned off after no kind was chosen.
    if (chosenKinds_.empty() && !chk_Cust->isChecked()) {
      dialogs::GlobalDlg().MessageShowText_Error(recovery::messages::kNothingToLookFor, "");
      return;
    }
    // Comes before the scan, so that the window starts over with this run's folder before new
    // files arrive.
    rescuedFiles->Reset(EditDirSave->text());
    WindowScanHost host(*this);
    recovery::RunCarvingScan(host);
    // Added files wait up to 250 ms before they are listed. Without this flush a short scan could
    // find a file and still see a row count of 0 below.
    rescuedFiles->Model().Flush();
    // When a close is pending, the pictures window is not brought up just before the form goes
    // away.
    if (rescuedFiles->Model().rowCount() > 0 && !closeRequested_) {
      rescuedFiles->show();
      rescuedFiles->raise();
    }
  });
}

void TForm1::Button1Click_DiskToFile() {
  RunOperation([this] {
    WindowImageHost host(*this);
    recovery::RunDiskImaging(host);
  });
}

// A close asked for during the operation waits for its end block.
void TForm1::RunOperation(const std::function<void()>& operation) {
  // A second start during a run would nest one operation inside the other.
  if (F_bIsWork) return;
  operation();
  // The operation must have ended its work through SetWork by now: while F_bIsWork is set,
  // closeEvent would refuse this close and record the request again. The flag is cleared first so
  // that one request leads to one close.
  if (closeRequested_) {
    closeRequested_ = false;
    close();
  }
}

// While busy, Start and the source selectors take no input. Their states from before the run come
// back at its end, changed only by what the handlers decided for them meanwhile.
void TForm1::SetWork(bool busy, int page) {
  // A repeated call must change nothing. A second busy call would save the states of controls that
  // are already disabled, and they would stay disabled after the run.
  if (busy == F_bIsWork) return;
  F_bIsWork = busy;
  // Set before ShowUnreadable, which chooses its label by this page.
  F_iWorkIndexPage = page;
  if (busy) {
    ShowUnreadable(0);
    for (QWidget* control : GuardedControls()) {
      // Saved before disabling, so that the end of the run restores what each control had and does
      // not simply enable it.
      savedEnabled_[control] = control->isEnabled();
      control->setEnabled(false);
    }
  } else {
    for (const auto& [control, enabled] : savedEnabled_) control->setEnabled(enabled);
    savedEnabled_.clear();
    // The rates are hidden with the end of the run, while a count of unreadable sectors stays
    // visible until the next one starts.
    lbl_RateRescue->hide();
    lbl_RateImage->hide();
  }
}

// Cancel is left out because it must work during a run. Keep the array's size equal to the list:
// with fewer entries the rest would be null, and SetWork calls through each pointer.
std::array<QWidget*, 13> TForm1::GuardedControls() const {
  return {BitBtnRun,       rbPhysicalDrive, rbLogicalDrive,    rbFileMirrorFlashDisk,
          cbbPhysDrive,    cbbLogicalDrive, JvFilenameEdit1,   edt_FileNameStore,
          chk_SkipRescue,  chk_SkipImage,   chk_WholeFiles,    btnKinds,
          chk_OriginalNames};
}

// During a run the decision for a guarded control goes into its saved state. If the user clears
// the output folder meanwhile, false is stored for Start, and Start comes back disabled even
// though it was enabled when the run began.
void TForm1::SetEnabledAsDecided(QWidget* control, bool enabled) {
  const auto saved = savedEnabled_.find(control);
  if (F_bIsWork && saved != savedEnabled_.end())
    saved->second = enabled;
  else
    control->setEnabled(enabled);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!F_bIsWork) {
    // The pictures window is separate and would otherwise stay open after this one.
    rescuedFiles->close();
    event->accept();
    return;
  }
  // The running operation still works with this form, so the close is refused now. The cancel flag
  // asks it to end, and RunOperation then closes the form.
  F_bCancel = true;
  closeRequested_ = true;
  event->ignore();
}

// The file-name edits discard every key-down; typed characters still arrive.
bool TForm1::JvFilenameEdit1KeyDown(const QKeyEvent& key) const {
  // True makes eventFilter drop the key. That covers keys that carry no text, such as the arrows,
  // and Delete, whose text is the character 7f.
  return key.text().isEmpty() || key.text() == QStringLiteral("\x7f");
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      (watched == JvFilenameEdit1->edit() || watched == edt_FileNameStore->edit()))
    return JvFilenameEdit1KeyDown(static_cast<const QKeyEvent&>(*event));
  // The resize is not consumed: it goes on to the base class, and the page handles it as usual.
  if (event->type() == QEvent::Resize && (watched == ts_1 || watched == ts_2))
    ApplyAnchors(static_cast<QWidget*>(watched));
  return QWidget::eventFilter(watched, event);
}

void TForm1::AnchorRight(QWidget* control) {
  // Call this after setGeometry, as the margin comes from the current place. A field at 8 with
  // width 570 has its right edge at 577, which gives 590 - 577 - 1 = 12.
  rightAnchored_.emplace_back(control, kDesignPageWidth - control->geometry().right() - 1);
}

void TForm1::ApplyAnchors(QWidget* page) {
  // On a page 700 pixels wide, a field at 8 with margin 12 becomes 700 - 8 - 12 = 680 wide. Shared
  // controls on the other page are skipped and catch up when they move here.
  for (const auto& [control, margin] : rightAnchored_)
    if (control->parentWidget() == page)
      control->resize(page->width() - control->x() - margin, control->height());
  // A button 23 wide with margin 14 goes to 700 - 23 - 14 = 663 on the same page.
  for (const auto& [control, margin] : rightMoving_)
    if (control->parentWidget() == page)
      control->move(page->width() - control->width() - margin, control->y());
}

void TForm1::ShowUnreadable(std::int64_t sectors) {
  // Chosen by the page the work belongs to, not by the tab that is showing.
  QLabel* label = F_iWorkIndexPage == kRescuePage ? lbl_UnreadRescue : lbl_UnreadImage;
  label->setText(QStringLiteral("Unreadable sectors: ") +
                 QString::fromStdString(recovery::FormatNumber(sectors, ThousandsSeparator().toStdString())));
  label->adjustSize();
  // Zero hides the label, which is how SetWork clears the count of the previous run.
  label->setVisible(sectors > 0);
}

void TForm1::ShowRate(const QString& text) {
  QLabel* label = F_iWorkIndexPage == kRescuePage ? lbl_RateRescue : lbl_RateImage;
  // An unchanged text is not set or measured again.
  if (label->text() != text) {
    label->setText(text);
    label->adjustSize();
  }
  // Decided even when the text is the same, because SetWork hides the label without clearing it. A
  // rate that arrives after the run does not bring it back.
  label->setVisible(F_bIsWork && !text.isEmpty());
}

// The default locale decides, so the same number may read 12,345 on one system and 12.345 on
// another.
QString TForm1::ThousandsSeparator() const { return QLocale().groupSeparator(); }

}  // namespace salvorin::app
