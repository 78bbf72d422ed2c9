#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace testsupport {
QString builtProgram(const QString& relative) {
  return QStringLiteral(KELVRA_BINARY_DIR) + QLatin1Char('/') + relative;
}

QString testsPath(const QString& relative) {
  return QStringLiteral(KELVRA_TESTS_DIR) + QLatin1Char('/') + relative;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!pred()) {
    if (deadline.hasExpired()) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}
}  // namespace testsupport
