#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Opens the desktop's own network settings, where the user turns another VPN off. Each desktop
// has its own settings program; a program made for one desktop is only started there (GNOME's
// refuses to run elsewhere), a desktop-neutral one anywhere. The first one of the table that is
// installed wins: the current desktop's own before the neutral ones.
class NetworkSettingsOpener {
 public:
  struct Command {
    QString program;  // absolute path, as found on PATH
    QStringList arguments;
    bool operator==(const Command&) const = default;
  };

  // What would be started on `desktops` (XDG_CURRENT_DESKTOP: names separated by ':') with the
  // programs on `searchPath` (PATH: folders separated by ':'); nothing when none is installed.
  static std::optional<Command> choose(const QString& desktops, const QString& searchPath);
  // Starts the choice for this session, detached and without a shell. False when there was
  // nothing to start or it could not be started.
  static bool open();
};
