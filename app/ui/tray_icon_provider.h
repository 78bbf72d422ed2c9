#pragma once

#include <QQuickImageProvider>

// The tray icon: the pixel emblem with a small square in the connection's colour
// ("image://kelvra/tray/{red|amber|green}").
class TrayIconProvider : public QQuickImageProvider {
 public:
  TrayIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
