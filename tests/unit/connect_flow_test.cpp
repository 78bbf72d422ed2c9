/*
 * Drives the connection flow from start to finish against a scripted host, a clock moved by hand
 * and a scripted screen. Rig assembles the client graph with injected hooks for fetching a node's
 * link, listing unreachable rule sets, probing the network and counting error sounds, then keeps
 * pointers to the graph's parts. FakeUi answers each dialog from a queue and records notices,
 * routes and opened URLs. Tests run a flow through drive and then inspect the host's recorded
 * calls, the console lines, the VPN service state and the dialogs shown.
 */
#include "features/home/connect_flow.h"
#include "core/api/api_errors.h"
#include "core/l10n/l.h"
#include "core/net/console_log.h"
#include "core/state/nav_state.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "core/storage/secure_store.h"
#include "features/auth/auth_state.h"
#include "features/connection/desktop_vless_service.h"
#include "features/servers/servers_state.h"
#include "platform/desktop_bridge.h"
#include "platform/fake/fake_host.h"
#include "support/guest_stores.h"
#include "support/manual_clock.h"

#include <QCoro/QCoroSignal>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::ManualClock;

// gtest uses this overload to print QString values as quoted text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {
// One link serves both as the key fetched for catalog servers and as customKey's own link.
const QString kLink = QStringLiteral(
    "vless://"
    "0f2a5a1e-3c4d-4e5f-8a9b-112233445566@node.example.net:443?security=tls&sni=node.example.net#Node");

// The screen a flow was started from: answers dialogs from a queue, records the rest.
struct FakeUi : UiContext {
  // Tests set this to false to close the screen, after which they expect answers and notices for
  // it to be dropped.
  bool shown = true;
  QList<std::optional<QString>> answers;
  QList<ChoiceDialog> dialogs;
  std::function<void()> whileAsking;  // runs when a dialog opens (e.g. the screen goes away)
  QStringList notices;
  QList<std::optional<NoticeAction>> actions;
  QStringList routes, urls;

  bool isShown() const override { return shown; }
  // Records the dialog, runs the whileAsking hook, then returns the next queued answer; an empty
  // queue answers nullopt, meaning no choice.
  QCoro::Task<std::optional<QString>> choose(ChoiceDialog dialog) override {
    dialogs << dialog;
    if (whileAsking) whileAsking();
    co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
  }
  void showNotice(const QString& text, std::optional<NoticeAction> action) override {
    notices << text;
    actions << action;
  }
  // Records the route and finishes at once.
  QCoro::Task<void> pushRoute(QString route) override {
    routes << route;
    co_return;
  }
  void openUrl(const QString& url) override { urls << url; }
};

// A catalog server without a link of its own: a guest gets the sign-in dialog, while a signed-in
// user gets its link fetched by id.
VpnServerInfo catalogNode() {
  VpnServerInfo s;
  s.id = QStringLiteral("nl-ams-1");
  s.country = QStringLiteral("Нидерланды");
  s.countryCode = QStringLiteral("NL");
  s.city = QStringLiteral("Амстердам");
  s.real = true;
  return s;
}

// A user's own key that carries its link, so it connects with no sign-in and no dialog when the
// host is ready.
VpnServerInfo customKey() {
  VpnServerInfo s;
  s.id = QStringLiteral("key-1a2b");
  s.country = QStringLiteral("node.example.net:443");
  s.countryCode = QStringLiteral("VL");
  s.city = QStringLiteral("Node");
  s.real = true;
  s.link = kLink;
  s.keyLabel = QStringLiteral("VLESS · TLS");
  return s;
}

struct Rig {
  QTemporaryDir dir;
  FakeHost host;
  ManualClock clock;
  testsupport::GuestClient client;
  AppPrefs* prefs = nullptr;
  AuthState* auth = nullptr;
  ServersState* servers = nullptr;
  DesktopVlessService* svc = nullptr;
  ConsoleLog* console = nullptr;
  NavState* nav = nullptr;
  ConnectFlow* flow = nullptr;
  std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>();

