/*
 * Renders a square tray image: the figure centred horizontally at the requested height (64 when
 * none is given), with a bordered status square in the bottom-right corner whose colour the id's
 * ending picks.
 */
#include "tray_icon_provider.h"

#include "pixel_logo.h"

#include "core/theme/app_colors.h"
#include "core/theme/paper_figure.h"

#include <QPainter>

QImage TrayIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const int side = requestedSize.isValid() && requestedSize.height() > 0 ? requestedSize.height() : 64;
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const double figureW = side * PaperFigure::columns / double(PaperFigure::rows);
  p.translate((side - figureW) / 2, 0);
  paintPaperFigure(&p, PaperFigure::runs(), side);
  p.resetTransform();
  // Ids ending in "green" or "amber" get green or orange; any other id falls back to red.
  const AppColors::Argb dot = id.endsWith(QLatin1String("green"))   ? AppColors::green
                              : id.endsWith(QLatin1String("amber")) ? AppColors::orange
                                                                    : AppColors::red;
  // For a 64 px side the square is 24 px, with its inner fill inset 2 px to 20 px.
  const int d = side * 3 / 8;
  p.fillRect(side - d, side - d, d, d, QColor::fromRgba(0xFF0A0A0A));
  p.fillRect(side - d + 2, side - d + 2, d - 4, d - 4, QColor::fromRgba(dot));
  p.end();
  if (size) *size = image.size();
  return image;
}
