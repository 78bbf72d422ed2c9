/*
 * Drives the shell model through ShellWiring over the application's real object graph, built on a
 * fake host and a hand-moved clock, and checks what the shell shows at each step. Rig assembles
 * the graph, the shell model and the wiring. Each test then pokes the wiring (demo words, start,
 * import, freeze) or the shell (connectSelected, stop), and uses runUntil to move the clock until
 * the shell reaches the expected state. RecordingUi stands in for the screen and answers every
 * dialog with nothing, so a flow that asks a question stops there. ScriptedVpn replaces the
 * connection service in one test, to show that the flow and the shell rely only on the VpnService
 * interface.
 */
#include "features/shell/shell_wiring.h"
#include "core/l10n/l.h"
#include "core/net/console_log.h"
#include "core/state/nav_state.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "core/storage/secure_store.h"
#include "features/auth/auth_state.h"
#include "features/client/client_graph.h"
#include "features/connection/desktop_vless_service.h"
#include "features/home/connect_flow.h"
#include "features/servers/servers_state.h"
#include "features/shell/shell_model.h"
#include "platform/desktop_bridge.h"
#include "platform/fake/fake_host.h"
#include "support/guest_stores.h"
#include "support/manual_clock.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ShellLogic::ConnState;
using testsupport::ManualClock;

// Lets googletest print QString values as quoted text when an expectation on them fails; without
// it, failure output would not show the strings.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {
// The one link the rig's fetchLink hook returns and the import test feeds in; the import case
// expecting "added 1; " shows it parses as a single key.
const QString kLink = QStringLiteral(
    "vless://"
    "0f2a5a1e-3c4d-4e5f-8a9b-112233445566@node.example.net:443?security=tls&sni=node.example.net#Node");

// The screen flows are started from: records what they ask, answers nothing.
struct RecordingUi : UiContext {
  // Names of every dialog a flow asked for, in order; tests wait on its size to know that a flow
  // reached a question.
  QStringList dialogs;
  bool isShown() const override { return true; }
  // Records the dialog's name and returns no choice, so a flow that needs an answer, such as the
  // guest question, goes no further and nothing connects.
  QCoro::Task<std::optional<QString>> choose(ChoiceDialog dialog) override {
    dialogs << dialog.name;
    co_return std::nullopt;
  }
  void showNotice(const QString&, std::optional<NoticeAction>) override {}
  QCoro::Task<void> pushRoute(QString) override { co_return; }
  void openUrl(const QString&) override {}
};

// A connection service of its own, to show that the flow and the shell need nothing beyond the
// interface: it records what it is asked to connect with and comes up at once.
class ScriptedVpn : public VpnService {
 public:
  // Every request that connect received, in order, so the test can inspect what the flow prepared.
  QList<ConnectRequest> requests;
  // Text that exitInfo hands out, but only while connected.
  std::optional<QString> exit;

  VpnConnectionState state() const override { return _state; }
  ConnectPhase phase() const override { return ConnectPhase::none; }
  std::optional<VpnServerInfo> currentServer() const override { return _server; }
  std::optional<QString> errorMessage() const override { return std::nullopt; }
  std::optional<QDateTime> connectedAt() const override { return _at; }
  VpnSessionStats stats() const override { return VpnSessionStats::zero(); }
  // Counts as a real tunnel only once connected.
  bool isRealTunnel() const override { return _state == VpnConnectionState::connected; }
  std::optional<KillSwitchStatus> killSwitch() const override { return std::nullopt; }
  std::optional<QString> exitInfo() const override {
    return _state == VpnConnectionState::connected ? exit : std::nullopt;
  }
  // True only when the last request asked for a tunnel and the service is connected; disconnect
  // leaves _tunnel as it was, but the state check makes this false.
  bool tunnelActive() const override { return _tunnel && _state == VpnConnectionState::connected; }

