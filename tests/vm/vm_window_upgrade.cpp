// The window with the released hidapi backend, driven through its own workers: upgrades the
// first device that the package of PACKED_TOOL selects, saves a picture of the window as PNG and
// prints the log. Exit status 0 when the log ends with the upgrade's success.
//
// usage: vm_window_upgrade PACKED_TOOL PNG

#include <QApplication>
#include <QTextEdit>
#include <cstdio>

#include "app/window_automation.h"
#include "app/main_dialog.h"
#include "package/package_reader.h"
#include "package/package_refusal.h"
#include "transport/hidapi_backend.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vm_window_upgrade PACKED_TOOL PNG\n");
    return 2;
  }
  QApplication application(argc, argv);
  tovikdfu::Package package;
  if (tovikdfu::LoadPackageFile(argv[1], package) <= 0) {
    std::fprintf(stderr, "vm_window_upgrade: %s\n",
                 std::string(tovikdfu::DescribeRefusal(package.refusal)).c_str());
    return 1;
  }
  tovikdfu::HidapiBackend backend;
  tovikdfu::app::CCTovikDfuDlg dialog(package, backend, 96);
  QString log;
  QObject::connect(&dialog, &tovikdfu::app::CCTovikDfuDlg::workerFinished, [&] {
    log = dialog.findChild<QTextEdit*>(QStringLiteral("log"))->toPlainText();
  });
  tovikdfu::app::UpgradeThenSnapshot(dialog, QString::fromLocal8Bit(argv[2]));
  dialog.exec();
  std::fputs(qPrintable(log), stdout);
  return log.contains(QStringLiteral("Upgrade Success")) ? 0 : 1;
}
