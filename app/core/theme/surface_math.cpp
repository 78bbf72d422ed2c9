/*
 * Computes the positions and the 0..1 intensities of the painted surfaces as pure functions. The
 * breathing glow takes its easing from the shared tone helpers.
 */
#include "surface_math.h"

#include "core/theme/surface_tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

QPointF SurfaceMath::alignmentPoint(QSizeF box, double ax, double ay) {
  return {(ax + 1.0) / 2.0 * box.width(), (ay + 1.0) / 2.0 * box.height()};
}

double SurfaceMath::floodRadius(QSizeF box, QPointF focus, double t) {
  double farthest = 0;
  for (const QPointF corner :
       {QPointF(0, 0), QPointF(box.width(), 0), QPointF(0, box.height()), QPointF(box.width(), box.height())})
    farthest = std::max(farthest, std::hypot(corner.x() - focus.x(), corner.y() - focus.y()));
  // The farthest of the four corners bounds the flood from any focus: a 300×400 box with a centred
  // focus gives 250, so t = 1 yields 251.
  return t * farthest + 1.0;
}

double SurfaceMath::dotIntensity(bool flooding, double t) {
  if (!flooding) return 1.0;
  return std::clamp((t - 0.7) / 0.3, 0.0, 1.0);
}

QVector<QPointF> SurfaceMath::dotGrid(QSizeF box) {
  QVector<QPointF> points;
  for (double y = 12; y < box.height(); y += 24)
    for (double x = 12; x < box.width(); x += 24) points.append({x, y});
  return points;
}

double SurfaceMath::pulseClock(qint64 ms) {
  // ms modulo twice the period gives 0..2, which is then folded back: at 2100 ms, 2100/1400 = 1.5,
  // which gives 0.5.
  const double p = static_cast<double>(ms % (2 * pulseMs)) / pulseMs;
  return p <= 1.0 ? p : 2.0 - p;
}

double SurfaceMath::edgeIntensity(double b, double s) {
  double c = 0.18 * s;
  const bool bursting = b > 0 && b < 1;
  // A half sine over b from 0.3 to 1 that peaks at b = 0.65; a b of 0 or 1 counts as no burst.
  if (bursting && b > 0.3) c += 0.95 * std::sin(std::numbers::pi * (b - 0.3) / 0.7);
  if (c <= 0.001) return 0.0;
  return std::clamp(c, 0.0, 1.0);
}

double SurfaceMath::steadyGlow(bool active, double breath) {
  return active ? 0.35 + 0.65 * easeInOut(breath) : 0.0;
}