  // Scripted outside world.
  std::function<QCoro::Task<QString>(QString)> fetch = [](QString) -> QCoro::Task<QString> {
    // By default every fetch yields the same link; individual tests replace fetch to block, throw
    // or close the screen.
    co_return kLink;
  };
  // A non-empty list makes a blocked-sites-only start fall back to all traffic for that start.
  QList<RuleSet> unreachable;
  NetVerdict verdict = NetVerdict::normal;
  int errorSounds = 0;
  QStringList fetched;

  Rig() {
    // English, because the assertions compare exact console lines, dialog titles and notices.
    L::lang = AppLang::en;
    // A current, reachable helper at version 3 and matching default and physical interfaces give a
    // clean path unless a test changes them.
    host.status.installed = host.status.reachable = true;
    host.status.version = QStringLiteral("3");
    host.network.defaultInterface = QStringLiteral("eth0");
    host.network.physicalInterface = QStringLiteral("eth0");

    ClientGraph::Options options;
    options.host = &host;
    options.clock = &clock;
    // The tunnel check given to the service always reports a working tunnel, so a connect that
    // succeeds ends in the connected state.
    auto probe = [](bool) -> QCoro::Task<TunnelCheck> {
      co_return TunnelCheck{true, QStringLiteral("203.0.113.9"), QStringLiteral("NL"), std::nullopt};
    };
    // Keeps a raw pointer in svc so that tests can read the service's state.
    options.makeVpnService = [this, probe] {
      svc = new DesktopVlessService(&host, &clock, testsupport::plainServiceSettings(), probe);
      return svc;
    };
    // Records each requested id so that tests can check which server's link was asked for.
    options.flowDeps.fetchLink = [this](QString id) -> QCoro::Task<QString> {
      fetched << id;
      co_return co_await fetch(id);
    };
    options.flowDeps.unreachableRuleSets = [this]() -> QCoro::Task<QList<RuleSet>> { co_return unreachable; };
    options.flowDeps.probeNetwork = [this]() -> QCoro::Task<NetVerdict> { co_return verdict; };
    options.flowDeps.errorSound = [this] { ++errorSounds; };
    options.flowDeps.clock = &clock;
    // Opens with no session; catalog servers then lead to the sign-in dialog until signIn runs.
    client = testsupport::openGuestClient(dir, std::move(options));
    ClientGraph& graph = *client.graph;
    prefs = graph.prefs();
    auth = graph.auth();
    servers = graph.servers();
    console = graph.console();
    graph.vpn();
    nav = graph.nav();
    flow = graph.flow();
  }

  void signIn() {
    // Applying a session makes catalog servers fetch their link instead of offering sign-in.
    QCoro::waitFor(auth->applySession(QStringLiteral("access"), QStringLiteral("a@example.com"),
                                      QStringLiteral("refresh")));
  }

  // Runs a flow operation to its end, moving the hand clock as it waits.
  template <class T>
  void drive(QCoro::Task<T>&& task) {
    ManualClock::settle();
    // At most 600 steps of 100 ms, one simulated minute, before the assertion reports a task that
    // never finished.
    for (int i = 0; i < 600 && !task.isReady(); ++i) clock.advance(100ms);
    ASSERT_TRUE(task.isReady());
  }
  void start(const VpnServerInfo& server) { drive(flow->start(ui, server)); }

  QStringList consoleTexts() const {
    QStringList out;
    for (const auto& e : console->entries()) out << e.text;
    return out;
  }
  bool said(const QString& text) const { return consoleTexts().contains(text); }
  // Walks the host calls from the newest back, so it returns the arguments of the last connect,
  // such as the retry's; an empty map if connect never ran.
  QVariantMap lastConnect() const {
    for (auto it = host.calls.rbegin(); it != host.calls.rend(); ++it)
      if (it->method == "connect") return it->args;
    return {};
  }
};
}  // namespace

