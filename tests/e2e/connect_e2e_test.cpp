// End to end: the connect flow and the connection service drive the real Linux host layer, a
// real vpnkelvra-helper process (as root, with the scripted pfctl) and the stand-in core. The
// tunnel check goes to a trace endpoint on loopback, through the core's proxy in proxy mode.
#include "core/l10n/l.h"
#include "core/net/console_log.h"
#include "core/state/nav_state.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "core/storage/secure_store.h"
#include "core/vpn/rule_sets.h"
#include "features/auth/auth_state.h"
#include "features/client/client_graph.h"
#include "features/connection/desktop_vless_service.h"
#include "features/home/connect_flow.h"
#include "features/servers/servers_state.h"
#include "platform/desktop_bridge.h"
#include "platform/host.h"
#include "support/guest_stores.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::HttpAnswer;
using testsupport::HttpRequest;
using testsupport::LoopbackHttpServer;
using testsupport::waitUntil;

namespace {
const QString kLink = QStringLiteral(
    "vless://0f2a5a1e-3c4d-4e5f-8a9b-112233445566@127.0.0.1:9443?security=tls&sni=node.example.net#E2E");

// Records the names of the dialogs the flow opens and the notices it shows. choose() answers every
// dialog with nothing, so any question the flow asks is refused. The tests can then check
// `dialogs` to prove that none was asked.
struct Ui : UiContext {
  QStringList dialogs, notices;
  bool isShown() const override { return true; }
  QCoro::Task<std::optional<QString>> choose(ChoiceDialog dialog) override {
    dialogs << dialog.name;
    co_return std::nullopt;
  }
  void showNotice(const QString& text, std::optional<NoticeAction>) override { notices << text; }
  QCoro::Task<void> pushRoute(QString) override { co_return; }
  void openUrl(const QString&) override {}
};

// A server entry made from kLink and marked real. Its country field carries the address host:port,
// and the entry is handed straight to ConnectFlow::start.
VpnServerInfo customKey() {
  VpnServerInfo s;
  s.id = QStringLiteral("key-e2e");
  s.country = QStringLiteral("127.0.0.1:9443");
  s.countryCode = QStringLiteral("VL");
  s.city = QStringLiteral("E2E");
  s.real = true;
  s.link = kLink;
  s.keyLabel = QStringLiteral("VLESS · TLS");
  return s;
}

// Creates the missing parent folders, then truncates and writes the file. Permissions are set only
// when some are given. An ASSERT failure here leaves only this function; it is still recorded
// against the running test.
void writeFile(const QString& path, const QByteArray& text, QFile::Permissions perms = {}) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  f.close();
  if (perms) f.setPermissions(perms);
}

// One helper for the whole suite, "installed" under a private root the way the host layer looks
// for it, with a core folder whose sing-box is the stand-in behind a small wrapper: while the
// marker file exists, a configuration with remote rule sets fails to start the way the real
// core does when it cannot download them.
struct World {
  // Owns every path below. The whole tree goes away when World is destroyed, after the helper has
  // been stopped.
  QTemporaryDir dir;
  QString root, socket, binDir, workDir, marker;
  QProcess helper;
  LoopbackHttpServer trace;

