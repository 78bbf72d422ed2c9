/*
 * Picks and starts the desktop's network settings program. choose() is pure: it takes the desktop
 * list and search path as strings, walks the candidate table twice (first the current desktop's
 * programs, then desktop-neutral ones) and returns the first one found on the path. open() feeds
 * choose() the session's environment and launches the result detached.
 */
#include "network_settings_opener.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>

namespace {
struct Candidate {
  const char* program;
  QStringList arguments;
  // The desktops (as XDG_CURRENT_DESKTOP names them) the program belongs to; empty: any.
  QStringList desktops;
};

// In order of preference within each kind.
const QList<Candidate>& candidates() {
  static const QList<Candidate> table{
      {"gnome-control-center",
       {QStringLiteral("network")},
       {QStringLiteral("GNOME"), QStringLiteral("Unity")}},
      {"budgie-control-center", {QStringLiteral("network")}, {QStringLiteral("Budgie")}},
      {"cinnamon-settings",
       {QStringLiteral("network")},
       {QStringLiteral("X-Cinnamon"), QStringLiteral("Cinnamon")}},
      {"systemsettings", {QStringLiteral("kcm_networkmanagement")}, {QStringLiteral("KDE")}},
      {"systemsettings5", {QStringLiteral("kcm_networkmanagement")}, {QStringLiteral("KDE")}},
      {"nm-connection-editor", {}, {}},
  };
  return table;
}

// The match is case-insensitive, so "gnome" matches "GNOME". A candidate with an empty desktop
// list never matches here, which keeps neutral programs for the second pass.
bool belongsTo(const Candidate& c, const QStringList& desktops) {
  for (const QString& d : desktops)
    if (c.desktops.contains(d, Qt::CaseInsensitive)) return true;
  return false;
}
}  // namespace

std::optional<NetworkSettingsOpener::Command> NetworkSettingsOpener::choose(const QString& desktops,
                                                                            const QString& searchPath) {
  const QStringList current = desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  const QStringList folders = searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  // No folders would mean "the process's PATH" to the lookup below; here it means nowhere.
  if (folders.isEmpty()) return std::nullopt;
  const auto found = [&](const Candidate& c) -> std::optional<Command> {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(c.program), folders);
    if (path.isEmpty()) return std::nullopt;
    return Command{path, c.arguments};
  };
  // Example: "ubuntu:GNOME" matches gnome-control-center. If that is not installed, the KDE rows
  // do not belong to this desktop, and the second pass takes nm-connection-editor if it is
  // present.
  for (const Candidate& c : candidates())
    if (belongsTo(c, current))
      if (auto command = found(c)) return command;
  for (const Candidate& c : candidates())
    if (c.desktops.isEmpty())
      if (auto command = found(c)) return command;
  return std::nullopt;
}

bool NetworkSettingsOpener::open() {
  const std::optional<Command> command =
      choose(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), qEnvironmentVariable("PATH"));
  if (!command) return false;
  QProcess process;
  process.setProgram(command->program);
  process.setArguments(command->arguments);
  // All three streams go to the null device, so the detached program holds no pipe to this
  // process.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  if (!process.startDetached()) {
    qDebug().noquote() << "[KelvraVPN] cannot start" << command->program;
    return false;
  }
  return true;
}
