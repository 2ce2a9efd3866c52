// The two buttons and the worker threads behind them.

#include <QProgressBar>
#include <QPushButton>
#include <initializer_list>
#include <system_error>

#include "app/device_combo_box.h"
#include "app/main_dialog.h"

namespace tovikdfu::app {

void CCTovikDfuDlg::OnUpgradeButton() {
  if (state_ == State::kUpgrading) {
    // The worker sees the request at its next checkpoint; it writes the stop line and closes
    // the device once the procedure has returned.
    stop_.request_stop();
    return;
  }
  if (state_ == State::kQuerying) return;
  StartWorker(Worker::kUpgrade);
}

void CCTovikDfuDlg::OnVersionButton() {
  if (state_ != State::kIdle) return;
  StartWorker(Worker::kVersion);
}

void CCTovikDfuDlg::StartWorker(Worker worker) {
  // The previous worker has made its last hand-over already; all that is left of it is its
  // return.
  if (worker_.joinable()) worker_.join();
  stop_ = std::stop_source();
  state_ = worker == Worker::kUpgrade ? State::kUpgrading : State::kQuerying;
  SetWorkerControls(worker, true);
  try {
    worker_ = std::thread(&CCTovikDfuDlg::RunWorker, this, worker);
  } catch (const std::system_error&) {
    // No thread: the dialog stays idle and nothing is logged.
    SetWorkerControls(worker, false);
    state_ = State::kIdle;
  }
}

void CCTovikDfuDlg::SetWorkerControls(Worker worker, bool running) {
  deviceList_->setEnabled(!running);
  if (worker == Worker::kUpgrade) {
    versionButton_->setEnabled(!running);
    UpdateUpgradeButton(running ? 1 : 0);
  } else {
    upgradeButton_->setEnabled(!running);
  }
}

void CCTovikDfuDlg::RunWorker(Worker worker) {
  const int result =
      worker == Worker::kUpgrade ? operations_.RunUpgrade() : operations_.RunVersionQuery();
  if (result == kOperationStopped) {
    // A version query is only ever stopped by the closing window, which shows no more lines.
    if (worker == Worker::kUpgrade) {
      operations_.AfterStop();
    } else {
      channel_.CloseChannel();
    }
  }
  interfaceCalls_.Run([this, worker] { FinishWorker(worker); });
}

void CCTovikDfuDlg::FinishWorker(Worker worker) {
  if (closing_) {
    state_ = State::kIdle;
    if (isVisible()) QDialog::done(closeResult_);
    return;
  }
  // The controls first, the state last: a click handled in between still finds the worker
  // running, so no second worker can start whose controls this one would then enable.
  SetWorkerControls(worker, false);
  state_ = State::kIdle;
  emit workerFinished();
}

void CCTovikDfuDlg::done(int result) {
  if (state_ == State::kIdle) {
    QDialog::done(result);
    return;
  }
  if (closing_) return;
  closing_ = true;
  closeResult_ = result;
  stop_.request_stop();
  for (QWidget* control :
       std::initializer_list<QWidget*>{deviceList_, versionButton_, upgradeButton_}) {
    control->setEnabled(false);
  }
}

}  // namespace tovikdfu::app
