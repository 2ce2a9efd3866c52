#include "app/main_dialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include "app/device_combo_box.h"
#include "app/display_scale.h"
#include "app/framed_button.h"
#include "app/icons.h"
#include "app/log_view.h"
#include "app/package_start.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu::app {
namespace {

constexpr int kTemplateFontPoints = 10;
const QColor kProgressColour{0, 200, 20};
const QColor kUpgradeTextColour{0, 200, 0};

// The dialog's own font, sized for the screen's DPI rather than Qt's idea of it, so that an
// injected DPI lays the dialog out as that screen would.
QFont TemplateFont(int logicalDpi) {
  QFont font(QString::fromLatin1(kDialogFace));
  font.setPixelSize((kTemplateFontPoints * logicalDpi + 36) / 72);
  return font;
}

}  // namespace

CCTovikDfuDlg::CCTovikDfuDlg(const Package& package, HidBackend& backend, int logicalDpi)
    : package_(package),
      backend_(backend),
      channel_(backend),
      operations_({channel_, list_, backend_, package_.image, package_.settings, texts_, *this}),
      titleText_(CaptionTitle(package.caption)),
      windowIcon_(WindowIcon()),
      idleIcon_(UpgradeIdleIcon()),
      runningIcon_(UpgradeRunningIcon()) {
  setObjectName(QStringLiteral("mainDialog"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(windowIcon_);
  setFont(TemplateFont(logicalDpi));
  ApplySettings(logicalDpi);
  fonts_ = CreateFonts(ScaleFontCells(dpiScale_), font());
  CreateControls();
  LayoutControls();
  UpdateUpgradeButton(0);
  FillDeviceCombo();
}

CCTovikDfuDlg::~CCTovikDfuDlg() {
  // Normally the dialog closes only when idle; should it be destroyed under a worker all the
  // same, the worker is stopped and its hand-overs served until it has ended.
  if (state_ != State::kIdle) {
    closing_ = true;
    stop_.request_stop();
    while (state_ != State::kIdle) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  if (worker_.joinable()) worker_.join();
}

void CCTovikDfuDlg::ApplySettings(int logicalDpi) {
  texts_.textLanguage = package_.settings.language;
  list_.ApplySettings(package_.settings);
  dpiScale_ = DpiScale(logicalDpi);
  // Laid out at this size; the operator may make it taller, for a longer log, but not narrower,
  // wider or shorter. Nothing of it is kept for the next run.
  const QSize laidOut = DialogClientSize(QFontMetrics(font()));
  resize(laidOut);
  setMinimumSize(laidOut);
  setMaximumSize(laidOut.width(), QWIDGETSIZE_MAX);
}

void CCTovikDfuDlg::CreateControls() {
  deviceList_ = new DeviceComboBox(this);
  deviceList_->setObjectName(QStringLiteral("deviceList"));
  deviceList_->setFont(fonts_.smallBold);
  connect(deviceList_, &DeviceComboBox::aboutToDropDown, this, &CCTovikDfuDlg::OnDeviceDropDown);
  connect(deviceList_, &QComboBox::activated, this, &CCTovikDfuDlg::OnDeviceSelChange);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progressBar"));
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  QPalette barPalette = progress_->palette();
  barPalette.setColor(QPalette::Highlight, kProgressColour);
  progress_->setPalette(barPalette);

  versionButton_ = new FramedButton(this);
  versionButton_->setObjectName(QStringLiteral("versionButton"));
  versionButton_->setFont(fonts_.small);
  connect(versionButton_, &QPushButton::clicked, this, &CCTovikDfuDlg::OnVersionButton);

  upgradeButton_ = new FramedButton(this);
  upgradeButton_->setObjectName(QStringLiteral("upgradeButton"));
  upgradeButton_->setFont(fonts_.mediumBold);
  upgradeButton_->setIconSize(QSize(24, 24));
  // Green only while it can be pressed; disabled, it looks as the style draws any disabled button.
  QPalette buttonPalette = upgradeButton_->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    buttonPalette.setColor(group, QPalette::ButtonText, kUpgradeTextColour);
  }
  upgradeButton_->setPalette(buttonPalette);
  connect(upgradeButton_, &QPushButton::clicked, this, &CCTovikDfuDlg::OnUpgradeButton);

  for (QPushButton* button : {versionButton_, upgradeButton_}) {
    // Enter goes to the focused button or closes the dialog, as keyPressEvent decides.
    button->setAutoDefault(false);
  }

  log_ = new LogView(this);
  log_->setObjectName(QStringLiteral("log"));

  deviceLabel_ = new QLabel(this);
  deviceLabel_->setObjectName(QStringLiteral("deviceLabel"));
  deviceLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void CCTovikDfuDlg::LayoutControls() {
  setWindowTitle(titleText_);
  // Captions are measured in the application's default font, not in the controls' own fonts.
  const QFontMetrics metrics(QApplication::font());
  const auto extent = [&metrics](const std::string& text) {
    return metrics.size(Qt::TextSingleLine, QString::fromStdString(text));
  };
  const std::string versionCaption = texts_.GetUiText(kTextGetDeviceFwVersion);
  const std::string labelCaption = texts_.GetUiText(kTextUsbDevice);
  const std::string upgradeCaption = texts_.GetUiText(kTextStartUpgrade);
  captions_ = {extent(versionCaption), extent(labelCaption), extent(upgradeCaption)};
  versionButton_->setText(QString::fromStdString(versionCaption));
  deviceLabel_->setText(QString::fromStdString(labelCaption));
  upgradeButton_->setText(QString::fromStdString(upgradeCaption));
  PlaceControls();
}

void CCTovikDfuDlg::PlaceControls() {
  layout_ = ComputeLayout(size(), captions_);
  versionButton_->setGeometry(layout_.versionButton);
  deviceLabel_->setGeometry(layout_.deviceLabel);
  deviceList_->setGeometry(layout_.deviceList);
  upgradeButton_->setGeometry(layout_.upgradeButton);
  progress_->setGeometry(layout_.progressBar);
  log_->setGeometry(layout_.log);
}

void CCTovikDfuDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Everything is laid out from the top, so only the log and the settings line move.
  PlaceControls();
}

void CCTovikDfuDlg::UpdateUpgradeButton(int running) {
  upgradeButton_->setText(QString::fromStdString(
      texts_.GetUiText(running != 0 ? kTextStopUpgrade : kTextStartUpgrade)));
  upgradeButton_->setIcon(running != 0 ? runningIcon_ : idleIcon_);
}

void CCTovikDfuDlg::FillDeviceCombo() {
  list_.RefreshDeviceList(backend_);
  SayListingFailure();
  ShowDeviceList();
}

void CCTovikDfuDlg::SayListingFailure() {
  const std::string failure = backend_.ListingFailure();
  // The list is filled anew at every drop-down: a failure is said once, not at each of them.
  if (failure == listingFailureSaid_) return;
  listingFailureSaid_ = failure;
  if (!failure.empty()) OnDfuLog({texts_.ListingFailureText(failure), kFailureColour, 1});
}

void CCTovikDfuDlg::ShowDeviceList() {
  const DeviceComboFill fill = tovikdfu::FillDeviceCombo(list_, selectedIndex_);
  const QSignalBlocker blocker(deviceList_);
  deviceList_->clear();
  for (const std::string& item : fill.items) deviceList_->addItem(QString::fromStdString(item));
  deviceList_->setCurrentIndex(fill.selectedItem);
  selectedIndex_ = fill.selectedIndex;
}

void CCTovikDfuDlg::OnDeviceDropDown() {
  FillDeviceCombo();
}

void CCTovikDfuDlg::OnDeviceSelChange(int index) {
  selectedIndex_ = index;
}

std::vector<PanelItem> CCTovikDfuDlg::StatusPanelItems() const {
  const PanelFigures figures{package_.image, package_.settings, texts_, progressPercent_,
                             palette().color(QPalette::Button)};
  return ListStatusPanel(figures, layout_, fonts_);
}

void CCTovikDfuDlg::paintEvent(QPaintEvent*) {
  // The painter is clipped to what was asked for: while the download runs, the percentage and
  // what the progress bar lets show through.
  QPainter painter(this);
  PaintStatusPanel(painter, StatusPanelItems(), fonts_);
}

void CCTovikDfuDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // While an operation runs, Enter and Escape do nothing: a barcode scanner ends each scan with
  // Enter, and a stray key must neither close the window nor press Stop Upgrade, which has the
  // focus once it was clicked. The close box still closes the window, stopping the operation
  // first, and Stop Upgrade is still pressed by the mouse or the space bar.
  if (state_ != State::kIdle && (enter || event->matches(QKeySequence::Cancel))) return;
  if (!enter) {
    QDialog::keyPressEvent(event);
    return;
  }
  // Enter presses the focused button; anywhere else it ends the dialog.
  if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
    if (button->isEnabled()) button->click();
    return;
  }
  accept();
}