  using VpnService::connect;
  // Comes up at once: it stores the request, takes its server and tunnel flag, and marks the
  // service connected at the current wall-clock time. It then writes one console line and notifies
  // listeners, so the shell picks up the change.
  QCoro::Task<void> connect(ConnectRequest request) override {
    requests << request;
    _server = request.server;
    _tunnel = request.tunnel;
    _state = VpnConnectionState::connected;
    _at = QDateTime::currentDateTime();
    console(QStringLiteral("scripted: up"), ConsoleTone::ok);
    notifyListeners();
    co_return;
  }
  // Drops back to disconnected, forgets the server and the start time, then notifies listeners so
  // the shell sees the stop.
  QCoro::Task<void> disconnect() override {
    _state = VpnConnectionState::disconnected;
    _server.reset();
    _at.reset();
    notifyListeners();
    co_return;
  }
  QCoro::Task<std::optional<int>> measureDelay(QString) override { co_return std::nullopt; }
  QCoro::Task<void> setKillSwitch(bool) override { co_return; }

 private:
  VpnConnectionState _state = VpnConnectionState::disconnected;
  std::optional<VpnServerInfo> _server;
  std::optional<QDateTime> _at;
  bool _tunnel = false;
};

// The live objects of the application over a fake host and a hand clock, wired to a shell.
struct Rig {
  // Declared first, so it is destroyed after everything built on it.
  QTemporaryDir dir;
  FakeHost host;
  ManualClock clock;
  testsupport::GuestClient client;
  // These four pointers, and flow, are borrowed from the graph held by client; the rig never
  // deletes them.
  AuthState* auth = nullptr;
  ServersState* servers = nullptr;
  VpnService* svc = nullptr;
  ConsoleLog* console = nullptr;
  ConnectFlow* flow = nullptr;
  std::unique_ptr<ShellModel> shell;
  // Declared after shell, so it is destroyed first and never outlives the model it was given.
  std::unique_ptr<ShellWiring> wiring;
  // Shared with the wiring through the provider lambda below, so tests can read the dialogs the
  // flows asked for.
  std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();

  // Builds the guest client's graph on the fake host and hand clock, then the shell model and the
  // wiring over it. With no service factory, the graph makes its own VPN service; with one, the
  // factory receives this rig.
  explicit Rig(std::function<VpnService*(Rig&)> service = {}) {
    // English texts, so the console lines the tests look for ("protection off" and the like)
    // match.
    L::lang = AppLang::en;
    ClientGraph::Options options;
    options.host = &host;
    options.clock = &clock;
    options.serviceSettings = testsupport::plainServiceSettings();
    // Captures this, so the rig must stay where it is while the graph can still call the factory.
    if (service) options.makeVpnService = [this, service] { return service(*this); };
    // Every link fetch answers kLink at once, so no network is involved.
    options.flowDeps.fetchLink = [](QString) -> QCoro::Task<QString> { co_return kLink; };
    options.flowDeps.errorSound = [] {};
    options.flowDeps.clock = &clock;
    client = testsupport::openGuestClient(dir, std::move(options));
    ClientGraph& graph = *client.graph;
    auth = graph.auth();
    servers = graph.servers();
    console = graph.console();
    svc = graph.vpn();
    flow = graph.flow();
    shell = std::make_unique<ShellModel>(console, nullptr, graph.prefs());
    // The last ShellObjects slot and the shell model's second argument stay null; the provider
    // hands out the same RecordingUi on every call.
    wiring = std::make_unique<ShellWiring>(
        shell.get(), ShellObjects{svc, flow, servers, auth, console, graph.nav(), nullptr},
        [this] { return ui; });
  }

  // Lets the flows run on, moving the hand clock, until `done` holds (or 60 s have passed).
  template <class F>
  bool runUntil(F done) {
    // First lets queued work run, then moves the clock in 100 ms steps, checking done before each
    // step; 600 steps cap the wait at 60 s. The final check is returned, so a timeout fails the
    // ASSERT instead of hanging.
    ManualClock::settle();
    for (int i = 0; i < 600 && !done(); ++i) clock.advance(100ms);
    return done();
  }
  ConnState shown() const { return shell->effectiveState(); }
  // Exact match against every console entry, so tests must spell out the whole line.
  bool said(const QString& text) const {
    for (const auto& e : console->entries())
      if (e.text == text) return true;
    return false;
  }
};
}  // namespace

