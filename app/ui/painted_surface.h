#pragma once

#include <QQuickPaintedItem>

// A painted item that, on Qt Quick's raster (software) renderer, paints into an image of its own
// and shows it through image nodes, with the same pixels as QQuickPaintedItem's own node.
//
// QQuickPaintedItem's node on that renderer keeps its pixmap shared with the texture it draws,
// so every repaint detaches the pixmap: a copy of the whole image into fresh pages on each
// animation frame. Here the texture is let go before painting and made again from the image
// afterwards, which shares the pixels instead of copying them. The image is also shown in bands
// of a few rows (at a device pixel ratio of 1), so that drawing it under a clip region or an
// opacity does not wake the raster engine's thread pool on every frame.
//
// Every update repaints the whole item (update(rect) is taken as update()); textureSize,
// contentsSize and contentsScale are not used. Other renderers get QQuickPaintedItem's node.
class PaintedSurface : public QQuickPaintedItem {
  Q_OBJECT
 public:
  explicit PaintedSurface(QQuickItem* parent = nullptr);

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
};
