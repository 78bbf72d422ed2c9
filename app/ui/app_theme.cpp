#include "app_theme.h"

#include "core/theme/app_colors.h"
#include "core/theme/surface_tone.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>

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

QColor c(AppColors::Argb argb) { return QColor::fromRgba(argb); }
}  // namespace

AppTheme::AppTheme(QObject* parent) : QObject(parent) { loadFonts(); }

void AppTheme::loadFonts() {
  static bool done = false;
  if (done) return;
  done = true;
  QDirIterator it(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")});
  while (it.hasNext()) {
    const int id = QFontDatabase::addApplicationFont(it.next());
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) loadedFamilies().insert(family);
  }
  if (loadedFamilies().contains(QStringLiteral("IBM Plex Sans"))) {
    QFont f(QStringLiteral("IBM Plex Sans"));
    f.setPixelSize(14);
    QGuiApplication::setFont(f);
  }
}

QColor AppTheme::surface() { return c(AppColors::surface); }
QColor AppTheme::panel() { return c(AppColors::panel); }
QColor AppTheme::line() { return c(AppColors::line); }
QColor AppTheme::divider() { return c(AppColors::divider); }
QColor AppTheme::outlineGrey() { return c(AppColors::outlineGrey); }
QColor AppTheme::cream() { return c(AppColors::cream); }
QColor AppTheme::muted() { return c(AppColors::muted); }
QColor AppTheme::faint() { return c(AppColors::faint); }
QColor AppTheme::green() { return c(AppColors::green); }
QColor AppTheme::greenDeep() { return c(AppColors::greenDeep); }
QColor AppTheme::red() { return c(AppColors::red); }
QColor AppTheme::redDeep() { return c(AppColors::redDeep); }
QColor AppTheme::errorText() { return c(AppColors::errorText); }
QColor AppTheme::orange() { return c(AppColors::orange); }
QColor AppTheme::brandRed() { return c(AppColors::brandRed); }

QString AppTheme::sans() const { return pick(QStringLiteral("IBM Plex Sans"), {"DejaVu Sans", "Liberation Sans"}); }
QString AppTheme::head() const {
  return pick(QStringLiteral("Oswald"), {"DejaVu Sans Condensed", "Liberation Sans Narrow", "DejaVu Sans"});
}
QString AppTheme::mono() const {
  return pick(QStringLiteral("JetBrains Mono"), {"DejaVu Sans Mono", "Liberation Mono", "monospace"});
}
QString AppTheme::icons() const { return iconFont() ? QStringLiteral("Material Icons") : sans(); }
bool AppTheme::iconFont() const {
  loadFonts();
  return loadedFamilies().contains(QStringLiteral("Material Icons"));
}
int AppTheme::wideFrom() const { return AppLayout::wideFrom; }

QColor AppTheme::creamAlpha(double a) const { return c(AppColors::withAlpha(AppColors::cream, a)); }
QColor AppTheme::surfaceAlpha(double a) const { return c(AppColors::withAlpha(AppColors::surface, a)); }
bool AppTheme::wide(double width) const { return AppLayout::wide(width); }
QColor AppTheme::toneBase(int tone) const {
  return c(surfaces_baseColorOf(static_cast<SurfaceTone>(std::clamp(tone, 0, 2))));
}
