// The yardstick of the start-up benchmark: a Qt dialog with a few controls and nothing behind
// it, which prints "shown" once painted and ends, as tovikdfu-emu does when asked to.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <cstdio>

#include "app/first_paint.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QDialog dialog;
  dialog.setFixedSize(805, 262);
  new QLabel(QStringLiteral("USB Device"), &dialog);
  (new QPushButton(QStringLiteral("Start Upgrade"), &dialog))->move(600, 100);
  (new QTextEdit(&dialog))->setGeometry(10, 160, 780, 70);
  new tovikdfu::app::FirstPaint(dialog, [&dialog] {
    std::puts("shown");
    std::fflush(stdout);
    dialog.accept();
  });
  dialog.exec();
  return 0;
}
