#pragma once

// Runs an outside program with an argument vector (never through a shell) and collects what
// it wrote. Used for the desktop's settings tools, pkexec and systemctl.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

struct ToolResult {
  bool started = false;   // false: the program could not be run at all
  bool timedOut = false;  // killed after the time-out
  int code = -1;          // exit status when it ended normally
  QByteArray out;
  QByteArray err;

  bool ok() const { return started && !timedOut && code == 0; }
  QString outText() const { return QString::fromUtf8(out).trimmed(); }
  QString errText() const { return QString::fromUtf8(err).trimmed(); }
};

namespace ToolRunner {
QCoro::Task<ToolResult> run(QString program, QStringList args, int timeoutMs = 10000);
}
