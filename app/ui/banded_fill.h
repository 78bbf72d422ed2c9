#pragma once

#include <QBrush>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>

// Fills a rectangle in horizontal bands of at most 64 device rows. The raster engine hands any
// fill of more rows than that (gradients, textures, translucent colours) to a pool of worker
// threads, which for the few-millisecond fills of the painted surfaces costs more in waking the
// workers than it saves, and keeps them busy on every animation frame. The bands line up with
// the brush's own coordinates, so the pixels are exactly those of one fill.
// Only for painters without rotation or scaling (those of the painted items).
inline void bandedFill(QPainter* painter, const QRectF& rect, const QBrush& brush) {
  constexpr qreal band = 64;
  const qreal bottom = rect.bottom();
  // Band edges fall on whole device rows, so that no row is covered twice.
  const qreal dy = painter->deviceTransform().dy();
  qreal y = rect.top();
  while (y < bottom) {
    const qreal next = std::min(bottom, std::floor((y + dy) / band + 1) * band - dy);
    painter->fillRect(QRectF(rect.left(), y, rect.width(), next - y), brush);
    y = next;
  }
}
