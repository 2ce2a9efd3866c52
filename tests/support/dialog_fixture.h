#pragma once

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <memory>

#include "app/main_dialog.h"
#include "devsim/in_process_device.h"
#include "protocol/frames.h"
#include "support/dongle_interface.h"
#include "support/firmware_fixture.h"
#include "transport/in_process_backend.h"

namespace tovikdfu::testing {

// A package for the dongle of DongleInterface, with an image of `imageSize` bytes.
inline Package DonglePackage(int language, int imageSize = 4000) {
  Package package;
  package.settings.vendorId = 0x1915;
  package.settings.productId = 0x520F;
  package.settings.language = static_cast<std::uint8_t>(language);
  package.image = MakeFirmware(imageSize);
  return package;
}

// A device whose connection check and two version replies each come 150 ms late, inside their
// 200 ms time-outs, so that an operation is still running half a second after its click.
inline devsim::DeviceConfig SlowToAnswer() {
  devsim::DeviceConfig config;
  config.faults = {{CMD_PING, 0, devsim::Fault::kLate, 150},
                   {CMD_VERSION, 0, devsim::Fault::kLate, 150},
                   {CMD_VERSION, 1, devsim::Fault::kLate, 150}};
  return config;
}

// The progress bar's green, and the upgrade button's, as drawn.
inline bool IsGreen(QColor pixel) {
  return pixel.green() > pixel.red() + 60 && pixel.green() > pixel.blue() + 60;
}

// The real dialog on one in-process device model.
class DialogFixture {
 public:
  explicit DialogFixture(Package package, devsim::DeviceConfig config = {},
                         devsim::RestartPlan restart = {}, int logicalDpi = 96)
      : package_(std::move(package)),
        device_(std::make_unique<devsim::InProcessDevice>(backend_, Interface(), std::move(config),
                                                          restart)),
        dialog_(std::make_unique<app::CCTovikDfuDlg>(package_, backend_, logicalDpi)) {
    dialog_->show();
  }

  app::CCTovikDfuDlg& dialog() { return *dialog_; }
  InProcessBackend& backend() { return backend_; }
  // The path of the device interface the fixture made.
  static std::string DevicePath() { return Interface().path; }
  devsim::InProcessDevice& device() { return *device_; }

  template <typename Widget>
  Widget* Find(const char* name) {
    return dialog_->findChild<Widget*>(QString::fromLatin1(name));
  }
  QPushButton* UpgradeButton() { return Find<QPushButton>("upgradeButton"); }
  QPushButton* VersionButton() { return Find<QPushButton>("versionButton"); }
  QComboBox* DeviceList() { return Find<QComboBox>("deviceList"); }
  QProgressBar* Progress() { return Find<QProgressBar>("progressBar"); }

  // The window as the screen shows it: what was last painted into it, partial repaints
  // included, rather than a fresh rendering of every widget.
  QImage Shown() { return dialog_->screen()->grabWindow(dialog_->winId()).toImage(); }

  // How many pixels of the progress bar's middle row are shown in its green.
  int ShownBarFill() {
    const QImage shown = Shown();
    const QRect bar = Progress()->geometry();
    int green = 0;
    for (int x = bar.left(); x <= bar.right(); ++x) {
      if (IsGreen(shown.pixelColor(x, bar.center().y()))) ++green;
    }
    return green;
  }

  // The percentage the status panel draws beside the bar.
  QString PanelPercentage() {
    for (const app::PanelItem& item : dialog_->StatusPanelItems()) {
      if (item.kind == app::PanelItem::Kind::kText &&
          dialog_->layout().percentRect.contains(item.rect.topLeft())) {
        return item.text;
      }
    }
    return {};
  }

  // The log's lines; none while it is empty.
  QStringList LogLines() {
    QStringList lines = Find<QTextEdit>("log")->toPlainText().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
  }

  // Clicks `button` and waits until the worker it started has ended.
  bool ClickAndWait(QPushButton* button, int timeoutMs = 15000) {
    QSignalSpy finished(dialog_.get(), &app::CCTovikDfuDlg::workerFinished);
    QTest::mouseClick(button, Qt::LeftButton);
    return finished.wait(timeoutMs) || finished.count() > 0;
  }

  bool WaitForWorker(int timeoutMs = 15000) {
    if (dialog_->state() == app::CCTovikDfuDlg::State::kIdle) return true;
    QSignalSpy finished(dialog_.get(), &app::CCTovikDfuDlg::workerFinished);
    return finished.wait(timeoutMs);
  }

 private:
  static HidInterfaceInfo Interface() { return DongleInterface("&mi_02", "sim0", "Sim", "Dongle"); }

  Package package_;
  InProcessBackend backend_;
  std::unique_ptr<devsim::InProcessDevice> device_;
  std::unique_ptr<app::CCTovikDfuDlg> dialog_;
};

}  // namespace tovikdfu::testing
