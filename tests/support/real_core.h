#pragma once

// The pinned sing-box core that tools/fetch_singbox built, as the tests that run the real core
// find it: next to the built programs.

#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace testsupport {
inline QString realCore() {
  return QStringLiteral(KELVRA_REAL_CORE);
}

// Empty when the real core is there and reports the pinned version; otherwise why not, naming
// the fix. Tests that need the core fail with this text rather than skip.
inline QString realCoreProblem() {
  const QString path = realCore();
  if (!QFileInfo(path).isExecutable())
    return QStringLiteral("no sing-box at %1: run tools/fetch_singbox (tools/deps.sh does), then build again")
        .arg(path);
  QProcess p;
  p.start(path, {QStringLiteral("version")});
  if (!p.waitForFinished(20000)) return QStringLiteral("%1 version did not answer").arg(path);
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  const QString want = QStringLiteral("sing-box version " KELVRA_SINGBOX_VERSION);
  if (!out.startsWith(want))
    return QStringLiteral("%1 is not the pinned release (%2): %3").arg(path, want, out.section('\n', 0, 0));
  return {};
}
}  // namespace testsupport

// Fails the current test (and returns from it) unless the pinned core is in place.
#define REQUIRE_REAL_CORE()                                    \
  do {                                                         \
    const QString problem_ = testsupport::realCoreProblem();   \
    ASSERT_TRUE(problem_.isEmpty()) << problem_.toStdString(); \
  } while (0)
