#pragma once

#include "core/theme/paper_figure.h"

#include <QtQml/qqmlregistration.h>
#include "painted_surface.h"

class QPainter;

// Draws the paper figure's runs with hard edges: each run 0.4 px larger to the right and
// bottom so neighbouring runs leave no seams. Shared by the logo and the mascot.
void paintPaperFigure(QPainter* painter, const std::vector<PaperFigure::Run>& runs, double height);

// The static emblem. Its size is its height; it never repaints but for a new size.
class PixelLogo : public PaintedSurface {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
 public:
  explicit PixelLogo(QQuickItem* parent = nullptr);
  qreal size() const { return _size; }
  void setSize(qreal s);
  void paint(QPainter* painter) override;

 signals:
  void sizeChanged();

 private:
  qreal _size = 26;
};
