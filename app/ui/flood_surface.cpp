#include "flood_surface.h"

#include "core/theme/app_colors.h"
#include "core/theme/surface_math.h"
#include "ui/banded_fill.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QResource>
#include <QSGRectangleNode>
#include <QtEndian>

#include <algorithm>

namespace {
// The grain tile, read once per run on first use and shared by every surface. The build
// stores it already at its drawing scale (1 / 2.2) and opacity (30 %) as raw premultiplied
// pixels (tools/gen_grain), so reading it decodes nothing and painting it is a plain tiled
// fill. A missing or malformed tile leaves the surfaces without grain.
QImage readGrain() {
  const QResource resource(QStringLiteral(":/textures/grain.tile"));
  const QByteArray data = resource.uncompressedData();
  if (data.size() < 12 || !data.startsWith("KGT1")) return {};
  const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
  const quint32 w = qFromLittleEndian<quint32>(bytes + 4);
  const quint32 h = qFromLittleEndian<quint32>(bytes + 8);
  if (w == 0 || h == 0 || w > 1024 || h > 1024 || data.size() != qsizetype(12 + 4 * w * h)) return {};
  QImage tile(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
  const uchar* p = bytes + 12;
  for (int y = 0; y < tile.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(tile.scanLine(y));
    for (int x = 0; x < tile.width(); ++x, p += 4) row[x] = qFromLittleEndian<quint32>(p);
  }
  return tile;
}

const QImage& grain() {
  static const QImage tile = readGrain();
  return tile;
}

// The first surface of a run shows once as a plain fill in a flat tone: the window's first
// frame then needs no gradient, glow, dot grid or grain (nor the grain tile read for them), and
// no image to paint into and upload. The full painting follows on the next frame; surfaces made
// later paint fully at once.
bool gFlatFirstDone = false;
}  // namespace

FloodSurface::FloodSurface(QQuickItem* parent) : PaintedSurface(parent) {
  setOpaquePainting(true);
  _clock.setInterval(33);
  connect(&_clock, &QTimer::timeout, this, &FloodSurface::_tick);
}

void FloodSurface::setTone(int tone) {
  const auto next = static_cast<SurfaceTone>(std::clamp(tone, 0, 2));
  if (next == _tone) return;
  const bool wasFlooding = flooding();
  if (_animations) {
    // The tone that was showing becomes the one the flood starts from, even mid-flood.
    _previous = _tone;
    _flood.start();
  } else {
    _previous.reset();
  }
  _tone = next;
  emit toneChanged();
  if (wasFlooding != flooding()) emit floodingChanged();
  _updateClocks();
  update();
}

void FloodSurface::setFocusX(qreal x) {
  if (qFuzzyCompare(x, _focus.x())) return;
  _focus.setX(x);
  emit focusChanged();
  update();
}

void FloodSurface::setFocusY(qreal y) {
  if (qFuzzyCompare(y, _focus.y())) return;
  _focus.setY(y);
  emit focusChanged();
  update();
}

void FloodSurface::setAnimations(bool on) {
  if (on == _animations) return;
  _animations = on;
  if (!on && flooding()) {
    _previous.reset();
    emit floodingChanged();
  }
  emit animationsChanged();
  _updateClocks();
  update();
}

void FloodSurface::_updateClocks() {
  const bool pulsing = _animations && _tone == SurfaceTone::amber;
  if (pulsing && !_pulse.isValid()) _pulse.start();
  if (!pulsing && _pulse.isValid()) {
    _pulseHeld = SurfaceMath::pulseClock(_pulse.elapsed());
    _pulse.invalidate();
  }
  const bool running = pulsing || flooding();
  if (running && !_clock.isActive()) _clock.start();
  if (!running) _clock.stop();
}

void FloodSurface::_tick() {
  if (flooding() && _flood.elapsed() >= SurfaceMath::floodMs) {
    _previous.reset();
    emit floodingChanged();
    _updateClocks();
  }
  update();
}

void FloodSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  PaintedSurface::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

void FloodSurface::_paintTone(QPainter* painter, SurfaceTone tone, double pulse) const {
  const QSizeF box(width(), height());
  const ToneStyle& style = toneStyle(tone);
  QLinearGradient linear(SurfaceMath::alignmentPoint(box, -0.6, -1),
                         SurfaceMath::alignmentPoint(box, 0.6, 1));
  linear.setColorAt(0, QColor::fromRgba(style.gradient[0]));
  linear.setColorAt(0.58, QColor::fromRgba(style.gradient[1]));
  linear.setColorAt(1, QColor::fromRgba(style.gradient[2]));
  bandedFill(painter, QRectF(QPointF(0, 0), box), linear);
  if (style.glow) {
    const double radius = style.glow->radius(pulse) * std::min(box.width(), box.height());
    QRadialGradient glow(SurfaceMath::alignmentPoint(box, 0.78, 0.86), radius);
    glow.setColorAt(0,
                    QColor::fromRgba(AppColors::withAlpha(style.glow->colour, style.glow->opacity(pulse))));
    glow.setColorAt(1, QColor::fromRgba(AppColors::withAlpha(style.glow->colour, 0)));
    bandedFill(painter, QRectF(QPointF(0, 0), box), glow);
  }
}

QSGNode* FloodSurface::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) {
  if (!gFlatFirstDone && width() > 0 && height() > 0 && window()) {
    gFlatFirstDone = true;
    QSGRectangleNode* flat = window()->createRectangleNode();
    flat->setRect(boundingRect());
    flat->setColor(QColor::fromRgba(toneStyle(_tone).gradient[1]));
    // Queued to this object's thread: the scene graph may be updated on a render thread.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
    return flat;
  }
  if (dynamic_cast<QSGRectangleNode*>(oldNode)) {
    // The painting gets a node of its own in place of the plain fill. The scene graph leaves
    // a replaced node to its item.
    delete oldNode;
    oldNode = nullptr;
  }
  return PaintedSurface::updatePaintNode(oldNode, data);
}