  World() {
    root = dir.filePath("root");
    socket = dir.filePath("helper.sock");
    binDir = dir.filePath("bin");
    workDir = dir.filePath("work");
    marker = dir.filePath("fail-rule-sets");
    QDir().mkpath(workDir);
    const QString helperBinary = testsupport::builtProgram("helper/vpnkelvra-helper");
    const QString fakes = testsupport::builtProgram("tests/fakes/bin");

    // rwxr-xr-x, so the wrapper can be run.
    const QFile::Permissions exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    writeFile(
        binDir + "/sing-box",
        QStringLiteral(
            "#!/bin/sh\n"
            "for a in \"$@\"; do case \"$a\" in *.json) config=\"$a\";; esac; done\n"
            "if [ -e '%1' ] && [ -n \"$config\" ] && grep -q '\"rule_set\"' \"$config\"; then\n"
            "  echo 'FATAL[0000] start service: initialize rule-set[geosite-ru-blocked]: download failed'\n"
            "  exit 1\n"
            "fi\n"
            "exec '%2/sing-box' \"$@\"\n")
            .arg(marker, fakes)
            .toUtf8(),
        exec);
    // The helper is given binDir, so it finds the scripted pfctl next to sing-box.
    QFile::link(fakes + "/pfctl", binDir + "/pfctl");

    // The installed unit and binary, as the host layer's helper status reads them.
    writeFile(root + "/etc/systemd/system/vpnkelvra-helper.service",
              QStringLiteral("[Service]\nExecStart=/usr/lib/kelvra-vpn/vpnkelvra-helper %1 %2 %3\n")
                  .arg(socket, binDir, workDir)
                  .toUtf8());
    // The host layer's status check reads the unit file above and the binary linked here under the
    // private root.
    QDir().mkpath(root + "/usr/lib/kelvra-vpn");
    QFile::link(helperBinary, root + "/usr/lib/kelvra-vpn/vpnkelvra-helper");

    // These are set in the test's own process. Host objects created later, in App, read them. Each
    // App is constructed after World, so they are always in place.
    qputenv("KELVRA_HELPER_ROOT", root.toUtf8());
    qputenv("KELVRA_HELPER_SOCKET", socket.toUtf8());
    qputenv("KELVRA_HELPER_BUNDLE", helperBinary.toUtf8());
    qputenv("KELVRA_SINGBOX", (binDir + "/sing-box").toUtf8());
    qputenv("KELVRA_GSETTINGS_KEYFILE", dir.filePath("gsettings.keyfile").toUtf8());
    qputenv("KELVRA_PROXY_STATE", dir.filePath("proxy-state.json").toUtf8());

    // The helper gets its own copy of the environment, with the scripted pfctl and the folder
    // where that pfctl keeps its state.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VPNKELVRA_PFCTL", binDir + "/pfctl");
    env.insert("KELVRA_FAKE_PFCTL_DIR", dir.filePath("pf"));
    QDir().mkpath(dir.filePath("pf"));
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test process that dies must not leave a root helper (and its core) behind.
    helper.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The same three arguments the unit's ExecStart line lists, so the running helper matches the
    // "installed" one.
    helper.start(helperBinary, {socket, binDir, workDir});
    helper.waitForStarted();
    // Polls until the helper's socket accepts a connection, at most 100 ms per try. The helper is
    // ready to serve from then on.
    waitUntil([this] {
      QLocalSocket probe;
      probe.connectToServer(socket);
      return probe.waitForConnected(100);
    });

    trace.setHandler([](const HttpRequest& r) {
      if (r.path() == "/cdn-cgi/trace") return HttpAnswer{200, "fl=1\nip=203.0.113.5\nloc=FI\n"};
      if (r.path() == "/generate_204") return HttpAnswer{204, ""};
      if (r.path().startsWith("/rule-set-")) return HttpAnswer{206, QByteArray(1024, 'r')};
      return HttpAnswer{404, ""};
    });
  }

  // SIGTERM, then up to 10 s for the helper to stop itself and its core.
  ~World() {
    helper.terminate();
    helper.waitForFinished(10000);
  }

  // Reads the pid the helper writes into its work folder. A missing or unparsable file gives
  // nullopt, which the tests take to mean that no core runs.
  std::optional<qint64> corePid() const {
    QFile f(workDir + "/core.pid");
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
  }
};

// Stays null without root. SetUp then skips each test, so App never reads it.
World* gWorld = nullptr;