// An entry that has only this id connects with no host call at all.
TEST(ConnectFlow, DemoEntryConnectsAtOnceWithoutTheHost) {
  Rig r;
  VpnServerInfo demo;
  demo.id = QStringLiteral("de-fra-1");
  r.start(demo);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::connected);
  EXPECT_TRUE(r.host.calls.isEmpty());
}

TEST(ConnectFlow, GuestIsOfferedSignInOrTheDemo) {
  // Three runs, each with a fresh rig: the demo, login, and an empty queue that gives no choice.
  for (const char* answer : {"demo", "login", ""}) {
    Rig r;
    if (*answer) r.ui->answers << QString::fromLatin1(answer);
    r.start(catalogNode());
    ASSERT_EQ(r.ui->dialogs.size(), 1);
    const ChoiceDialog& d = r.ui->dialogs[0];
    EXPECT_EQ(d.title, "KELVRA NETWORK — ACCOUNT REQUIRED");
    EXPECT_TRUE(d.body.startsWith("Netherlands, Amsterdam is a Kelvra network server"));
    EXPECT_EQ(d.buttons.value(1).label, "Try the demo · Frankfurt");
    EXPECT_TRUE(r.host.calls.isEmpty());
    // The demo answer connects to the Frankfurt entry, which is not real, and selects it;
    // otherwise nothing connects, and only login pushes a route.
    if (QString::fromLatin1(answer) == "demo") {
      EXPECT_EQ(r.svc->state(), VpnConnectionState::connected);
      EXPECT_EQ(r.svc->currentServer()->id, "de-fra-1");
      EXPECT_FALSE(r.svc->currentServer()->real);
      EXPECT_EQ(r.servers->selectedId(), "de-fra-1");
    } else {
      EXPECT_EQ(r.svc->state(), VpnConnectionState::disconnected);
      EXPECT_EQ(r.ui->routes, QString::fromLatin1(answer) == "login" ? QStringList{"/login"} : QStringList{});
    }
  }
}

TEST(ConnectFlow, AnswersForAScreenThatWentAwayAreDropped) {
  Rig r;
  r.ui->answers << QStringLiteral("demo");
  // The screen closes while the dialog is open, so the queued demo answer must have no effect.
  r.ui->whileAsking = [&r] { r.ui->shown = false; };
  r.start(catalogNode());
  EXPECT_EQ(r.svc->state(), VpnConnectionState::disconnected);

  Rig helper;
  // A default status means there is no helper, which brings up the install dialog; install is
  // answered and the screen closes, so nothing is installed or connected.
  helper.host.status = HelperStatus{};
  helper.ui->answers << QStringLiteral("install");
  helper.ui->whileAsking = [&helper] { helper.ui->shown = false; };
  helper.start(customKey());
  EXPECT_EQ(helper.host.count("helper.install"), 0);
  EXPECT_EQ(helper.host.count("connect"), 0);
}

TEST(ConnectFlow, CustomKeyIsPreparedAndConnectedInTunnelMode) {
  Rig r;
  r.start(customKey());
  // The network check, the helper status and connect come first, in that order.
  EXPECT_EQ(r.host.methods().mid(0, 3), (QStringList{"network.check", "helper.status", "connect"}));
  EXPECT_TRUE(r.said("outbound interface: eth0"));
  EXPECT_TRUE(r.said("own key · vless · tls · node.example.net:443"));
  EXPECT_TRUE(r.lastConnect()["tunnel"].toBool());
  // The interface found by the network check goes into the core config as its default interface.
  EXPECT_TRUE(r.lastConnect()["config"].toString().contains("\"default_interface\": \"eth0\""));
  EXPECT_EQ(r.svc->state(), VpnConnectionState::connected);
  EXPECT_TRUE(r.ui->dialogs.isEmpty());
}