// Follows one demo connection: the shell shows connecting at once, connected once the clock runs,
// and disconnected after stop, with a console line and the keepalive at each change.
TEST(ShellWiring, TheShellFollowsADemoConnectionFromPressToStop) {
  Rig r;
  EXPECT_EQ(r.shown(), ConnState::disconnected);
  ASSERT_TRUE(r.shell->snapshot().selected.has_value());
  EXPECT_FALSE(r.shell->snapshot().signedIn);

  // The word "x" lands on a demo server, as the false real flag below shows.
  r.wiring->demo(QStringLiteral("x"));
  ASSERT_TRUE(r.shell->snapshot().selected.has_value());
  EXPECT_FALSE(r.shell->snapshot().selected->real);
  const QString demoId = r.shell->snapshot().selected->id;
  EXPECT_EQ(r.shown(), ConnState::connecting);
  EXPECT_TRUE(r.said("connecting to " + demoId));

  ASSERT_TRUE(r.runUntil([&] { return r.shown() == ConnState::connected; }));
  const ConnectionSnapshot& s = r.shell->snapshot();
  ASSERT_TRUE(s.current.has_value());
  EXPECT_EQ(s.current->id, demoId);
  EXPECT_FALSE(s.realTunnel);
  EXPECT_TRUE(s.connectedAt.isValid());
  EXPECT_TRUE(r.said("protection on · " + demoId + " · demo"));
  EXPECT_TRUE(r.shell->keepaliveRunning());

  // The clock runs: the session's time and traffic reach the shell with the service's ticks.
  r.clock.advance(3s);
  EXPECT_GE(r.shell->snapshot().elapsedMs, 2000);
  EXPECT_GT(r.shell->snapshot().bytesDown, 0);

  // stop goes through the shell, not the wiring; the console line and the ended keepalive show
  // that the wiring followed it.
  r.shell->stop();
  ASSERT_TRUE(r.runUntil([&] { return r.shown() == ConnState::disconnected; }));
  EXPECT_TRUE(r.said("protection off"));
  EXPECT_FALSE(r.shell->keepaliveRunning());
}

TEST(ShellWiring, TheMainButtonStartsTheSelectedServerThroughTheFlow) {
  Rig r;
  // A catalogue node for a guest: the flow asks (sign in or demo) before anything connects.
  const VpnServerInfo node = r.servers->selected();
  ASSERT_TRUE(node.real);
  r.shell->connectSelected();
  ASSERT_TRUE(r.runUntil([&] { return !r.ui->dialogs.isEmpty(); }));
  EXPECT_EQ(r.ui->dialogs, QStringList{"guest"});
  // RecordingUi answered nothing, so the flow stopped at the question and the service never
  // connected.
  EXPECT_EQ(r.svc->state(), VpnConnectionState::disconnected);

  // The demo hook's word "real" starts the selected server again, the same way.
  r.wiring->demo(QStringLiteral("real"));
  // A second "guest" dialog shows that the demo word went through the same flow.
  ASSERT_TRUE(r.runUntil([&] { return r.ui->dialogs.size() == 2; }));
  EXPECT_EQ(r.ui->dialogs.last(), "guest");
}

TEST(ShellWiring, DemoHookDisconnectStopsAndQuitWaitsForTheDisconnect) {
  Rig r;
  r.wiring->demo(QStringLiteral("go"));
  ASSERT_TRUE(r.runUntil([&] { return r.shown() == ConnState::connected; }));
  r.wiring->demo(QStringLiteral("disconnect"));
  ASSERT_TRUE(r.runUntil([&] { return r.shown() == ConnState::disconnected; }));

  r.wiring->demo(QStringLiteral("go"));
  ASSERT_TRUE(r.runUntil([&] { return r.shown() == ConnState::connected; }));
  // The task is kept and polled inside runUntil, so the clock can move while the disconnect is
  // pending.
  QCoro::Task<void> quitting = r.wiring->disconnectForQuit(60000);
  ASSERT_TRUE(r.runUntil([&] { return quitting.isReady(); }));
  EXPECT_EQ(r.svc->state(), VpnConnectionState::disconnected);
}

// Each case builds a fresh Rig, so keys added by the first case cannot count in the second; the
// summary is compared as exact text, trailing "; " included.
TEST(ShellWiring, ImportKeysReportsWhatWasAdded) {
  struct Case {
    QString text;
    QString summary;
    int keys;
  };
  for (const Case& c : {Case{kLink, QStringLiteral("added 1; "), 1},
                        Case{QStringLiteral("not a link"), QStringLiteral("added 0; "), 0}}) {
    Rig r;
    QCoro::Task<QString> task = r.wiring->importKeys(c.text);
    ASSERT_TRUE(r.runUntil([&] { return task.isReady(); }));
    // waitFor only collects the result here, because runUntil already saw the task ready.
    EXPECT_EQ(QCoro::waitFor(std::move(task)), c.summary);
    EXPECT_EQ(r.servers->customKeys().size(), c.keys);
  }
}

