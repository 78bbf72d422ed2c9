#pragma once

#include "core/theme/surface_tone.h"

#include <QtQml/qqmlregistration.h>
#include <QElapsedTimer>
#include <QPointF>
#include <QTimer>
#include <QVector>
#include "painted_surface.h"

#include <optional>

// The full-screen background whose tone follows the connection and floods from one tone into
// the next from a focus point. Children (the screen's content) draw above it in their own
// layers, so the surface repaints only when one of its clocks ticks or an input changes.
// tone: 0 red, 1 amber, 2 green; focusX/focusY: alignment (−1..1).
class FloodSurface : public PaintedSurface {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int tone READ tone WRITE setTone NOTIFY toneChanged)
  Q_PROPERTY(qreal focusX READ focusX WRITE setFocusX NOTIFY focusChanged)
  Q_PROPERTY(qreal focusY READ focusY WRITE setFocusY NOTIFY focusChanged)
  Q_PROPERTY(bool animations READ animations WRITE setAnimations NOTIFY animationsChanged)
  Q_PROPERTY(bool flooding READ flooding NOTIFY floodingChanged)
 public:
  explicit FloodSurface(QQuickItem* parent = nullptr);

  int tone() const { return static_cast<int>(_tone); }
  void setTone(int tone);
  qreal focusX() const { return _focus.x(); }
  void setFocusX(qreal x);
  qreal focusY() const { return _focus.y(); }
  void setFocusY(qreal y);
  bool animations() const { return _animations; }
  void setAnimations(bool on);
  bool flooding() const { return _previous.has_value(); }

  void paint(QPainter* painter) override;

 signals:
  void toneChanged();
  void focusChanged();
  void animationsChanged();
  void floodingChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void _tick();
  void _updateClocks();
  void _paintTone(QPainter* painter, SurfaceTone tone, double pulse) const;

  SurfaceTone _tone = SurfaceTone::red;
  std::optional<SurfaceTone> _previous;
  QPointF _focus{0.0, 0.8};
  bool _animations = false;
  QElapsedTimer _flood;
  QElapsedTimer _pulse;
  double _pulseHeld = 0.5;  // the pulse clock's value when it last stopped
  QTimer _clock;
  QVector<QPointF> _dots;
  QSizeF _dotsFor;
};