TEST(ConnectFlow, ChoosingProxyModeTurnsTheTunnelPreferenceOff) {
  Rig r;
  r.host.status = HelperStatus{};
  // Answering proxy to the helper dialog connects without the tunnel and also saves the tunnel
  // preference as off.
  r.ui->answers << QStringLiteral("proxy");
  r.start(customKey());
  ASSERT_EQ(r.ui->dialogs.size(), 1);
  EXPECT_EQ(r.ui->dialogs[0].title, "SYSTEM HELPER");
  EXPECT_FALSE(r.prefs->desktopTunnel());
  EXPECT_FALSE(r.lastConnect()["tunnel"].toBool());
  EXPECT_EQ(r.svc->state(), VpnConnectionState::connected);
}

TEST(ConnectFlow, HelperInstallOutcomes) {
  // Each case scripts the install outcome and gives the console line and notice it should produce;
  // a cancelled authorization produces neither.
  struct Case {
    std::function<void(FakeHost&)> script;
    std::optional<bool> result;
    QString console;  // empty: no console line and no notice
    QString notice;
  };
  HelperStatus good;
  good.installed = good.reachable = true;
  good.version = QStringLiteral("3");
  HelperStatus mute = good;
  mute.reachable = false;
  const std::vector<Case> cases{
      {[good](FakeHost& h) { h.statusAfterInstall = good; }, true, "system helper installed · v3", {}},
      {[mute](FakeHost& h) { h.statusAfterInstall = mute; }, std::nullopt,
       "helper installed but not responding", "Helper installed but not responding — try again"},
      {[](FakeHost& h) { h.fail("helper.install", HostError("helper_failed", "authorization cancelled")); },
       std::nullopt,
       {},
       {}},
      {[](FakeHost& h) { h.fail("helper.install", HostError("pkexec_missing", "pkexec not found")); },
       std::nullopt, "helper: pkexec not found", "Could not install the helper: pkexec not found"},
  };
  for (const auto& c : cases) {
    Rig r;
    // An installed but outdated helper, v2 with v3 bundled, turns the dialog into an update offer
    // showing "v2 → v3".
    r.host.status = HelperStatus{};
    r.host.status.installed = true;
    r.host.status.outdated = true;
    r.host.status.version = QStringLiteral("2");
    r.host.status.bundledVersion = QStringLiteral("3");
    c.script(r.host);
    r.ui->answers << QStringLiteral("install");
    // Counts the console lines first, so only the lines added by ensureHelper are compared.
    const int before = r.console->entries().size();
    auto task = r.flow->ensureHelper(r.ui);
    r.drive(std::move(task));
    EXPECT_EQ(r.ui->dialogs.value(0).title, "UPDATE THE HELPER");
    EXPECT_TRUE(r.ui->dialogs.value(0).body.contains("(v2 → v3)"));
    EXPECT_EQ(r.ui->dialogs.value(0).buttons.value(0).label, "Update the helper");
    const auto added = r.consoleTexts().mid(before);
    EXPECT_EQ(added, c.console.isEmpty() ? QStringList{} : QStringList{c.console});
    EXPECT_EQ(r.ui->notices, c.notice.isEmpty() ? QStringList{} : QStringList{c.notice});
  }
}

TEST(ConnectFlow, EnsureHelperAnswers) {
  Rig r;
  // A ready helper gives true with no dialog; an accepted install that reports a good status gives
  // true; a nullopt answer or a hidden screen gives nullopt.
  EXPECT_EQ(QCoro::waitFor(r.flow->ensureHelper(r.ui)), std::optional<bool>(true));
  r.host.status = HelperStatus{};
  r.ui->answers << QStringLiteral("install");
  r.host.statusAfterInstall = HelperStatus{true, true, false, false, "3", "3"};
  EXPECT_EQ(QCoro::waitFor(r.flow->ensureHelper(r.ui)), std::optional<bool>(true));
  r.host.status = HelperStatus{};
  r.ui->answers << std::nullopt;
  EXPECT_EQ(QCoro::waitFor(r.flow->ensureHelper(r.ui)), std::nullopt);
  r.ui->shown = false;
  EXPECT_EQ(QCoro::waitFor(r.flow->ensureHelper(r.ui)), std::nullopt);
}

