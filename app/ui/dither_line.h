#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include "painted_surface.h"

// A dotted rule: a 2 × 2 square every 4 px along the width, from the left edge. Repainted only
// when the colour or the size changes.
class DitherLine : public PaintedSurface {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
 public:
  explicit DitherLine(QQuickItem* parent = nullptr);
  QColor color() const { return _color; }
  void setColor(const QColor& c);
  void paint(QPainter* painter) override;

 signals:
  void colorChanged();

 private:
  QColor _color;
};