// The application's objects around one host layer, as the root registers them.
struct App {
  QTemporaryDir dir;
  // A fresh host layer per App, built from the environment World set.
  std::unique_ptr<Host> host = createPlatformHost();
  // The killSwitch setting's coroutine reads this field on each call, so a test may change it
  // after construction, before start().
  bool killSwitch = false;
  // Read on each call of the rule-set check below; one test points it at a closed port.
  QString ruleSetBase;
  testsupport::GuestClient client;
  AppPrefs* prefs = nullptr;
  DesktopVlessService* svc = nullptr;
  ConsoleLog* console = nullptr;
  ConnectFlow* flow = nullptr;
  std::shared_ptr<Ui> ui = std::make_shared<Ui>();

  // Builds the client graph around this App's host and service settings. It uses gWorld's trace
  // server, so World must exist first.
  App() {
    L::lang = AppLang::en;
    ClientGraph::Options options;
    options.host = host.get();
    DesktopVlessService::Settings settings;
    settings.bypassApps = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
    settings.killSwitch = [this]() -> QCoro::Task<bool> { co_return killSwitch; };
    TunnelCheckOptions where{gWorld->trace.url("/cdn-cgi/trace"), gWorld->trace.url("/generate_204")};
    auto probe = [where](bool tunnelUp) -> QCoro::Task<TunnelCheck> {
      std::optional<QString> proxyHost;
      std::optional<quint16> proxyPort;
      if (!tunnelUp) {
        proxyHost = QStringLiteral("127.0.0.1");
        proxyPort = 20808;
      }
      const TunnelCheck check = co_await checkTunnel(proxyHost, proxyPort, where);
      co_return check;
    };
    // The factory also stores the service it creates in svc, so the tests can reach it directly.
    options.makeVpnService = [this, settings, probe] {
      svc = new DesktopVlessService(host.get(), nullptr, settings, probe);
      return svc;
    };
    ruleSetBase = gWorld->trace.origin();
    options.flowDeps.unreachableRuleSets = [this]() -> QCoro::Task<QList<RuleSet>> {
      const QList<RuleSet> sets = co_await RuleSets::unreachable(ruleSetBase, 2s);
      co_return sets;
    };
    client = testsupport::openGuestClient(dir, std::move(options));
    prefs = client.graph->prefs();
    console = client.graph->console();
    client.graph->vpn();
    flow = client.graph->flow();
  }

  // Waits for the disconnect, so no core or guard outlives a test. Needs svc to have been created.
  ~App() { QCoro::waitFor(svc->disconnect()); }

  // Sets the mode preference first, because the flow reads it; then runs the whole connect flow to
  // its end.
  void start(bool tunnel) {
    prefs->setDesktopTunnel(tunnel);
    QCoro::waitFor(flow->start(ui, customKey()));
  }
  bool waitFor(VpnConnectionState state, int ms = 15000) {
    return waitUntil([&] { return svc->state() == state; }, ms);
  }
  // Counts console entries equal to `text`. The tests use it to check that a line was written
  // exactly once, not merely at all.
  int said(const QString& text) const {
    int n = 0;
    for (const auto& e : console->entries()) n += e.text == text ? 1 : 0;
    return n;
  }
  // All console lines, one per line, for failure messages.
  QString consoleDump() const {
    QStringList out;
    for (const auto& e : console->entries()) out << e.text;
    return out.join('\n');
  }
};

class ConnectE2E : public ::testing::Test {
 protected:
  // One World for all tests, and only as root.
  static void SetUpTestSuite() {
    if (::geteuid() == 0) gWorld = new World();
  }
  static void TearDownTestSuite() {
    delete gWorld;
    gWorld = nullptr;
  }
  // Removing the marker keeps the failing rule-set wrapper confined to the test that writes the
  // marker.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the helper runs the core and the kill switch";
    QFile::remove(gWorld->marker);
  }
};
}  // namespace