TEST(ConnectFlow, AnotherActiveVpnCanBeStopped) {
  Rig r;
  NetworkCheck other;
  other.defaultInterface = QStringLiteral("tun0");
  other.otherVpn = true;
  other.connectedVpns = {QStringLiteral("Work VPN"), QStringLiteral("Home")};
  NetworkCheck clean;
  clean.defaultInterface = clean.physicalInterface = QStringLiteral("wlan0");
  // The first check finds another VPN holding the default route through tun0; the second, taken
  // after stopping, is clean on wlan0.
  r.host.networkQueue = {other, clean};
  // Only Work VPN stops. Home has no result and is reported as reconnecting by itself, yet the
  // flow connects because the next check is clean.
  r.host.stopVpnResults = {{"Work VPN", true}};
  r.ui->answers << QStringLiteral("stop");
  r.start(customKey());
  const ChoiceDialog& d = r.ui->dialogs.value(0);
  EXPECT_EQ(d.title, "ANOTHER VPN IS ACTIVE");
  // The stop button names every connected VPN.
  EXPECT_EQ(d.buttons.value(0).label, "Disconnect Work VPN, Home and continue");
  EXPECT_TRUE(r.said("another vpn is active: Work VPN, Home · default route via tun0"));
  EXPECT_TRUE(r.said("Work VPN disconnected"));
  EXPECT_TRUE(r.said("Home keeps reconnecting by itself"));
  EXPECT_TRUE(r.said("outbound interface: wlan0"));
  EXPECT_EQ(r.svc->state(), VpnConnectionState::connected);
}

TEST(ConnectFlow, AnotherVpnThatStaysOrSettingsCancelsTheConnection) {
  NetworkCheck other;
  other.defaultInterface = QStringLiteral("tun0");
  other.otherVpn = true;
  other.vpnApps = {QStringLiteral("openvpn")};
  {
    Rig r;
    // Every check returns the same result, naming only an app and no connection, so the first
    // button is settings; choosing it opens the host's settings and cancels the connect.
    r.host.network = other;
    r.ui->answers << QStringLiteral("settings");
    r.start(customKey());
    EXPECT_TRUE(r.said("another vpn is active: openvpn · default route via tun0"));
    // Without connected VPNs there is nothing to disconnect: no stop button.
    EXPECT_EQ(r.ui->dialogs.value(0).buttons.value(0).id, "settings");
    // On Linux the host starts the desktop's own network settings; no address is opened.
    EXPECT_EQ(r.host.count("network.openSettings"), 1);
    EXPECT_TRUE(r.ui->urls.isEmpty());
    EXPECT_TRUE(r.ui->notices.isEmpty());
    EXPECT_EQ(r.host.count("connect"), 0);
  }
  {
    Rig r;
    other.connectedVpns = {QStringLiteral("Work VPN")};
    r.host.network = other;
    // Work VPN never stops here, so the stop answer ends in a cancel and a notice. Opening
    // settings then fails, which adds the second notice.
    r.host.networkSettingsOpen = false;  // no settings program on this desktop
    r.ui->answers << QStringLiteral("stop");
    r.start(customKey());
    EXPECT_TRUE(r.said("Work VPN is still active — connection cancelled"));
    EXPECT_EQ(
        r.ui->notices,
        (QStringList{"Work VPN keeps reconnecting. Turn it off in the network settings → VPN",
                     "No network settings program was found (gnome-control-center, systemsettings, "
                     "nm-connection-editor). Turn the other VPN off in your desktop's network settings."}));
    EXPECT_EQ(r.host.count("network.openSettings"), 1);
    EXPECT_EQ(r.host.count("connect"), 0);
  }
}