void FloodSurface::paint(QPainter* painter) {
  const QSizeF box(width(), height());
  if (box.isEmpty()) return;
  const bool isFlooding = flooding() && _flood.elapsed() < SurfaceMath::floodMs;
  const double t = isFlooding ? easeOutCubic(_flood.elapsed() / double(SurfaceMath::floodMs)) : 1.0;
  const double pulse =
      _animations ? easeInOut(_pulse.isValid() ? SurfaceMath::pulseClock(_pulse.elapsed()) : _pulseHeld)
                  : 0.5;

  _paintTone(painter, isFlooding ? *_previous : _tone, pulse);
  if (isFlooding) {
    const QPointF focus = SurfaceMath::alignmentPoint(box, _focus.x(), _focus.y());
    const double r = SurfaceMath::floodRadius(box, focus, t);
    QPainterPath circle;
    circle.addEllipse(focus, r, r);
    painter->save();
    painter->setClipPath(circle);
    _paintTone(painter, _tone, pulse);
    painter->restore();
  }

  if (_tone == SurfaceTone::red) {
    const double intensity = SurfaceMath::dotIntensity(isFlooding, t);
    if (intensity > 0) {
      if (_dotsFor != box) {
        auto* self = const_cast<FloodSurface*>(this);
        self->_dots = SurfaceMath::dotGrid(box);
        self->_dotsFor = box;
      }
      const QColor dot = QColor::fromRgba(AppColors::withAlpha(AppColors::cream, 0.13 * intensity));
      for (const QPointF& p : _dots) painter->fillRect(QRectF(p, QSizeF(2, 2)), dot);
    }
  }

  if (!grain().isNull()) bandedFill(painter, QRectF(QPointF(0, 0), box), QBrush(grain()));
}
