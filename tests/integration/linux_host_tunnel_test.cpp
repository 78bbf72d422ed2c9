// Tunnel mode of the Linux host layer against the real helper, the stand-in core and the
// scripted pfctl.
#include "core/async/wait_task.h"
#include "platform/linux/helper_client.h"
#include "platform/linux/linux_host.h"
#include "support/host_fixtures.h"
#include "support/test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using testsupport::coreConfig;
using testsupport::waitUntil;

namespace {
// The helper lets the core's control API answer on its one port only, and only with a secret
// (this test holds the fixed ports' lock).
constexpr int kApiPort = 20806;

class TunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper lets only root and the console user in; CI runs as root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (the helper's peer check)";
    ASSERT_TRUE(_helper.start()) << _helper.stderrText().toStdString();
    qputenv("KELVRA_HELPER_SOCKET", _helper.socketPath().toUtf8());
    qputenv("KELVRA_PROXY_STATE", _tmp.filePath("proxy-state.json").toUtf8());
    qputenv("KELVRA_GSETTINGS_KEYFILE", "");
    _host = std::make_unique<LinuxHost>();
    QObject::connect(_host.get(), &Host::log, [this](const QString& l) { logs << l; });
    QObject::connect(_host.get(), &Host::exited,
                     [this](int c) { events << QStringLiteral("exited %1").arg(c); });
    QObject::connect(_host.get(), &Host::blocked, [this](const QString& r) { events << "blocked " + r; });
  }

  void TearDown() override {
    if (_host) kelvra::waitTask(_host->disconnect());
    _host.reset();
  }

  QJsonObject helperStatus() {
    HelperClient client(_helper.socketPath());
    if (!kelvra::waitTask(client.open())) return {};
    return kelvra::waitTask(client.request(QJsonObject{{"cmd", "status"}}));
  }

  QString pfCalls() {
    QFile f(_helper.pfDir() + "/calls.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QTemporaryDir _tmp;
  testsupport::HelperProcess _helper;
  std::unique_ptr<LinuxHost> _host;
  QStringList logs;
  QStringList events;
};

HostError connectFailure(LinuxHost& host, const QString& config, bool killSwitch) {
  try {
    kelvra::waitTask(host.connect(config, true, killSwitch));
  } catch (const HostError& e) {
    return e;
  }
  return HostError("none", "connect did not fail");
}
}  // namespace

TEST_F(TunnelTest, ConnectRunsTheCoreForwardsItsLinesAndCountsThroughTheApi) {
  const int api = kApiPort;
  const QString config = coreConfig(
      api, "s3cret", 0,
      {{"laterLines", QJsonArray{"a later line"}}, {"uploadTotal", 1234}, {"downloadTotal", 5678}});
  ASSERT_TRUE(kelvra::waitTask(_host->connect(config, true, false)));
  EXPECT_TRUE(waitUntil([&] { return logs.contains("a later line"); }));
  EXPECT_TRUE(helperStatus().value("running").toBool());

  const TrafficCounters counters = kelvra::waitTask(_host->stats());
  EXPECT_EQ(counters, (TrafficCounters{1234, 5678}));

  kelvra::waitTask(_host->disconnect());
  EXPECT_FALSE(helperStatus().value("running").toBool());
  EXPECT_THROW(kelvra::waitTask(_host->stats()), HostError);
  QCoreApplication::processEvents();
  EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
}

TEST_F(TunnelTest, StatsWithoutTheRightSecretAreRefused) {
  const int api = kApiPort;
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(api, "right", 0), true, false)));
  const ClashEndpoint wrong{QStringLiteral("127.0.0.1:%1").arg(api), "wrong"};
  try {
    kelvra::waitTask(ClashApi::totals(wrong, 2000));
    FAIL() << "a wrong secret must be refused";
  } catch (const HostError& e) {
    EXPECT_TRUE(e.message().contains("401")) << e.message().toStdString();
  }
}

TEST_F(TunnelTest, KillSwitchIsRaisedAndRemovedThroughTheHelper) {
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(kApiPort, "s3cret", 0), true, false)));
  EXPECT_FALSE(helperStatus().value("killSwitch").toBool());
  kelvra::waitTask(_host->setKillSwitch(true));
  EXPECT_TRUE(helperStatus().value("killSwitch").toBool());
  EXPECT_TRUE(pfCalls().contains("-f")) << pfCalls().toStdString();
  kelvra::waitTask(_host->setKillSwitch(false));
  EXPECT_FALSE(helperStatus().value("killSwitch").toBool());
}

TEST_F(TunnelTest, GuardFailureIsKillSwitchFailed) {
  QFile code(_helper.pfDir() + "/load.code");
  ASSERT_TRUE(code.open(QIODevice::WriteOnly));
  code.write("1\n");
  code.close();
  const HostError e = connectFailure(*_host, coreConfig(kApiPort, "s3cret", 0), true);
  EXPECT_EQ(e.code(), HostCode::killSwitchFailed);
  EXPECT_TRUE(e.message().startsWith("kill switch: ")) << e.message().toStdString();
}

TEST_F(TunnelTest, CoreCrashIsExitedWithoutAndBlockedWithKillSwitch) {
  const QJsonObject crash{{"exitAfterMs", 600}, {"exitCode", 3}};
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(kApiPort, "s3cret", 0, crash), true, false)));
  ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 5000));
  EXPECT_EQ(events, QStringList{"exited 3"});

  events.clear();
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(kApiPort, "s3cret", 0, crash), true, true)));
  ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 5000));
  EXPECT_EQ(events, QStringList{"blocked 3"});
  EXPECT_TRUE(helperStatus().value("killSwitch").toBool());  // the guard still holds traffic
}

