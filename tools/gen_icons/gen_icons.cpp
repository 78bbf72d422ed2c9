// Writes the application's icon into a hicolor icon theme tree, at the sizes desktops look
// for: OUTPUT/hicolor/NxN/apps/kelvra-vpn.png. The icon is the pixel emblem on the window's
// dark ground, drawn cell by cell from the same runs as the logo in the window, so the
// repository holds the recipe and every build makes the same files.
#include "core/theme/app_colors.h"
#include "core/theme/paper_figure.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>

namespace {
QImage drawIcon(int side) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The ground: the window's surface colour, corners rounded by an eighth of the side.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(AppColors::surface));
  p.drawRoundedRect(QRectF(0, 0, side, side), side / 8.0, side / 8.0);
  // The emblem fills 3/4 of the height, centred, on whole pixels where the size allows.
  p.setRenderHint(QPainter::Antialiasing, false);
  const double height = std::floor(side * 0.75);
  const double cell = height / PaperFigure::rows;
  const double x0 = std::round((side - cell * PaperFigure::columns) / 2);
  const double y0 = std::round((side - height) / 2);
  for (const PaperFigure::Run& run : PaperFigure::runs()) {
    p.fillRect(QRectF(x0 + run.column * cell, y0 + run.row * cell, run.length * cell + 0.4, cell + 0.4),
               QColor::fromRgba(run.colour));
  }
  p.end();
  return image;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(side);
    if (!QDir().mkpath(dir) || !drawIcon(side).save(dir + QStringLiteral("/kelvra-vpn.png"), "PNG")) {
      std::fprintf(stderr, "gen_icons: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
