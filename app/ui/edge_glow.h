#pragma once

#include <QtQml/qqmlregistration.h>
#include "painted_surface.h"

// The flash that runs over the window when protection comes on: a cream ring expanding from
// near the bottom centre while the burst runs (burst 0..1), and the edge intensity for the
// steady glow along the window's edges (drawn by the QML layer around this item from `edge`,
// so breathing changes only the opacity of four thin bands). Ignores pointer input.
class EdgeGlow : public PaintedSurface {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal burst READ burst WRITE setBurst NOTIFY burstChanged)
  Q_PROPERTY(qreal steady READ steady WRITE setSteady NOTIFY steadyChanged)
  Q_PROPERTY(qreal edge READ edge NOTIFY edgeChanged)
 public:
  explicit EdgeGlow(QQuickItem* parent = nullptr);
  qreal burst() const { return _burst; }
  void setBurst(qreal b);
  qreal steady() const { return _steady; }
  void setSteady(qreal s);
  qreal edge() const { return _edge; }
  void paint(QPainter* painter) override;

 signals:
  void burstChanged();
  void steadyChanged();
  void edgeChanged();

 private:
  void _recompute();
  qreal _burst = 0;
  qreal _steady = 0;
  qreal _edge = 0;
};
