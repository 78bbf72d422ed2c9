/*
 * Scans the applications/ folders of each data directory for desktop entries, keeps the visible
 * applications whose program resolves, and maps each one to a single path as the header describes,
 * so list() yields one entry per path. list() parses each file with parseEntry, turns its Exec
 * line into a path with splitExec and appPath, and records the entry's icon name per path in
 * _iconByPath. iconFile() and icon() read that map, calling list() first when the path is absent.
 * _findIcon searches the icon theme and pixmaps directories of the same data dirs. The renderer
 * that icon() uses is one static function shared by all instances.
 */
#include "desktop_entries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>

namespace {
// One Renderer for the process, built on first use; setRenderer replaces it, and icon() calls it
// whenever it is set.
DesktopEntries::Renderer& renderer() {
  static DesktopEntries::Renderer r;
  return r;
}

// The fields list() needs from one [Desktop Entry] group; a default Entry has application false,
// so list() skips an unreadable file.
struct Entry {
  QString name;
  QString exec;
  QString tryExec;
  QString icon;
  QString flatpak;  // X-Flatpak: the application id when it is a Flatpak
  bool application = false;
  bool hidden = false;
};

// Only the [Desktop Entry] group matters; actions and localised names are not needed.
Entry parseEntry(const QString& file) {
  Entry e;
  QFile f(file);
  // An unreadable file returns the empty Entry, which list() rejects because application is false.
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return e;
  QTextStream in(&f);
  bool inMain = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      // Every group header switches inMain, so the keys of a later group such as [Desktop Action
      // x] are ignored even though the main group came first.
      inMain = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMain) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // eq <= 0 skips lines without '=' and lines that start with it, which would give an empty key.
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    // Keys are compared exactly, so localised ones such as Name[de] fall through; a repeated key
    // keeps its last value.
    if (key == QLatin1String("Type"))
      e.application = value == QLatin1String("Application");
    else if (key == QLatin1String("Name"))
      e.name = value;
    else if (key == QLatin1String("Exec"))
      e.exec = value;
    else if (key == QLatin1String("TryExec"))
      e.tryExec = value;
    else if (key == QLatin1String("Icon"))
      e.icon = value;
    else if (key == QLatin1String("X-Flatpak"))
      e.flatpak = value;
    else if ((key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden")) &&
             value == QLatin1String("true"))
      e.hidden = true;
  }
  return e;
}

// Splits an Exec line into its arguments (double quotes and backslash escapes as the desktop
// entry format has them).
QStringList splitExec(const QString& exec) {
  // Example: foo "my app" --x gives [foo, my app, --x], and "" gives one empty argument because an
  // opening quote sets any. A backslash is an escape only inside quotes.
  QStringList args;
  QString current;
  bool quoted = false, any = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == QLatin1Char('\\') && i + 1 < exec.size())
        current += exec[++i];
      else if (c == QLatin1Char('"'))
        quoted = false;
      else
        current += c;
    } else if (c == QLatin1Char('"')) {
      quoted = any = true;
    } else if (c.isSpace()) {
      // Runs of whitespace outside quotes add no empty arguments, since any is false after the
      // first one.
      if (any) args << current;
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) args << current;
  return args;
}

// Exact string match against the canonical directory from appPath; the home entry is fixed when
// the list is first built.
bool isSharedBin(const QString& dir) {
  static const QStringList shared{QStringLiteral("/usr/bin"),
                                  QStringLiteral("/usr/local/bin"),
                                  QStringLiteral("/bin"),
                                  QStringLiteral("/usr/sbin"),
                                  QStringLiteral("/sbin"),
                                  QStringLiteral("/usr/games"),
                                  QStringLiteral("/usr/local/games"),
                                  QStringLiteral("/usr/local/sbin"),
                                  QDir::homePath() + QStringLiteral("/.local/bin"),
                                  QStringLiteral("/snap/bin")};
  return shared.contains(dir);
}
}  // namespace

DesktopEntries::DesktopEntries(QStringList dataDirs) : _dataDirs(std::move(dataDirs)) {}