// The retry after a drop starts the core on a new helper connection while the dropped one is
// still subscribed: the new core's lines reach the console once, not once per connection.
TEST_F(TunnelTest, RetryAfterADropForwardsEachLineOnce) {
  const QJsonObject crash{{"exitAfterMs", 400}, {"exitCode", 3}};
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(kApiPort, "s3cret", 0, crash), true, true)));
  ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 5000));
  ASSERT_EQ(events, QStringList{"blocked 3"});

  logs.clear();
  const QJsonObject later{{"laterLines", QJsonArray{"a later line"}}, {"laterMs", 100}};
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(kApiPort, "s3cret", 0, later), true, true)));
  ASSERT_TRUE(waitUntil([&] { return logs.contains("a later line"); }, 5000));
  QCoreApplication::processEvents();
  EXPECT_EQ(logs.filter("sing-box started").size(), 1) << logs.join(" | ").toStdString();
  EXPECT_EQ(logs.count("a later line"), 1) << logs.join(" | ").toStdString();
}

TEST_F(TunnelTest, CoreThatDiesBeforeItIsReadyIsCoreExited) {
  // No "started" line and no API: only the exit can end the wait.
  const QJsonObject early{{"quiet", true}, {"exitAfterMs", 200}, {"exitCode", 2}};
  const HostError e = connectFailure(*_host, coreConfig(0, "", 0, early), false);
  EXPECT_EQ(e.code(), HostCode::coreExited);
  EXPECT_TRUE(e.message().contains("2"));
  EXPECT_TRUE(events.isEmpty());
}

TEST_F(TunnelTest, HelperKilledWhileConnectedIsExitedMinusOne) {
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(kApiPort, "s3cret", 0), true, false)));
  _helper.kill();
  ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 5000));
  EXPECT_EQ(events, QStringList{"exited -1"});
}

TEST_F(TunnelTest, NoHelperIsHelperFailedNotInstalled) {
  qputenv("KELVRA_HELPER_SOCKET", _tmp.filePath("nothing-here.sock").toUtf8());
  const HostError e = connectFailure(*_host, coreConfig(kApiPort, "s3cret", 0), false);
  EXPECT_EQ(e.code(), HostCode::helperFailed);
  EXPECT_TRUE(e.message().contains("not installed")) << e.message().toStdString();
  EXPECT_THROW(kelvra::waitTask(_host->setKillSwitch(true)), HostError);
}

TEST_F(TunnelTest, DisconnectDuringStartLeavesNothingRunning) {
  auto pending = _host->connect(coreConfig(kApiPort, "s3cret", 0), true, false);
  auto stop = _host->disconnect();
  EXPECT_FALSE(kelvra::waitTask(std::move(pending)));
  kelvra::waitTask(std::move(stop));
  EXPECT_TRUE(waitUntil([&] { return !helperStatus().value("running").toBool(); }, 5000));
}

// Proxy mode chosen while a tunnel start is still under way: the tunnel's core is stopped, not
// left running beside the user's core.
TEST_F(TunnelTest, ProxyConnectDuringATunnelStartLeavesNoTunnelCore) {
  qputenv("KELVRA_SINGBOX", testsupport::builtProgram("tests/fakes/bin/sing-box").toUtf8());
  auto tunnel = _host->connect(coreConfig(kApiPort, "overtaken", 0), true, false);
  auto proxy = _host->connect(coreConfig(testsupport::freePort(), "", testsupport::freePort()), false, false);
  EXPECT_FALSE(kelvra::waitTask(std::move(tunnel)));
  EXPECT_TRUE(kelvra::waitTask(std::move(proxy)));
  EXPECT_TRUE(waitUntil([&] { return !helperStatus().value("running").toBool(); }, 5000));
}

// A start with the kill switch whose core dies before it is ready. The first one of a connection
// is shown as failed and nothing retries it, so its guard must not stay up blocking all traffic;
// a retry while the guard holds after a drop keeps it holding for the next retry.
TEST_F(TunnelTest, FailedStartWithTheKillSwitchKeepsTheGuardOnlyWhileItAlreadyHolds) {
  const QJsonObject early{{"quiet", true}, {"exitAfterMs", 200}, {"exitCode", 2}};
  EXPECT_EQ(connectFailure(*_host, coreConfig(0, "", 0, early), true).code(), HostCode::coreExited);
  EXPECT_FALSE(helperStatus().value("killSwitch").toBool());

  const QJsonObject crash{{"exitAfterMs", 400}, {"exitCode", 3}};
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(kApiPort, "dr0ps", 0, crash), true, true)));
  ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 5000));
  ASSERT_EQ(events, QStringList{"blocked 3"});
  EXPECT_EQ(connectFailure(*_host, coreConfig(0, "", 0, early), true).code(), HostCode::coreExited);
  EXPECT_TRUE(helperStatus().value("killSwitch").toBool());
}

// The running core dies on its own (1.5 s after it started) while a newer start is under way at
// the helper (its guard takes 4 s to load): that end belongs to the old connection and is not
// reported, where it would read as the new one's.
TEST_F(TunnelTest, EndOfTheOldCoreDuringANewStartIsNotReported) {
  const QJsonObject crash{{"exitAfterMs", 1500}, {"exitCode", 3}};
  ASSERT_TRUE(kelvra::waitTask(_host->connect(coreConfig(kApiPort, "0ld", 0, crash), true, false)));
  QFile delay(_helper.pfDir() + "/load.delay-ms");
  ASSERT_TRUE(delay.open(QIODevice::WriteOnly));
  delay.write("4000\n");
  delay.close();
  EXPECT_TRUE(kelvra::waitTask(_host->connect(coreConfig(kApiPort, "n3w", 0), true, true)));
  waitUntil([&] { return !events.isEmpty(); }, 200);
  EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
}