void CCTovikDfuDlg::SendLog(const LogRecord& record) {
  interfaceCalls_.Run([this, &record] { OnDfuLog(record); });
}

void CCTovikDfuDlg::OnDfuLog(const LogRecord& record) {
  // A window that is closing shows nothing more of the operation it is stopping.
  if (closing_) return;
  // An operation empties the log, and with it the listing failure it said: the next listing
  // that fails so says it again.
  if (record.clearLog != 0) listingFailureSaid_.clear();
  log_->Apply(RenderLogRecord(record, logState_, MonotonicMilliseconds()));
}

void CCTovikDfuDlg::BeginLogOperation() {
  interfaceCalls_.Run([this] {
    logState_.stepNumber = 1;
    logState_.startTick = MonotonicMilliseconds();
  });
}

void CCTovikDfuDlg::ShowProgress(int percent) {
  progressPercent_ = percent;
  interfaceCalls_.Run([this, percent] {
    progress_->setValue(percent);
    // The bar repaints itself only once its fill has grown by a chunk since its last paint, and
    // the percentage's repaint, which covers the bar's right end, counts as one; so the whole bar
    // is asked for each time, and its fill is always the figure.
    progress_->update();
    update(layout_.percentRect);
  });
}

void CCTovikDfuDlg::DeviceListRefilled(const DeviceList&) {
  interfaceCalls_.Run([this] { ShowDeviceList(); });
}

}  // namespace tovikdfu::app
