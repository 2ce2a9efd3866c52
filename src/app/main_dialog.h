#pragma once

#include <QDialog>
#include <QIcon>
#include <atomic>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_fonts.h"
#include "app/dialog_layout.h"
#include "app/interface_calls.h"
#include "app/status_panel.h"
#include "oplog/log_renderer.h"
#include "oplog/ui_text.h"
#include "package/package_reader.h"
#include "protocol/device_operations.h"
#include "protocol/operation_host.h"
#include "transport/device_channel.h"
#include "transport/device_list.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tovikdfu::app {

class DeviceComboBox;
class LogView;

// The tool's window: the device list, the two buttons, the progress bar, the log and the drawn
// status panel. It runs the device operations on a worker thread and is their OperationHost.
class CCTovikDfuDlg : public QDialog, public OperationHost {
  Q_OBJECT

 public:
  enum class State { kIdle, kUpgrading, kQuerying };

  // `package` must have been accepted; `logicalDpi` is the screen's.
  CCTovikDfuDlg(const Package& package, HidBackend& backend, int logicalDpi);
  ~CCTovikDfuDlg() override;

  State state() const { return state_; }
  int progressPercent() const { return progressPercent_; }
  int dpiScale() const { return dpiScale_; }
  const DialogLayout& layout() const { return layout_; }
  const DialogFonts& fonts() const { return fonts_; }
  // Everything the status panel draws now.
  std::vector<PanelItem> StatusPanelItems() const;

  // OperationHost; called on the worker thread, each returns once the interface thread has
  // done what it asks.
  void SendLog(const LogRecord& record) override;
  void BeginLogOperation() override;
  void ShowProgress(int percent) override;
  void DeviceListRefilled(const DeviceList& list) override;
  int SelectedIndex() const override { return selectedIndex_; }
  std::stop_token StopToken() const override { return stop_.get_token(); }

 signals:
  // A worker has ended and the controls are restored.
  void workerFinished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Every way of closing ends here; a running worker is stopped first.
  void done(int result) override;

 private:
  enum class Worker { kUpgrade, kVersion };

  void ApplySettings(int logicalDpi);
  void CreateControls();
  void LayoutControls();
  // Lays the controls and the panel out for the window's present size.
  void PlaceControls();
  void UpdateUpgradeButton(int running);
  void FillDeviceCombo();
  // Says in the log, in red, why the devices could not be listed just now.
  void SayListingFailure();
  void ShowDeviceList();
  void OnDfuLog(const LogRecord& record);

  void OnUpgradeButton();
  void OnVersionButton();
  void OnDeviceDropDown();
  void OnDeviceSelChange(int index);

  void StartWorker(Worker worker);
  void RunWorker(Worker worker);
  void SetWorkerControls(Worker worker, bool running);
  void FinishWorker(Worker worker);

  const Package& package_;
  HidBackend& backend_;
  UiTexts texts_;
  DeviceList list_;
  DeviceChannel channel_;
  // One for the window's life, as the progress figure it keeps: an operation's start sets the
  // figure to 0 only when it differs from what the window shows, so a fresh object per run,
  // starting at 0, would leave the last run's 100 % on screen.
  DeviceOperations operations_;
  QString titleText_;
  int dpiScale_ = 100;
  DialogFonts fonts_;
  CaptionExtents captions_;
  DialogLayout layout_;
  QIcon windowIcon_;
  QIcon idleIcon_;
  QIcon runningIcon_;

  DeviceComboBox* deviceList_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* versionButton_ = nullptr;
  QPushButton* upgradeButton_ = nullptr;
  LogView* log_ = nullptr;
  QLabel* deviceLabel_ = nullptr;

  // Shared with the worker: written on one thread, read on the other.
  std::atomic<int> progressPercent_ = 0;
  std::atomic<int> selectedIndex_ = 0;
  std::stop_source stop_;

  // Interface thread only.
  LogState logState_;
  // The listing failure the log says now; empty when it says none.
  std::string listingFailureSaid_;
  State state_ = State::kIdle;
  bool closing_ = false;
  int closeResult_ = 0;
  std::thread worker_;
  InterfaceCalls interfaceCalls_;
};

}  // namespace tovikdfu::app
