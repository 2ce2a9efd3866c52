/*
 * Ties the session that runs the upgrades to the widgets that show them. A thread has the session
 * look for devices, and what it finds comes back through the bridge as calls that change the rows;
 * the rows' signals then refresh the counters and the log. A timer on the interface thread keeps
 * the figures moving and completes a delayed close. Closing with runs under way takes two steps:
 * BeginClosing asks them to stop, and a later Tick closes the window.
 */
#include "station_app/station_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>

#include "app/icons.h"
#include "app/package_start.h"
#include "station/device_run_host.h"
#include "station_app/device_log_pane.h"
#include "station_app/device_rows.h"
#include "station_app/device_table.h"
#include "station_app/row_stop_buttons.h"
#include "station_app/station_controls.h"
#include "station_app/station_header.h"
#include "station_app/station_texts.h"
#include "transport/monotonic_clock.h"
#include "transport/stoppable_sleep.h"

namespace tovikdfu::station_app {
namespace {

// How often the devices are looked for, and the rates and counters shown anew.
constexpr std::chrono::milliseconds kLookEvery{250};

}  // namespace

// Members are initialised in the order of their declaration, so texts_ is ready when rows_ takes a
// step name from it. The bridge's lambda reads header_ only when called, and the body sets header_
// before it creates the session that could report a failure.
StationWindow::StationWindow(const Package& package, HidBackend& backend, int logicalDpi,
                             const QString& recordFolder)
    : texts_{package.settings.language},
      recordFolder_(recordFolder),
      rows_(new DeviceRows(package.image, StepName(texts_.GetUiText(kTextDownloadFirmware)), texts_,
                           this)),
      record_(recordFolder, package.image),
      bridge_(calls_, *rows_, record_,
              [this](const std::string& failure) { header_->ShowListingFailure(failure); }) {
  setObjectName(QStringLiteral("stationWindow"));
  setWindowTitle(app::CaptionTitle(package.caption));
  setWindowIcon(app::RenderedIcon(QStringLiteral("tovikdfu-station")));

  header_ = new StationHeader(package, texts_, logicalDpi, this);
  controls_ = new StationControls(texts_, this);
  table_ = new DeviceTable(rows_, ToolText(texts_, kTextStopUpgrade), this);
  log_ = new DeviceLogPane(this);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(table_);
  splitter->addWidget(log_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  auto* column = new QVBoxLayout(this);
  column->addWidget(header_);
  column->addWidget(controls_);
  column->addWidget(splitter, 1);
  resize(1600, 800);

  session_ =
      std::make_unique<StationSession>(backend, package.image, package.settings, texts_, bridge_);
  // Connected before the looking starts, so that the first rows and lines already have their
  // listeners.
  ConnectRows();
  connect(controls_, &StationControls::upgradeAll, this, &StationWindow::UpgradeAll);
  connect(controls_, &StationControls::stopAll, this, [this] { session_->StopAll(); });
  connect(controls_, &StationControls::upgradeOnPlugInSwitched, this,
          [this](bool on) { session_->SetUpgradeOnPlugIn(on); });
  connect(controls_, &StationControls::openRecordFolder, this, [this] {
    QDir().mkpath(recordFolder_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(recordFolder_));
  });

  ticker_ = new QTimer(this);
  connect(ticker_, &QTimer::timeout, this, &StationWindow::Tick);
  ticker_->start(kLookEvery);
  // Started last, because its first pass already uses session_ and calls_. It looks at once and
  // then after each wait, until a stop is requested. The signal is posted, not emitted here, so
  // that it is raised on the interface thread behind the rows this look has posted.
  looker_ = std::jthread([this](std::stop_token stop) {
    do {
      session_->Look();
      calls_.Post([this] { emit lookShown(); });
    } while (SleepUnlessStopped(stop, kLookEvery));
  });
}

void StationWindow::ConnectRows() {
  new RowStopButtons(*table_, *rows_, ToolText(texts_, kTextStopUpgrade),
                     [this](int device) { session_->Stop(device); });
  connect(rows_, &DeviceRows::countsChanged, this, &StationWindow::ShowCounts);
  connect(rows_, &DeviceRows::lineAdded, log_, &DeviceLogPane::AddLine);
  connect(rows_, &DeviceRows::logCleared, log_, &DeviceLogPane::Clear);
  // A view gets a new selection model whenever its model is set, so this connection holds only
  // while the table keeps its model.
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &StationWindow::SelectionChanged);
}

StationWindow::~StationWindow() {
  // The looking ends before the session goes, and the session stops its runs and waits for them
  // before the calls they post are dropped.
  looker_.request_stop();
  if (looker_.joinable()) looker_.join();
  session_.reset();
}

// After BeginClosing this is what ends the window: once no run is left, close() leads back to
// closeEvent, which then accepts.
void StationWindow::Tick() {
  rows_->Tick(MonotonicMilliseconds());
  ShowCounts();
  if (closing_ && AllRunsEnded()) close();
}

void StationWindow::ShowCounts() {
  header_->ShowCounts(rows_->Tally(), rows_->RunningCount(), rows_->AggregateRate());
}

void StationWindow::UpgradeAll() {
  // Every listed device that is plugged in, not running, and not known to be current already.
  for (int row = 0; row < rows_->rowCount(); ++row) {
    const DeviceRow& device = rows_->At(row);
    if (device.present && !device.running && !device.currentSincePlugged) {
      // The session is given the device's own number, not its row in the table.
      session_->Upgrade(device.device);
    }
  }
}

// Without a current row the index is invalid and its row is -1, so the log is emptied. Otherwise
// it gets the lines gathered so far, and later ones reach it through lineAdded.
void StationWindow::SelectionChanged() {
  const int row = table_->currentIndex().row();
  if (row < 0) {
    log_->ShowDevice(-1, {});
    return;
  }
  log_->ShowDevice(rows_->At(row).device, rows_->At(row).lines);
}

// The rows learn of runs through posted calls and can lag behind the session. Asking both keeps
// the window open for a run that only one of them still counts.
bool StationWindow::AllRunsEnded() const {
  return rows_->RunningCount() == 0 && session_->RunningCount() == 0;
}

void StationWindow::closeEvent(QCloseEvent* event) {
  if (AllRunsEnded()) {
    event->accept();
    return;
  }
  event->ignore();
  // Another attempt to close while the runs are stopping is refused without asking again.
  if (closing_) return;
  QMessageBox box(QMessageBox::Question, windowTitle(),
                  StationTextOf(texts_, StationText::kCloseWhileRunning),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("closeWhileRunningBox"));
  // exec() keeps handling events, so the runs may end while the question is open; after a Yes the
  // next Tick then closes the window.
  if (box.exec() == QMessageBox::Yes) BeginClosing();
}

void StationWindow::BeginClosing() {
  closing_ = true;
  controls_->Lock();
  // No device is started any more; the window closes once every run has returned.
  session_->SetUpgradeOnPlugIn(false);
  // This only asks and does not wait: a look under way still finishes, so upgrading on plug-in is
  // switched off first. The destructor does the joining.
  looker_.request_stop();
  session_->StopAll();
}

}  // namespace tovikdfu::station_app