// The counters can only rise because the check itself used the core's proxy; nothing else sends
// traffic here.
TEST_F(ConnectE2E, ProxyModeConnectsChecksThroughTheCoreAndCounts) {
  App app;
  app.start(false);
  ASSERT_EQ(app.svc->state(), VpnConnectionState::connected) << app.consoleDump().toStdString();
  EXPECT_FALSE(app.svc->tunnelActive());
  EXPECT_EQ(app.said("system proxy: 127.0.0.1:20808"), 1);
  ASSERT_TRUE(waitUntil([&] { return app.svc->exitInfo().has_value(); }, 15000))
      << app.consoleDump().toStdString();
  EXPECT_EQ(app.svc->exitInfo(), "203.0.113.5 · FI");
  // The check itself went through the core's proxy: its counters show it.
  EXPECT_TRUE(
      waitUntil([&] { return app.svc->stats().bytesDown > 0 && app.svc->stats().bytesUp > 0; }, 5000));
  // A plain proxy-mode connect must ask the user nothing.
  EXPECT_TRUE(app.ui->dialogs.isEmpty());
}

// In tunnel mode the helper starts the core, so core.pid appears. After the disconnect it must
// disappear within 5 s.
TEST_F(ConnectE2E, TunnelModeThroughTheHelper) {
  App app;
  app.start(true);
  ASSERT_EQ(app.svc->state(), VpnConnectionState::connected) << app.consoleDump().toStdString();
  EXPECT_TRUE(app.svc->tunnelActive());
  EXPECT_EQ(app.said("tunnel: utun is up · bypassing vpn: 0"), 1);
  ASSERT_TRUE(waitUntil([&] { return app.svc->exitInfo().has_value(); }, 15000))
      << app.consoleDump().toStdString();
  EXPECT_EQ(app.svc->exitInfo(), "203.0.113.5 · FI");
  EXPECT_TRUE(gWorld->corePid().has_value());
  QCoro::waitFor(app.svc->disconnect());
  EXPECT_TRUE(waitUntil([&] { return !gWorld->corePid(); }, 5000));
}

// SIGKILL makes the core end with 137 (128 + 9). With the kill switch on, the service holds
// traffic behind the guard, counts attempt 1 and retries until the core is back.
TEST_F(ConnectE2E, KilledCoreIsHeldAndRetriedBackToConnected) {
  App app;
  app.killSwitch = true;
  app.start(true);
  ASSERT_EQ(app.svc->state(), VpnConnectionState::connected) << app.consoleDump().toStdString();
  EXPECT_EQ(app.said("tunnel: utun is up · bypassing vpn: 0 · kill switch guard"), 1);
  ASSERT_TRUE(waitUntil([&] { return app.svc->exitInfo().has_value(); }, 15000));
  const auto pid = gWorld->corePid();
  ASSERT_TRUE(pid);
  ::kill(static_cast<pid_t>(*pid), SIGKILL);

  ASSERT_TRUE(app.waitFor(VpnConnectionState::blocked)) << app.consoleDump().toStdString();
  ASSERT_TRUE(app.svc->killSwitch());
  EXPECT_EQ(app.svc->killSwitch()->attempt, 1);
  EXPECT_EQ(app.said("dropped: the core died (137) · traffic held by the guard"), 1)
      << app.consoleDump().toStdString();

  ASSERT_TRUE(app.waitFor(VpnConnectionState::connected, 30000)) << app.consoleDump().toStdString();
  EXPECT_EQ(app.said("core is back · traffic flows"), 1);
  // Two check lines: one from the first connect, one after the restart.
  ASSERT_TRUE(
      waitUntil([&] { return app.said("check: internet works · exit 203.0.113.5 · FI") == 2; }, 15000))
      << app.consoleDump().toStdString();
  // A new core was started, so its pid differs from the killed one.
  EXPECT_NE(gWorld->corePid(), pid);
}

