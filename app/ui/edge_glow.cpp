/*
 * Keeps the burst and steady inputs and derives the edge intensity from both through SurfaceMath
 * whenever either changes. The expanding ring is shown and painted only while burst lies strictly
 * between 0 and 1; outside that range the item hides itself and paint draws nothing.
 */
#include "edge_glow.h"

#include "core/theme/app_colors.h"
#include "core/theme/surface_math.h"
#include "core/theme/surface_tone.h"
#include "ui/banded_fill.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

EdgeGlow::EdgeGlow(QQuickItem* parent) : PaintedSurface(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  setVisible(false);
}

void EdgeGlow::setBurst(qreal b) {
  if (qFuzzyCompare(b, _burst)) return;
  _burst = b;
  emit burstChanged();
  _recompute();
  const bool ringShows = _burst > 0 && _burst < 1;
  setVisible(ringShows);
  if (ringShows) update();
}

void EdgeGlow::setSteady(qreal s) {
  if (qFuzzyCompare(s, _steady)) return;
  _steady = s;
  emit steadyChanged();
  _recompute();
}

void EdgeGlow::_recompute() {
  const qreal e = SurfaceMath::edgeIntensity(_burst, _steady);
  // Adding 1 to both sides lets qFuzzyCompare treat values near zero as equal, which it cannot do
  // when one operand is 0.
  if (qFuzzyCompare(e + 1, _edge + 1)) return;
  _edge = e;
  emit edgeChanged();
}

void EdgeGlow::paint(QPainter* painter) {
  const double b = _burst;
  if (!(b > 0 && b < 1)) return;
  const QSizeF box(width(), height());
  // Maps alignment 0.8 to 90 % of the height: a 400 px tall item puts the origin at y 360.
  const QPointF origin(box.width() / 2, (0.8 + 1) / 2 * box.height());
  const double R = easeOutCubic(b) * 1.05 * std::max(box.width(), box.height());
  const double w = 90 * b + 40;
  const double f = std::pow(1 - b, 1.4);
  const double outer = R + w;
  QRadialGradient ring(origin, outer);
  const auto at = [&](double r) { return std::clamp(r / outer, 0.0, 1.0); };
  ring.setColorAt(0, Qt::transparent);
  ring.setColorAt(at(R - w), Qt::transparent);
  ring.setColorAt(at(R), QColor::fromRgba(AppColors::withAlpha(AppColors::cream, 0.3 * f)));
  ring.setColorAt(1, QColor::fromRgba(AppColors::withAlpha(AppColors::cream, 0)));
  bandedFill(painter, QRectF(QPointF(0, 0), box), ring);
}
