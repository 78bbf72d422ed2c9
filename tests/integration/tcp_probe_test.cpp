// Many TCP probes at once on the probing thread: every server answers once, on the caller's
// thread, a batch at a time; a closed port and a bad address read as no answer.
#include "platform/tcp_probe.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

namespace {
// A port on loopback that nobody listens on.
int closedPort() {
  // Binds a free loopback port and closes it again, so probes to it are refused. The function
  // gives 0 if the bind fails.
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost)) return 0;
  const int port = server.serverPort();
  server.close();
  return port;
}
}  // namespace

TEST(TcpProbeMany, EveryServerAnswersOnceInBatchesOnTheCallersThread) {
  QTcpServer open;
  ASSERT_TRUE(open.listen(QHostAddress::LocalHost));
  // Raising the pending limit keeps the many connections to the reachable port from being refused
  // before the handler takes them.
  open.setMaxPendingConnections(1000);
  // Each accepted connection is taken and deleted, so the pending queue keeps draining.
  QObject::connect(&open, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = open.nextPendingConnection()) s->deleteLater();
  });
  const int closed = closedPort();
  ASSERT_GT(closed, 0);

  enum Kind { reachable, refused, bad };
  QList<TcpTarget> targets;
  std::vector<Kind> kinds;
  // The 600 targets cycle reachable, refused and bad by i % 3, giving 200 of each. kinds keeps
  // each target's kind by index.
  for (int i = 0; i < 600; ++i) {
    const Kind kind = Kind(i % 3);
    kinds.push_back(kind);
    if (kind == reachable) targets.append({QStringLiteral("127.0.0.1"), open.serverPort()});
    if (kind == refused) targets.append({QStringLiteral("127.0.0.1"), closed});
    // An empty host is expected to answer with a "bad address" reason.
    if (kind == bad) targets.append({QString(), 443});
  }

  QObject owner;
  std::map<int, TcpAnswer> answers;
  int batches = 0, repeated = 0, elsewhere = 0;
  bool finished = false;
  TcpProbeRun* run = TcpProbe::startMany(targets, 3000, 16, &owner);
  // Each batch is counted once. A delivery on a thread other than the owner's counts in elsewhere,
  // and a failed emplace means an index answered twice.
  QObject::connect(run, &TcpProbeRun::answered, [&](const QList<TcpAnswer>& batch) {
    ++batches;
    if (QThread::currentThread() != owner.thread()) ++elsewhere;
    for (const TcpAnswer& a : batch) repeated += !answers.emplace(a.index, a).second;
  });
  QObject::connect(run, &TcpProbeRun::finished, [&] { finished = true; });
  ASSERT_TRUE(testsupport::waitUntil([&] { return finished; }, 20000));

  EXPECT_EQ(answers.size(), size_t(targets.size()));
  EXPECT_EQ(repeated, 0);
  EXPECT_EQ(elsewhere, 0);
  // Hundreds of answers come back in a few deliveries, not one each.
  EXPECT_LT(batches, int(targets.size()) / 4) << batches;
  for (const auto& [index, a] : answers) {
    SCOPED_TRACE(index);
    switch (kinds.at(size_t(index))) {
      case reachable:
        EXPECT_TRUE(a.ms.has_value()) << a.why.toStdString();
        break;
      case refused:
        EXPECT_FALSE(a.ms.has_value());
        EXPECT_FALSE(a.why.isEmpty());
        break;
      case bad:
        EXPECT_FALSE(a.ms.has_value());
        EXPECT_TRUE(a.why.startsWith("bad address")) << a.why.toStdString();
        break;
    }
  }
}

// 2000 targets keep the run busy, so deleting it right away interrupts work still in progress.
TEST(TcpProbeMany, ADeletedRunStopsAndSaysNothingMore) {
  QTcpServer open;
  ASSERT_TRUE(open.listen(QHostAddress::LocalHost));
  QList<TcpTarget> targets(2000, TcpTarget{QStringLiteral("127.0.0.1"), open.serverPort()});
  int heard = 0;
  // There is no owner, so the test owns the run and deletes it.
  auto* run = TcpProbe::startMany(targets, 3000, 64, nullptr);
  QObject::connect(run, &TcpProbeRun::answered, [&] { ++heard; });
  QObject::connect(run, &TcpProbeRun::finished, [&] { ++heard; });
  delete run;  // waits for the probing thread to close what it opened
  // Two event passes, with a pause between, let any queued signal arrive; none may be heard.
  QCoreApplication::processEvents();
  QThread::msleep(50);
  QCoreApplication::processEvents();
  EXPECT_EQ(heard, 0);
}

TEST(TcpProbeMany, NothingToProbeFinishesAtOnce) {
  bool finished = false;
  QObject owner;
  // An empty target list must still emit finished.
  TcpProbeRun* run = TcpProbe::startMany({}, 3000, 8, &owner);
  QObject::connect(run, &TcpProbeRun::finished, [&] { finished = true; });
  EXPECT_TRUE(testsupport::waitUntil([&] { return finished; }, 5000));
}
