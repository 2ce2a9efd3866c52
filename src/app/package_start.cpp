#include "app/package_start.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QTranslator>
#include <cmath>
#include <iostream>

#include "app/dialog_fonts.h"
#include "oplog/ui_text.h"
#include "package/caption_text.h"
#include "package/package_refusal.h"

namespace tovikdfu::app {
namespace {

constexpr const char* kDefaultTitle = "TOVIKDFU";

// How wide a window must be for the window system to show `caption` whole: its title bar also
// holds the window's icon and up to three buttons, each about as wide as the bar is high, and
// some space around them; many window systems draw the caption in bold, and larger than the
// application's text.
int WidthForCaption(const QString& caption, const QWidget& window) {
  QFont titleFont = QApplication::font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
  const int barHeight = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
  return QFontMetrics(titleFont).horizontalAdvance(caption) + 5 * barHeight;
}

// The box shown when the package is missing or refused; always in Chinese, because the
// package that would name the language could not be read.
void ShowLoadFailure() {
  const UiTexts chinese{0};
  const QString caption = QString::fromStdString(chinese.GetUiText(kTextLoadVerification));
  QMessageBox box(QMessageBox::Critical, caption,
                  QString::fromStdString(chinese.GetUiText(kTextVerificationFailed)),
                  QMessageBox::Ok);
  box.setObjectName(QStringLiteral("loadFailureBox"));
  // The box sizes itself to its text, which is shorter than its caption's title bar; a minimum
  // width would be overridden, a spacer across its grid is not.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(WidthForCaption(caption, box), 0, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  box.exec();
}

}  // namespace

bool LoadAcceptedPackage(const PackageLoader& loader, Package& package, const char* program) {
  if (loader(package) > 0) return true;
  // The box says only that the check failed; the reason goes where a technician looks.
  std::cerr << program << ": " << DescribeRefusal(package.refusal) << '\n';
  ShowLoadFailure();
  return false;
}

void InstallQtTexts(QTranslator& translator, int language) {
  if (language != 0) return;
#ifdef TOVIKDFU_QT_TEXTS_BUILT_IN
  // Where no Qt is installed (Windows), Qt's texts travel inside the program.
  const QString folder = QStringLiteral(":/qt-texts");
#else
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
  if (translator.load(QStringLiteral("qtbase_zh_CN"), folder)) {
    QCoreApplication::installTranslator(&translator);
  }
}

void AddChineseFallbackFaces([[maybe_unused]] int language) {
#ifdef Q_OS_WIN
  if (language != 0) return;
  // Microsoft YaHei is Windows' Chinese UI face since Vista; SimSun is on older systems too.
  const QStringList chinese = {QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")};
  for (const QString& face : {QString::fromLatin1(kDialogFace), QApplication::font().family()}) {
    QFont::insertSubstitutions(face, chinese);
  }
#endif
}

QString CaptionTitle(const std::string& caption) {
  return caption.empty() ? QString::fromLatin1(kDefaultTitle)
                         : QString::fromStdString(CaptionToUtf8(caption));
}

int PrimaryLogicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : 96;
}

}  // namespace tovikdfu::app
