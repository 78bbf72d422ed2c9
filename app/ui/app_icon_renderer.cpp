// Application icons for the app-routing screen: the host layer finds the icon file, this turns
// it into a PNG of the size asked for (Qt Gui and the SVG image plugin live in the application,
// not in the client library). Registered at start-up by static initialisation.
#include "platform/linux/desktop_entries.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace {
QByteArray renderIcon(const QString& file, int size) {
  QImageReader reader(file);
  const QSize natural = reader.size();
  // Vector images are drawn at the size asked for; bitmaps are scaled.
  if (natural.isValid())
    reader.setScaledSize(natural.scaled(size, size, Qt::KeepAspectRatio));
  else
    reader.setScaledSize(QSize(size, size));
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (image.width() != size || image.height() != size) {
    // A wide or tall icon sits centred on a transparent square.
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((size - image.width()) / 2, (size - image.height()) / 2, image);
    painter.end();
    image = square;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  return image.save(&buffer, "PNG") ? png : QByteArray();
}

const bool registered = [] {
  DesktopEntries::setRenderer(renderIcon);
  return true;
}();
}  // namespace
