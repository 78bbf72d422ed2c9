/*
 * Paints the dotted rule in its colour, which starts as the theme's line colour, at a 2 px
 * implicit height without antialiasing.
 */
#include "dither_line.h"

#include "core/theme/app_colors.h"

#include <QPainter>

DitherLine::DitherLine(QQuickItem* parent)
    : PaintedSurface(parent), _color(QColor::fromRgba(AppColors::line)) {
  setImplicitHeight(2);
  setAntialiasing(false);
}

void DitherLine::setColor(const QColor& c) {
  if (c == _color) return;
  _color = c;
  emit colorChanged();
  update();
}

void DitherLine::paint(QPainter* painter) {
  // Centres the 2 px dots vertically: for a height of 6 the row starts at y 2.
  const int y = static_cast<int>((height() - 2) / 2);
  for (int x = 0; x + 2 <= width(); x += 4) painter->fillRect(x, y, 2, 2, _color);
}