TEST(ConnectFlow, UnreachableRuleListsMeanAllTrafficThisTimeOnly) {
  Rig r;
  // With both lists unreachable this start runs all traffic and puts no rule_set into the config,
  // while the saved preference stays onlyBlocked.
  r.prefs->setDomainRouting(DomainRoutingRule(DomainRoutingMode::onlyBlocked, {}));
  r.unreachable = {RuleSet{"geosite", "ru-blocked"}, RuleSet{"geoip", "ru-blocked-community"}};
  r.start(customKey());
  EXPECT_TRUE(
      r.said("blocked-site lists unavailable (geosite-ru-blocked, geoip-ru-blocked-community) · all traffic "
             "through vpn this time"));
  EXPECT_EQ(r.svc->domainRule().mode(), DomainRoutingMode::allTraffic);
  EXPECT_EQ(r.prefs->domainRouting().mode(), DomainRoutingMode::onlyBlocked);
  EXPECT_FALSE(r.lastConnect()["config"].toString().contains("rule_set"));

  // The same rule with the lists reachable names the blocked-site set in the config.
  Rig reachable;
  reachable.prefs->setDomainRouting(DomainRoutingRule(DomainRoutingMode::onlyBlocked, {}));
  reachable.start(customKey());
  EXPECT_TRUE(reachable.said("route: only blocked sites through vpn · runetfreedom lists"));
  EXPECT_TRUE(reachable.lastConnect()["config"].toString().contains("geosite-ru-blocked"));
}

TEST(ConnectFlow, CoreThatCannotFetchRuleSetsIsStartedAgainWithAllTraffic) {
  // The core's rule-set failure arrives either as an error text from connect or as a log line
  // while a held connect then reports failure; both must lead to a second, all-traffic connect.
  for (const bool viaLog : {false, true}) {
    Rig r;
    r.prefs->setDomainRouting(DomainRoutingRule(DomainRoutingMode::onlyBlocked, {}));
    if (viaLog) {
      // Holding connect keeps it pending so that the log line below arrives during the start.
      r.host.connectResults = {false};
      r.host.hold("connect");
    } else {
      r.host.fail("connect",
                  HostError("helper_failed", "start service: initialize rule-set[0]: download failed"), 1);
    }
    auto task = r.flow->start(r.ui, customKey());
    if (viaLog) {
      ManualClock::settle();
      emit r.host.log(
          "FATAL[0000] start service: initialize rule-set geosite-ru-blocked: context deadline exceeded");
      r.host.open("connect");
    }
    r.drive(std::move(task));
    // Two connects: the first attempt and the retry, whose config no longer names the set.
    EXPECT_EQ(r.host.count("connect"), 2) << viaLog;
    EXPECT_TRUE(
        r.said("the core could not fetch the blocked-site lists through the node · all traffic through vpn "
               "this time"));
    EXPECT_EQ(r.svc->domainRule().mode(), DomainRoutingMode::allTraffic);
    EXPECT_FALSE(r.lastConnect()["config"].toString().contains("geosite-ru-blocked"));
    EXPECT_EQ(r.svc->state(), VpnConnectionState::connected);
  }
}

// The wall clock set back while the core starts (a time sync after a wake-up): the core's
// reason, stamped before the moment the start began, still belongs to this start.
TEST(ConnectFlow, RuleSetFailureCountsWhenTheClockIsSetBackDuringTheStart) {
  Rig r;
  r.prefs->setDomainRouting(DomainRoutingRule(DomainRoutingMode::onlyBlocked, {}));
  r.host.connectResults = {false};
  r.host.hold("connect");
  auto task = r.flow->start(r.ui, customKey());
  ManualClock::settle();
  // The wall clock goes back one hour (3600 s) after the start began and before the log line,
  // which must still count for this start.
  r.clock.setWallClock(r.clock.now().addSecs(-3600));
  emit r.host.log(
      "FATAL[0000] start service: initialize rule-set geosite-ru-blocked: context deadline exceeded");
  r.host.open("connect");
  r.drive(std::move(task));
  EXPECT_EQ(r.host.count("connect"), 2);
  EXPECT_EQ(r.svc->domainRule().mode(), DomainRoutingMode::allTraffic);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::connected);
}