// The order sets precedence in list(): user dirs first, then system dirs, then the system Flatpak
// exports. removeDuplicates keeps the first occurrence, so a repeated dir keeps its earlier rank.
QStringList DesktopEntries::defaultDataDirs() {
  QStringList dirs;
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
  dirs << home << home + QStringLiteral("/flatpak/exports/share");
  QString system = qEnvironmentVariable("XDG_DATA_DIRS");
  if (system.isEmpty()) system = QStringLiteral("/usr/local/share:/usr/share");
  dirs << system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  dirs << QStringLiteral("/var/lib/flatpak/exports/share");
  dirs.removeDuplicates();
  return dirs;
}

void DesktopEntries::setRenderer(Renderer r) {
  renderer() = std::move(r);
}

QString DesktopEntries::appPath(const QString& execLine, const QString& flatpakRoot) {
  // Trace: env FOO=1 /usr/bin/firefox %u drops env and FOO=1, leaving /usr/bin/firefox; if its
  // canonical path is /usr/lib/firefox/firefox, the result is /usr/lib/firefox.
  QStringList args = splitExec(execLine);
  // "env VAR=value program …" runs the program.
  if (!args.isEmpty() && QFileInfo(args.first()).fileName() == QLatin1String("env")) {
    args.removeFirst();
    while (!args.isEmpty() && args.first().contains(QLatin1Char('='))) args.removeFirst();
  }
  if (args.isEmpty()) return {};
  // A Flatpak's root is returned without looking at the program, but only when the Exec line has
  // at least one argument.
  if (!flatpakRoot.isEmpty()) return flatpakRoot;
  QString program = args.first();
  // A bare name is looked up in PATH; findExecutable returns empty when nothing matches.
  if (!program.contains(QLatin1Char('/'))) program = QStandardPaths::findExecutable(program);
  if (program.isEmpty()) return {};
  // canonicalFilePath is empty for a missing file, so the exists check rejects both missing files
  // and dangling links.
  const QFileInfo resolved(QFileInfo(program).canonicalFilePath());
  if (!resolved.exists()) return {};
  const QString file = resolved.absoluteFilePath();
  // A snap runs from its own mount under /snap/<name>/.
  if (file.startsWith(QLatin1String("/snap/"))) {
    const QStringList parts = file.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // /snap/foo/12/bin/foo gives /snap/foo. A path still under /snap/bin falls through, and
    // because /snap/bin is a shared bin it yields the file itself.
    if (parts.size() >= 2 && parts[1] != QLatin1String("bin")) return QStringLiteral("/snap/") + parts[1];
  }
  const QString dir = resolved.absolutePath();
  return isSharedBin(dir) ? file : dir;
}

