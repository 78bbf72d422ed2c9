/*
 * Paints the paper figure as scaled cell rectangles, and wraps it as a painted item whose implicit
 * width follows its size property by the figure's columns-to-rows ratio.
 */
#include "pixel_logo.h"

#include <QPainter>

void paintPaperFigure(QPainter* painter, const std::vector<PaperFigure::Run>& runs, double height) {
  // Cell side in pixels: a height of 26 over, say, 13 rows gives 2 px cells.
  const double cell = height / PaperFigure::rows;
  painter->setRenderHint(QPainter::Antialiasing, false);
  for (const auto& run : runs) {
    painter->fillRect(QRectF(run.column * cell, run.row * cell, run.length * cell + 0.4, cell + 0.4),
                      QColor::fromRgba(run.colour));
  }
}

PixelLogo::PixelLogo(QQuickItem* parent) : PaintedSurface(parent) {
  setAntialiasing(false);
  setImplicitHeight(_size);
  setImplicitWidth(_size * PaperFigure::columns / PaperFigure::rows);
}

void PixelLogo::setSize(qreal s) {
  if (qFuzzyCompare(s, _size)) return;
  _size = s;
  setImplicitHeight(_size);
  setImplicitWidth(_size * PaperFigure::columns / PaperFigure::rows);
  emit sizeChanged();
  update();
}

void PixelLogo::paint(QPainter* painter) {
  // Built on the first paint and shared by every later paint of every instance.
  static const std::vector<PaperFigure::Run> figure = PaperFigure::runs();
  paintPaperFigure(painter, figure, _size);
}