// A line about rule sets from before this start (an earlier connection's) is not this start's
// reason, even within the same millisecond.
TEST(ConnectFlow, RuleSetLinesFromBeforeTheStartDoNotCount) {
  Rig r;
  r.prefs->setDomainRouting(DomainRoutingRule(DomainRoutingMode::onlyBlocked, {}));
  // A rule-set error already in the console before the start is not this start's reason, so the
  // failed connect ends in error after one attempt.
  r.console->add("core: ERROR rule-set[geosite-ru-blocked]: update failed", ConsoleTone::err);
  r.host.connectResult = false;
  r.start(customKey());
  EXPECT_EQ(r.host.count("connect"), 1);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::error);
}

TEST(ConnectFlow, OtherStartFailuresAreNotRetried) {
  Rig r;
  r.prefs->setDomainRouting(DomainRoutingRule(DomainRoutingMode::onlyBlocked, {}));
  // A failure that has no rule-set reason ends in error after a single connect.
  r.host.connectResult = false;
  r.start(customKey());
  EXPECT_EQ(r.host.count("connect"), 1);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::error);
}

TEST(ConnectFlow, SignedInNodeFetchesItsLinkAndConnects) {
  Rig r;
  r.signIn();
  bool sawBusy = false;
  // The listener latches busy, showing that the flow reported busy during the start; the check
  // after start shows it was cleared.
  r.flow->addListener([&] { sawBusy = sawBusy || r.flow->busy(); });
  r.start(catalogNode());
  EXPECT_TRUE(sawBusy);
  EXPECT_FALSE(r.flow->busy());
  EXPECT_EQ(r.fetched, QStringList{"nl-ams-1"});
  EXPECT_TRUE(r.said("key received · nl-ams-1"));
  EXPECT_EQ(r.svc->state(), VpnConnectionState::connected);
  EXPECT_EQ(r.svc->currentServer()->id, "nl-ams-1");
}

TEST(ConnectFlow, StopDuringTheFetchDropsTheLink) {
  Rig r;
  r.signIn();
  // The fetch waits on this waker, which fires only when the test emits it after stop.
  auto gate = std::make_shared<ClockWaker>();
  r.fetch = [gate](QString) -> QCoro::Task<QString> {
    co_await qCoro(gate.get(), &ClockWaker::fired);
    co_return kLink;
  };
  auto task = r.flow->start(r.ui, catalogNode());
  ManualClock::settle();
  ASSERT_TRUE(r.flow->busy());
  // Stopping while the fetch is pending marks the flow cancelled and no longer busy; the link that
  // arrives afterwards must not connect.
  r.drive(r.flow->stop(r.ui));
  EXPECT_TRUE(r.flow->cancelled());
  EXPECT_FALSE(r.flow->busy());
  emit gate->fired();
  r.drive(std::move(task));
  EXPECT_EQ(r.host.count("connect"), 0);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::disconnected);
  EXPECT_FALSE(r.said("key received · nl-ams-1"));
}

