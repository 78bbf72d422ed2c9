#include "app_theme.h"

#include "core/theme/app_colors.h"
#include "core/theme/surface_tone.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QResource>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {
QSet<QString>& loadedFamilies() {
  static QSet<QString> families;
  return families;
}

// The family when it was embedded, else the first fallback the system has.
QString pick(const QString& family, std::initializer_list<const char*> fallbacks) {
  AppTheme::loadFonts();
  if (loadedFamilies().contains(family)) return family;
  const QStringList installed = QFontDatabase::families();
  for (const char* f : fallbacks)
    if (installed.contains(QString::fromLatin1(f))) return QString::fromLatin1(f);
  return QString::fromLatin1(*fallbacks.begin());
}

QColor c(AppColors::Argb argb) {
  return QColor::fromRgba(argb);
}
}  // namespace

AppTheme::AppTheme(QObject* parent) : QObject(parent) {
  loadFonts();
}

void AppTheme::loadFonts() {
  static bool done = false;
  if (done) return;
  done = true;
  // The system's font list is read first, so that the embedded families are registered after
  // it: where the system has a family of the same name (JetBrains Mono and the icon font from
  // the distribution's packages) the embedded file then wins. It opens at once, whereas the
  // system's copy may be a compressed web font that takes milliseconds to unpack per face.
  QFontDatabase::families();
  QDirIterator it(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")});
  while (it.hasNext()) {
    // The font resources are stored uncompressed: the font engine reads the bytes in place,
    // without a copy on the heap.
    const QResource resource(it.next());
    const QByteArray data =
        resource.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size())
            : resource.uncompressedData();
    const int id = QFontDatabase::addApplicationFontFromData(data);
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) loadedFamilies().insert(family);
  }
  if (loadedFamilies().contains(QStringLiteral("IBM Plex Sans"))) {
    QFont f(QStringLiteral("IBM Plex Sans"));
    f.setPixelSize(14);
    QGuiApplication::setFont(f);
  }
}

QColor AppTheme::surface() {
  return c(AppColors::surface);
}
QColor AppTheme::panel() {
  return c(AppColors::panel);
}
QColor AppTheme::line() {
  return c(AppColors::line);
}
QColor AppTheme::divider() {
  return c(AppColors::divider);
}
QColor AppTheme::outlineGrey() {
  return c(AppColors::outlineGrey);
}
QColor AppTheme::cream() {
  return c(AppColors::cream);
}
QColor AppTheme::muted() {
  return c(AppColors::muted);
}
QColor AppTheme::faint() {
  return c(AppColors::faint);
}
QColor AppTheme::green() {
  return c(AppColors::green);
}
QColor AppTheme::greenDeep() {
  return c(AppColors::greenDeep);
}
QColor AppTheme::red() {
  return c(AppColors::red);
}
QColor AppTheme::redDeep() {
  return c(AppColors::redDeep);
}
QColor AppTheme::errorText() {
  return c(AppColors::errorText);
}
QColor AppTheme::orange() {
  return c(AppColors::orange);
}
QColor AppTheme::brandRed() {
  return c(AppColors::brandRed);
}

QString AppTheme::sans() const {
  return pick(QStringLiteral("IBM Plex Sans"), {"DejaVu Sans", "Liberation Sans"});
}
QString AppTheme::head() const {
  return pick(QStringLiteral("Oswald"), {"DejaVu Sans Condensed", "Liberation Sans Narrow", "DejaVu Sans"});
}
QString AppTheme::mono() const {
  return pick(QStringLiteral("JetBrains Mono"), {"DejaVu Sans Mono", "Liberation Mono", "monospace"});
}
QString AppTheme::icons() const {
  return iconFont() ? QStringLiteral("Material Icons") : sans();
}
bool AppTheme::iconFont() const {
  loadFonts();
  return loadedFamilies().contains(QStringLiteral("Material Icons"));
}
int AppTheme::wideFrom() const {
  return AppLayout::wideFrom;
}

QColor AppTheme::creamAlpha(double a) const {
  return c(AppColors::withAlpha(AppColors::cream, a));
}
QColor AppTheme::surfaceAlpha(double a) const {
  return c(AppColors::withAlpha(AppColors::surface, a));
}
bool AppTheme::wide(double width) const {
  return AppLayout::wide(width);
}
int AppTheme::fitHeadSize(const QString& text, double width, double letterSpacing, int maxSize,
                          int minSize) const {
  minSize = std::max(1, std::min(minSize, maxSize));
  if (text.isEmpty() || width <= 0) return maxSize;
  QFont font(head());
  font.setWeight(QFont::Bold);
  font.setCapitalization(QFont::AllUppercase);
  font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  const auto advanceAt = [&](int size) {
    font.setPixelSize(size);
    return QFontMetricsF(font).horizontalAdvance(text);
  };
  const double natural = advanceAt(maxSize);
  if (natural <= width) return maxSize;
  // Advances grow in proportion to the size, except the fixed spacing between letters.
  const double spacing = letterSpacing * text.size();
  int size = std::clamp(int(std::floor(maxSize * (width - spacing) / (natural - spacing))), minSize, maxSize);
  while (size > minSize && advanceAt(size) > width) --size;
  return size;
}

QColor AppTheme::toneBase(int tone) const {
  return c(surfaces_baseColorOf(static_cast<SurfaceTone>(std::clamp(tone, 0, 2))));
}
