#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// Starts kelvra-vpn offscreen with its debugging driver and talks to it: the ui tests' handle
// on a running application.
class AppDriver {
 public:
  // Extra environment (prefs file, API origin, …) may be given; the preferences default to a
  // private file in the driver's temporary folder.
  explicit AppDriver(QProcessEnvironment env = QProcessEnvironment::systemEnvironment(),
                     QStringList extraArgs = {});
  ~AppDriver();

  bool start(int timeoutMs = 15000);
  QJsonObject send(const QJsonObject& request, int timeoutMs = 15000);
  QJsonObject sendRaw(const QByteArray& line, int timeoutMs = 15000);
  // Sends quit and waits for the process to end; returns its exit code (-1 on a crash/time-out).
  int quit(int timeoutMs = 10000);

  QString socketPath() const { return _dir.filePath(QStringLiteral("driver.sock")); }
  QString tempPath(const QString& name) const { return _dir.filePath(name); }
  QProcess& process() { return _process; }

 private:
  QTemporaryDir _dir;
  QProcess _process;
  QLocalSocket _socket;
  QStringList _extraArgs;
};
