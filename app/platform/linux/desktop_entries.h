#pragma once

// Installed applications from the XDG desktop entries (the user's, the system's and Flatpak's
// exports) and their icons from the icon themes.
//
// An application's path is the directory that holds it, so that a bypass rule for that
// directory covers every process the application starts: a binary reached through a symbolic
// link counts where the link points (/usr/bin/firefox → /usr/lib/firefox), a Flatpak is its
// installation directory, a snap its /snap/<name>. A binary that sits directly in a shared bin
// directory (/usr/bin, /usr/local/bin, ~/.local/bin, …) has no directory of its own; its path
// is then the binary itself, never the shared directory, which would take every program in
// it past the VPN.

#include "platform/host.h"

#include <QHash>
#include <QStringList>

#include <functional>

class DesktopEntries {
 public:
  // `dataDirs`: where to look for applications/ and icons/, most important first; by default
  // $XDG_DATA_HOME, $XDG_DATA_DIRS and the Flatpak export directories.
  explicit DesktopEntries(QStringList dataDirs = defaultDataDirs());
  static QStringList defaultDataDirs();

  // Visible applications, sorted by name (case-insensitively), one per path.
  QList<DesktopApp> list();
  // The icon file that best fits `size` for the application at `path` (as list() gave it).
  QString iconFile(const QString& path, int size);
  // The icon as PNG bytes of size×size through the renderer the application installs (Qt Gui
  // is not part of the client library); without one a PNG file is passed on at its own size
  // and other formats give nothing. Empty when there is no icon.
  QByteArray icon(const QString& path, int size);

  // Turns an image file into PNG bytes of size×size; empty on failure.
  using Renderer = std::function<QByteArray(const QString& file, int size)>;
  static void setRenderer(Renderer renderer);

  // The directory (or file, see above) that stands for the program `exec` runs.
  static QString appPath(const QString& execLine, const QString& flatpakRoot = {});

 private:
  QString _findIcon(const QString& name, int size) const;

  QStringList _dataDirs;
  QHash<QString, QString> _iconByPath;  // from the last list()
};
