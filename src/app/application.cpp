#include "app/application.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <cmath>
#include <iostream>

#include "app/main_dialog.h"
#include "oplog/ui_text.h"
#include "package/package_refusal.h"

namespace tovikdfu::app {
namespace {

// The box shown when the package is missing or refused; always in Chinese, because the
// package that would name the language could not be read.
void ShowLoadFailure() {
  const UiTexts chinese{0};
  QMessageBox box(
      QMessageBox::Critical, QString::fromStdString(chinese.GetUiText(kTextLoadVerification)),
      QString::fromStdString(chinese.GetUiText(kTextVerificationFailed)), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("loadFailureBox"));
  box.exec();
}

}  // namespace

int CCTovikDfuApp::InitInstance() {
  Package package;
  if (loader_(package) <= 0) {
    // The box says only that the check failed; the reason goes where a technician looks.
    std::cerr << "tovikdfu: " << DescribeRefusal(package.refusal) << '\n';
    ShowLoadFailure();
    return 1;
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int logicalDpi =
      screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : 96;
  CCTovikDfuDlg dialog(package, backend_, logicalDpi);
  if (onDialogCreated_) onDialogCreated_(dialog);
  dialog.exec();
  return 0;
}

}  // namespace tovikdfu::app