// While frozen, a catalogue notification leaves a hand-set snapshot untouched; thawing rebuilds it
// from the live objects, picking up the selection made while frozen.
TEST(ShellWiring, AFrozenShellKeepsAScriptedSnapshotUntilThawed) {
  Rig r;
  r.wiring->setFrozen(true);
  ConnectionSnapshot scripted;
  scripted.state = ConnState::error;
  scripted.serviceError = QStringLiteral("scripted");
  r.shell->setSnapshot(scripted);
  r.servers->select(ServersState::demoServers().first());  // a notification of the catalogue
  EXPECT_EQ(r.shown(), ConnState::error);

  r.wiring->setFrozen(false);
  // The scripted error is gone after the thaw, because the live service is still disconnected.
  EXPECT_EQ(r.shown(), ConnState::disconnected);
  EXPECT_EQ(r.shell->snapshot().selected->id, ServersState::demoServers().first().id);
}

// applySession is awaited, then settle lets the auth change reach the shell before its snapshot is
// read.
TEST(ShellWiring, SnapshotsCarryTheAccount) {
  Rig r;
  QCoro::waitFor(r.auth->applySession(QStringLiteral("access"), QStringLiteral("a@example.com"),
                                      QStringLiteral("refresh")));
  ManualClock::settle();
  EXPECT_TRUE(r.shell->snapshot().signedIn);
  EXPECT_EQ(r.shell->snapshot().email, "a@example.com");
  EXPECT_EQ(r.shell->accountTitle(), "a@example.com");
}

TEST(ShellWiring, FlowAndShellDriveAnyConnectionServiceThroughTheInterface) {
  ScriptedVpn* scripted = nullptr;
  // The factory keeps a raw pointer to the service it makes, so the test can reach the recorded
  // requests.
  Rig r([&scripted](Rig&) { return scripted = new ScriptedVpn; });
  ASSERT_NE(scripted, nullptr);
  scripted->exit = QStringLiteral("198.51.100.7 · SE");
  // The fake host reports itself installed and reachable, with eth0 as its network interface; the
  // request below carries eth0 as its outbound interface.
  r.host.status.installed = r.host.status.reachable = true;
  r.host.status.version = QStringLiteral("3");
  r.host.network.defaultInterface = QStringLiteral("eth0");
  r.host.network.physicalInterface = QStringLiteral("eth0");

  VpnServerInfo key;
  key.id = QStringLiteral("key-1");
  key.country = QStringLiteral("node.example.net:443");
  key.city = QStringLiteral("Mine");
  key.real = true;
  key.link = kLink;
  // start is handed the key with its own link; it reaches connected even though RecordingUi would
  // have stopped any flow that asked a question.
  r.wiring->start(key);
  ASSERT_TRUE(r.runUntil([&] { return r.shown() == ConnState::connected; }));

  // The flow's preparation reaches the service as the request, not as fields set behind it.
  ASSERT_EQ(scripted->requests.size(), 1);
  const ConnectRequest& sent = scripted->requests.first();
  EXPECT_EQ(sent.server.id, "key-1");
  EXPECT_EQ(sent.link, kLink);
  // The domain rule left at its default shows up in the request as all traffic.
  EXPECT_TRUE(sent.tunnel);
  EXPECT_EQ(sent.outboundInterface, QStringLiteral("eth0"));
  EXPECT_EQ(sent.domainRule.mode(), DomainRoutingMode::allTraffic);

  // The shell reads the exit and the tunnel through the interface; the service's own line
  // reaches the console through the sink the graph gave it.
  EXPECT_EQ(r.shell->snapshot().exitInfo, "198.51.100.7 · SE");
  EXPECT_TRUE(r.shell->snapshot().tunnelActive);
  EXPECT_TRUE(r.said("scripted: up"));
  // The flow's own line names the key id and the protocol taken from the link.
  EXPECT_TRUE(r.said("protection on · key-1 · vless"));

  r.shell->stop();
  ASSERT_TRUE(r.runUntil([&] { return r.shown() == ConnState::disconnected; }));
  EXPECT_TRUE(r.said("protection off"));
}
