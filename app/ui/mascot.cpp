/*
 * Animates the emblem. A coarse ticker at 15 ticks per second runs only while the item is visible
 * and in a window. Each tick asks mascotFrame for the frame at the seconds since the item was
 * shown, and requests a repaint only when the index, eyes, mouth phase or halo differ. Painting
 * draws the optional green halo first, then the paper figure, centred and moved and scaled by the
 * frame.
 */
#include "mascot.h"

#include "pixel_logo.h"

#include "core/theme/app_colors.h"
#include "ui/banded_fill.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

Mascot::Mascot(QQuickItem* parent) : PaintedSurface(parent) {
  setAntialiasing(false);
  _ticker.setInterval(1000 / 15);
  _ticker.setTimerType(Qt::CoarseTimer);
  connect(&_ticker, &QTimer::timeout, this, &Mascot::_tick);
  _updateImplicitSize();
}

void Mascot::_updateImplicitSize() {
  // The implicit width is 1.5 times the figure's width, which keeps the figure's column-to-row
  // ratio at _size tall. The implicit height is 1.3 times _size: 156 for a size of 120.
  setImplicitWidth(1.5 * (_size * PaperFigure::columns / PaperFigure::rows));
  setImplicitHeight(1.3 * _size);
}

void Mascot::setSize(qreal s) {
  if (qFuzzyCompare(s, _size)) return;
  _size = s;
  _updateImplicitSize();
  emit sizeChanged();
  update();
}

void Mascot::setMood(int m) {
  const auto mood = static_cast<MascotMood>(std::clamp(m, 0, 3));
  if (mood == _mood) return;
  _mood = mood;
  emit moodChanged();
  // Ticks at once so a new mood shows without waiting for the timer. Before the item is first
  // shown, the frame is taken at 0 s.
  _tick();
}

void Mascot::itemChange(ItemChange change, const ItemChangeData& data) {
  PaintedSurface::itemChange(change, data);
  if (change == ItemVisibleHasChanged || change == ItemSceneChange) _updateTicker();
}

void Mascot::_updateTicker() {
  const bool shown = isVisible() && window() != nullptr;
  if (shown && !_ticker.isActive()) {
    // Restarting _since makes each showing begin the animation at 0 s.
    _since.start();
    _ticker.start();
    _tick();
  } else if (!shown) {
    _ticker.stop();
  }
}

void Mascot::_tick() {
  const double a = _since.isValid() ? _since.elapsed() / 1000.0 : 0.0;
  const MascotFrame next = mascotFrame(_mood, a);
  if (next.index == _frame.index && next.eyesClosed == _frame.eyesClosed &&
      next.mouthPhase == _frame.mouthPhase && next.halo == _frame.halo)
    return;
  _frame = next;
  update();
}

void Mascot::paint(QPainter* painter) {
  const double figureW = _size * PaperFigure::columns / PaperFigure::rows;
  const QPointF centre(width() / 2, height() / 2);
  if (_frame.halo) {
    const double side = 1.3 * _size;
    QRadialGradient g(centre, side / 2);
    g.setColorAt(0, QColor::fromRgba(AppColors::withAlpha(AppColors::green, 0.35)));
    g.setColorAt(1, Qt::transparent);
    bandedFill(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), g);
  }
  painter->save();
  painter->translate(centre + QPointF(_frame.jitterX, _frame.jitterY));
  painter->scale(_frame.scale, _frame.scale);
  painter->translate(-figureW / 2, -_size / 2);
  paintPaperFigure(painter, PaperFigure::runs(&_frame), _size);
  painter->restore();
}
