// Renders an SVG icon at the given pixel sizes at build time, so that the window shows ready
// pictures: it loads neither Qt SVG nor, as a PNG or other packed file would make it, Qt's
// image-format plugins.
//
//   tovikdfu-render-icons SVG OUTPUT_DIRECTORY SIZE...
//
// writes OUTPUT_DIRECTORY/NAME-SIZE.rgba for each size, NAME being the SVG file's base name:
// SIZE x SIZE pixels, row by row, four bytes each (red, green, blue, alpha; colours
// premultiplied by alpha), nothing else.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SVG OUTPUT_DIRECTORY SIZE...\n", argv[0]);
    return 2;
  }
  // Shapes drawn into an image need no application object, so no platform plugin is loaded: the
  // renderer needs no display and no session, whose runtime folder even the offscreen plugin
  // asks for (and warns about in a build without one). Text would need the font database, which
  // only an application provides: an icon with text stops the build with Qt's message saying so.
  const QString svg = QString::fromLocal8Bit(argv[1]);
  const QDir output(QString::fromLocal8Bit(argv[2]));
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  const QString name = QFileInfo(svg).completeBaseName();
  for (int i = 3; i < argc; ++i) {
    bool isNumber = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&isNumber);
    if (!isNumber || size <= 0) {
      std::fprintf(stderr, "%s: not a size: %s\n", argv[0], argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    const QString path = output.filePath(QStringLiteral("%1-%2.rgba").arg(name).arg(size));
    QFile file(path);
    const qsizetype rowBytes = qsizetype{size} * 4;
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (int row = 0; written && row < size; ++row) {
      written = file.write(reinterpret_cast<const char*>(image.constScanLine(row)), rowBytes) ==
                rowBytes;
    }
    if (!written || !file.flush()) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
      return 1;
    }
  }
  return 0;
}
