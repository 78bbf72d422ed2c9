#include "painted_surface.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>

#include <algorithm>
#include <memory>

namespace {
// The raster engine hands a span fill of 96 spans or more to its thread pool. An image drawn
// under a clip region of several rectangles gives a span per rectangle on each row (the window
// redraws, say, two thin edges and a figure between them), so a band of 16 rows stays on the
// calling thread with up to five rectangles across.
constexpr int kBandRows = 16;

// The item's image and the texture made from it; the children are image nodes, one per band,
// that all draw from this texture.
class SurfaceNode final : public QSGNode {
 public:
  QImage image;
  std::unique_ptr<QSGTexture> texture;
};
}  // namespace

PaintedSurface::PaintedSurface(QQuickItem* parent) : QQuickPaintedItem(parent) {}

QSGNode* PaintedSurface::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) {
  QQuickWindow* const win = window();
  if (!win || win->rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
    return QQuickPaintedItem::updatePaintNode(oldNode, data);

  const QSize size(qRound(width()), qRound(height()));
  if (size.isEmpty()) {
    delete oldNode;
    return nullptr;
  }
  const QSize textureSize = size * win->effectiveDevicePixelRatio();
  const qreal sx = qreal(textureSize.width()) / size.width();
  const qreal sy = qreal(textureSize.height()) / size.height();
  const QImage::Format format = opaquePainting() ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
  // Bands only where image rows are device rows: with a scale, bilinear filtering would see the
  // band's edge.
  const bool banded = textureSize == size;
  const int rows = banded ? kBandRows : size.height();
  const int count = (size.height() + rows - 1) / rows;
  // A node keeps its bands for its life. The software renderer gives a node added below a plain
  // node no transform of its own, so a new count of bands takes a new node.
  auto* node = dynamic_cast<SurfaceNode*>(oldNode);
  if (!node || node->childCount() != count) {
    delete oldNode;
    node = new SurfaceNode;
  }

  // The texture shares the image's pixels: without it the painter below writes in place. The
  // bands keep pointing at the old texture until they are given the new one further down; the
  // renderer neither draws nor looks at them in between.
  node->texture.reset();
  if (node->image.size() != textureSize || node->image.format() != format)
    node->image = QImage(textureSize, format);
  {
    // As QQuickPaintedItem's node paints: the fill colour in Source mode, then the item.
    QPainter painter(&node->image);
    if (antialiasing())
      painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                             QPainter::SmoothPixmapTransform);
    painter.scale(sx, sy);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size), fillColor());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paint(&painter);
  }
  node->texture.reset(win->createTextureFromImage(node->image));

  const auto setUp = [&](QSGImageNode* band, int y) {
    const int h = std::min(rows, size.height() - y);
    band->setTexture(node->texture.get());
    band->setRect(QRectF(0, y, size.width(), h));
    band->setSourceRect(QRectF(0, y * sy, size.width() * sx, h * sy));
    band->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
  };
  if (node->childCount() == 0) {
    for (int y = 0; y < size.height(); y += rows) {
      QSGImageNode* band = win->createImageNode();
      band->setOwnsTexture(false);
      setUp(band, y);
      node->appendChildNode(band);
    }
  } else {
    int y = 0;
    for (QSGNode* child = node->firstChild(); child; child = child->nextSibling(), y += rows)
      setUp(static_cast<QSGImageNode*>(child), y);
  }
  return node;
}
