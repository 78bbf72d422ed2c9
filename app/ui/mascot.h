#pragma once

#include "core/theme/paper_figure.h"

#include <QtQml/qqmlregistration.h>
#include <QElapsedTimer>
#include <QTimer>
#include "painted_surface.h"

// The animated emblem. Its ticker runs while it is shown and rebuilds the figure only when
// the frame (15 per second) differs from the one drawn. Mood: 0 idle, 1 working, 2 happy,
// 3 error.
class Mascot : public PaintedSurface {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
  Q_PROPERTY(int mood READ mood WRITE setMood NOTIFY moodChanged)
 public:
  explicit Mascot(QQuickItem* parent = nullptr);
  qreal size() const { return _size; }
  void setSize(qreal s);
  int mood() const { return static_cast<int>(_mood); }
  void setMood(int m);
  void paint(QPainter* painter) override;

 signals:
  void sizeChanged();
  void moodChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  void _tick();
  void _updateTicker();
  void _updateImplicitSize();

  qreal _size = 120;
  MascotMood _mood = MascotMood::idle;
  QTimer _ticker;
  QElapsedTimer _since;
  MascotFrame _frame;
};
