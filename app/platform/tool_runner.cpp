/*
 * Runs a program with no input and gathers its output into a ToolResult; the time-out bounds the
 * start and the run separately, so a call can last about twice timeoutMs plus one second.
 */
#include "tool_runner.h"

#include <QCoro/QCoroProcess>
#include <QProcess>

#include <memory>

namespace ToolRunner {
QCoro::Task<ToolResult> run(QString program, QStringList args, int timeoutMs) {
  ToolResult result;
  // An empty program gives started false and code -1 without trying to run anything.
  if (program.isEmpty()) co_return result;
  auto process = std::make_unique<QProcess>();
  process->setProgram(program);
  process->setArguments(args);
  process->setStandardInputFile(QProcess::nullDevice());
  auto proc = qCoro(*process);
  if (!co_await proc.start(QIODevice::ReadWrite, std::chrono::milliseconds(timeoutMs))) {
    result.err = process->errorString().toUtf8();
    co_return result;
  }
  result.started = true;
  if (!co_await proc.waitForFinished(std::chrono::milliseconds(timeoutMs))) {
    result.timedOut = true;
    // After a time-out, code stays -1.
    process->kill();
    process->waitForFinished(1000);
  }
  result.out = process->readAllStandardOutput();
  result.err = process->readAllStandardError();
  if (!result.timedOut) {
    // A crash also reads as -1, the same as a time-out.
    result.code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
  }
  co_return result;
}
}  // namespace ToolRunner