TEST(ConnectFlow, FetchFailuresBecomeTextsNoticesAndADiagnosis) {
  {
    Rig r;
    r.signIn();
    // An expired session brings a notice and the login route but leaves the flow error unset.
    r.fetch = [](QString) -> QCoro::Task<QString> {
      throw AuthRequiredException();
      co_return QString();
    };
    r.start(catalogNode());
    EXPECT_EQ(r.ui->notices, QStringList{"Session expired — sign in again"});
    EXPECT_EQ(r.ui->routes, QStringList{"/login"});
    EXPECT_FALSE(r.flow->error());
  }
  {
    Rig r;
    r.signIn();
    r.fetch = [](QString) -> QCoro::Task<QString> {
      // A paid-plan refusal sets the error and offers a Plans action that moves navigation to
      // index 2; no error sound plays.
      throw PaidPlanRequiredException();
      co_return QString();
    };
    r.start(catalogNode());
    EXPECT_EQ(r.flow->error(), "This server is available on Plus and Premium plans.");
    EXPECT_TRUE(r.said("key: Plus or Premium plan required"));
    ASSERT_EQ(r.ui->notices, QStringList{"This server is available on Plus and Premium plans."});
    ASSERT_TRUE(r.ui->actions[0]);
    EXPECT_EQ(r.ui->actions[0]->label, "Plans");
    r.ui->actions[0]->run();
    EXPECT_EQ(r.nav->index(), 2);
    EXPECT_EQ(r.errorSounds, 0);
  }
  {
    Rig r;
    r.signIn();
    // A transport timeout plays the error sound once and runs the network diagnosis, whose
    // whitelist verdict becomes the flow's error text.
    r.verdict = NetVerdict::whitelist;
    r.fetch = [](QString) -> QCoro::Task<QString> {
      throw TransportException(TransportException::Kind::timeout, "TimeoutException after 8000 ms");
      co_return QString();
    };
    r.start(catalogNode());
    EXPECT_TRUE(r.said("key: No connection to the Kelvra VPN server. Check your internet."));
    EXPECT_EQ(r.ui->notices, QStringList{"No connection to the Kelvra VPN server. Check your internet."});
    EXPECT_EQ(r.errorSounds, 1);
    EXPECT_TRUE(r.said("network: carrier whitelist"));
    EXPECT_EQ(r.flow->error(), "Your carrier has a whitelist on: outside traffic is blocked. Wi-Fi helps.");
  }
  {
    // The screen went away meanwhile: no notices, but the state and console still tell.
    Rig r;
    r.signIn();
    r.verdict = NetVerdict::noInternet;
    // The screen hides inside the fetch, so no notices appear; server_inactive is not a network
    // failure, so there is no diagnosis line despite the noInternet verdict.
    r.fetch = [&r](QString) -> QCoro::Task<QString> {
      r.ui->shown = false;
      throw ApiException("server_inactive");
      co_return QString();
    };
    r.start(catalogNode());
    EXPECT_TRUE(r.ui->notices.isEmpty());
    EXPECT_EQ(r.flow->error(), "This server is unavailable right now. Try another one.");
    EXPECT_FALSE(r.said("network: no internet"));  // not a network failure: no diagnosis
  }
}

TEST(ConnectFlow, DiagnosisVerdictLines) {
  struct Case {
    NetVerdict verdict;
    QString line;
  };
  // A host-lookup failure runs the diagnosis; a normal verdict adds no line, so the last console
  // entry stays the key error.
  for (const Case& c : {Case{NetVerdict::partial, "network: some addresses unreachable"},
                        Case{NetVerdict::noInternet, "network: no internet"}, Case{NetVerdict::normal, ""}}) {
    Rig r;
    r.signIn();
    r.verdict = c.verdict;
    r.fetch = [](QString) -> QCoro::Task<QString> {
      throw TransportException(TransportException::Kind::hostLookup,
                               "SocketException: Failed host lookup: api");
      co_return QString();
    };
    r.start(catalogNode());
    const QString last = r.consoleTexts().last();
    if (c.line.isEmpty())
      EXPECT_TRUE(last.startsWith("key: "));
    else
      EXPECT_EQ(last, c.line);
  }
}

TEST(ConnectFlow, HumanizeErrorKeepsShortTextsAndReplacesLongOnes) {
  L::lang = AppLang::en;
  // Exactly 120 characters are kept while 150 are replaced by a generic text; a recognised error
  // code maps to its own message.
  const QString short120(120, QLatin1Char('x'));
  EXPECT_EQ(ConnectFlow::humanizeError(short120), short120);
  EXPECT_EQ(ConnectFlow::humanizeError(QString(150, QLatin1Char('x'))), "Could not get a key, try again.");
  EXPECT_EQ(ConnectFlow::humanizeError(QStringLiteral("Exception: user_blocked")),
            "Account is blocked. Contact support.");
}