// Turning the kill switch off while blocked does not reconnect. It ends in error with the given
// message and leaves no core running.
TEST_F(ConnectE2E, KillSwitchOffWhileBlockedReleasesTraffic) {
  App app;
  app.killSwitch = true;
  app.start(true);
  ASSERT_EQ(app.svc->state(), VpnConnectionState::connected) << app.consoleDump().toStdString();
  const auto pid = gWorld->corePid();
  ASSERT_TRUE(pid);
  ::kill(static_cast<pid_t>(*pid), SIGKILL);
  ASSERT_TRUE(app.waitFor(VpnConnectionState::blocked));
  QCoro::waitFor(app.svc->setKillSwitch(false));
  EXPECT_EQ(app.svc->state(), VpnConnectionState::error);
  EXPECT_EQ(app.svc->errorMessage(), "Kill switch off: internet is back without protection.");
  EXPECT_FALSE(gWorld->corePid());
}

// The connect is left pending until the service reaches the core phase; then the flow is stopped.
TEST_F(ConnectE2E, DisconnectDuringAPendingConnectLeavesNoErrorAndNoCore) {
  App app;
  app.prefs->setDesktopTunnel(true);
  auto pending = app.flow->start(app.ui, customKey());
  ASSERT_TRUE(waitUntil([&] { return app.svc->phase() == ConnectPhase::core; }, 10000));
  QCoro::waitFor(app.flow->stop(app.ui));
  EXPECT_EQ(app.svc->state(), VpnConnectionState::disconnected);
  QCoro::waitFor(pending);
  // A fixed 1.5 s wait; the predicate never becomes true.
  waitUntil([] { return false; }, 1500);  // a late answer of the host must change nothing
  EXPECT_EQ(app.svc->state(), VpnConnectionState::disconnected);
  EXPECT_FALSE(app.svc->errorMessage());
  EXPECT_TRUE(waitUntil([&] { return !gWorld->corePid(); }, 5000));
}

// Port 9 makes every rule list unreachable. The service then connects with all traffic for this
// connection only; the stored preference stays onlyBlocked.
TEST_F(ConnectE2E, UnreachableRuleListsConnectWithAllTrafficThisTime) {
  App app;
  app.prefs->setDomainRouting(
      DomainRoutingRule(DomainRoutingMode::onlyBlocked, {QStringLiteral("example.org")}));
  app.ruleSetBase = QStringLiteral("http://127.0.0.1:9");  // nothing listens there
  app.start(true);
  ASSERT_EQ(app.svc->state(), VpnConnectionState::connected) << app.consoleDump().toStdString();
  EXPECT_EQ(app.svc->domainRule().mode(), DomainRoutingMode::allTraffic);
  EXPECT_EQ(app.prefs->domainRouting().mode(), DomainRoutingMode::onlyBlocked);
  EXPECT_TRUE(
      app.consoleDump().contains("blocked-site lists unavailable (geosite-ru-blocked, geoip-ru-blocked, "
                                 "geoip-ru-blocked-community) · all traffic through vpn this time"));
}

// With the marker written, the wrapper fails any configuration that has rule sets. The service
// reports it once and starts the core again with all traffic, which has none.
TEST_F(ConnectE2E, CoreFailingOnRuleSetsIsStartedAgainWithAllTraffic) {
  App app;
  app.prefs->setDomainRouting(DomainRoutingRule(DomainRoutingMode::onlyBlocked, {}));
  writeFile(gWorld->marker, "1");
  app.start(true);
  EXPECT_TRUE(app.consoleDump().contains("route: only blocked sites through vpn"));
  EXPECT_EQ(
      app.said("the core could not fetch the blocked-site lists through the node · all traffic through vpn "
               "this time"),
      1)
      << app.consoleDump().toStdString();
  ASSERT_EQ(app.svc->state(), VpnConnectionState::connected) << app.consoleDump().toStdString();
  EXPECT_EQ(app.svc->domainRule().mode(), DomainRoutingMode::allTraffic);
}