QList<DesktopApp> DesktopEntries::list() {
  QSet<QString> seenIds;
  QHash<QString, DesktopApp> byPath;
  _iconByPath.clear();
  // Directories are visited in _dataDirs order, so earlier ones shadow later ones by id and win
  // duplicate paths.
  for (const QString& base : _dataDirs) {
    const QString appsDir = base + QStringLiteral("/applications");
    if (!QFileInfo(appsDir).isDir()) continue;
    QDirIterator it(appsDir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      // The desktop file id: the path below applications/ with "/" turned into "-". The
      // first directory that has an id wins, hidden or not (that is how a user hides one).
      const QString id = QDir(appsDir).relativeFilePath(file).replace(QLatin1Char('/'), QLatin1Char('-'));
      if (seenIds.contains(id)) continue;
      seenIds.insert(id);
      const Entry e = parseEntry(file);
      if (!e.application || e.hidden || e.name.isEmpty() || e.exec.isEmpty()) continue;
      // TryExec is accepted if it is found in PATH or is itself an executable path.
      if (!e.tryExec.isEmpty() && QStandardPaths::findExecutable(e.tryExec).isEmpty() &&
          !QFileInfo(e.tryExec).isExecutable())
        continue;
      QString flatpakRoot;
      if (!e.flatpak.isEmpty()) {
        // …/flatpak/exports/share → …/flatpak/app/<id>
        QDir root(base);
        // Two cdUp steps from base reach the flatpak directory; e.g.
        // /var/lib/flatpak/exports/share with X-Flatpak org.x.Y gives
        // /var/lib/flatpak/app/org.x.Y.
        root.cdUp();
        root.cdUp();
        flatpakRoot = root.absoluteFilePath(QStringLiteral("app/") + e.flatpak);
      }
      const QString path = appPath(e.exec, flatpakRoot);
      // Only the first entry for a path is kept, together with its name, id and icon.
      if (path.isEmpty() || byPath.contains(path)) continue;
      byPath.insert(path, DesktopApp{e.name, path, id});
      _iconByPath.insert(path, e.icon);
    }
  }
  QList<DesktopApp> apps = byPath.values();
  // Ties on name are broken by path, so the order does not depend on QHash iteration.
  std::sort(apps.begin(), apps.end(), [](const DesktopApp& a, const DesktopApp& b) {
    const int c = a.name.compare(b.name, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.path < b.path;
  });
  return apps;
}

// An absolute icon name is used as it is if the file exists; any other name is looked up in three
// themes and in pixmaps/ of every data dir.
QString DesktopEntries::_findIcon(const QString& name, int size) const {
  if (name.isEmpty()) return {};
  if (QFileInfo(name).isAbsolute()) return QFileInfo::exists(name) ? name : QString();
  struct Candidate {
    QString file;
    int size;  // 0: scalable
  };
  QList<Candidate> found;
  for (const QString& base : _dataDirs) {
    for (const char* theme : {"hicolor", "Adwaita", "breeze"}) {
      const QString themeDir = base + QStringLiteral("/icons/") + QLatin1String(theme);
      if (!QFileInfo(themeDir).isDir()) continue;
      for (const QString& sizeDir : QDir(themeDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString png =
            themeDir + QLatin1Char('/') + sizeDir + QStringLiteral("/apps/") + name + QStringLiteral(".png");
        const QString svg =
            themeDir + QLatin1Char('/') + sizeDir + QStringLiteral("/apps/") + name + QStringLiteral(".svg");
        // The size comes from the directory name before 'x', so 48x48 gives 48; svg files count as
        // 0 (scalable) and pixmaps as -1.
        if (QFileInfo::exists(png)) found.append({png, sizeDir.section(QLatin1Char('x'), 0, 0).toInt()});
        if (QFileInfo::exists(svg)) found.append({svg, 0});
      }
    }
    for (const char* ext : {".png", ".svg", ".xpm"}) {
      const QString pixmap = base + QStringLiteral("/pixmaps/") + name + QLatin1String(ext);
      if (QFileInfo::exists(pixmap)) found.append({pixmap, -1});
    }
  }
  if (found.isEmpty()) return {};
  // Exactly the size; else the smallest larger bitmap; else a scalable one; else the largest.
  const auto pick = [&](auto pred) -> QString {
    const Candidate* best = nullptr;
    for (const Candidate& c : found)
      if (pred(c) && (!best || c.size < best->size)) best = &c;
    return best ? best->file : QString();
  };
  QString file = pick([&](const Candidate& c) { return c.size == size; });
  // Example for size 32 with candidates 16, 48, 64 and an svg: there is no exact match, so 48 is
  // picked. Scalable and pixmap candidates never satisfy this when size is 0 or more.
  if (file.isEmpty()) file = pick([&](const Candidate& c) { return c.size > size; });
  if (file.isEmpty()) file = pick([&](const Candidate& c) { return c.size == 0; });
  if (file.isEmpty()) {
    // Reached only when no candidate is exact, larger or scalable; found is non-empty here, so
    // largest is valid.
    const auto largest = std::max_element(
        found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.size < b.size; });
    file = largest->file;
  }
  return file;
}

QString DesktopEntries::iconFile(const QString& path, int size) {
  // A path not known from the last list() triggers a full rescan; if it is still unknown, the icon
  // name is empty and no file is returned.
  if (!_iconByPath.contains(path)) list();
  return _findIcon(_iconByPath.value(path), size);
}

QByteArray DesktopEntries::icon(const QString& path, int size) {
  const QString file = iconFile(path, size);
  if (file.isEmpty()) return {};
  if (renderer()) return renderer()(file, size);
  // Without a renderer, only PNG files are passed on, at their own size.
  if (!file.endsWith(QLatin1String(".png"))) return {};
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}
