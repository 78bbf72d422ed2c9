/*
 * Tests of DesktopVlessService, driven through a Rig that holds a scripted FakeHost, a hand-moved
 * ManualClock, in-memory bypass and kill switch settings, and a queue of tunnel check answers.
 * Each test starts a connect, then moves the clock and emits host signals (log, exited, blocked,
 * recovered) to walk the service through its phases, checks, error texts and kill switch retry
 * series. It asserts the state, the console lines and the calls recorded on the host.
 * ManualClock::settle runs pending work, and holding a host method keeps its call open so races
 * between connect, disconnect and host events can be staged.
 */
#include "features/connection/desktop_vless_service.h"
#include "core/l10n/l.h"
#include "platform/fake/fake_host.h"
#include "support/manual_clock.h"
#include "support/test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Lets gtest print QString values as quoted text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
using testsupport::ManualClock;

namespace {
// A well-formed link; the measureDelay test shows that its host and port 443 are what the service
// probes.
const QString kLink = QStringLiteral(
    "vless://"
    "0f2a5a1e-3c4d-4e5f-8a9b-112233445566@node.example.net:443?security=tls&sni=node.example.net#Node");

// real = true sends the connection through the host; demo() with real = false is simulated and
// makes no host call.
VpnServerInfo node() {
  VpnServerInfo s;
  s.id = QStringLiteral("de-fra-1");
  s.country = QStringLiteral("Германия");
  s.city = QStringLiteral("Франкфурт");
  s.real = true;
  return s;
}

VpnServerInfo demo() {
  VpnServerInfo s;
  s.id = QStringLiteral("demo-nl");
  s.real = false;
  return s;
}

TunnelCheck good() {
  return {true, QStringLiteral("203.0.113.9"), QStringLiteral("NL"), std::nullopt};
}
TunnelCheck bad(const char* reason = "нет ответа") {
  return {false, std::nullopt, std::nullopt, QString::fromUtf8(reason)};
}

// The service with a scripted host, a hand-moved clock, stored settings in memory and tunnel
// checks answered from a queue (an empty queue answers ok).
struct Rig {
  FakeHost host;
  ManualClock clock;
  QStringList bypass;
  bool killSwitch = false;
  QList<TunnelCheck> checks;
  // Records the tunnelUp flag passed to each check, so tests can count verifications and see the
  // mode used.
  QList<bool> probedTunnelUp;
  QStringList console;
  QList<ConsoleTone> tones;
  QList<ConnectPhase> phases;
  std::unique_ptr<DesktopVlessService> svc;
  bool tunnel = true;  // the mode the next connect asks for

  Rig() {
    // The expected texts are English and L::lang is global, so every Rig resets it.
    L::lang = AppLang::en;
    DesktopVlessService::Settings settings;
    // The settings are coroutines read at connect time, so a test can change bypass or killSwitch
    // before calling connectReal.
    settings.bypassApps = [this]() -> QCoro::Task<QStringList> { co_return bypass; };
    settings.killSwitch = [this]() -> QCoro::Task<bool> { co_return killSwitch; };
    auto probe = [this](bool tunnelUp) -> QCoro::Task<TunnelCheck> {
      probedTunnelUp << tunnelUp;
      // Answers are consumed in order; once the queue is empty, every check passes.
      co_return checks.isEmpty() ? good() : checks.takeFirst();
    };
    svc = std::make_unique<DesktopVlessService>(&host, &clock, settings, probe);
    svc->setConsoleSink([this](const QString& text, ConsoleTone tone) {
      console << text;
      tones << tone;
    });
    // Records each connecting phase only when it differs from the last one, so phases holds the
    // sequence of transitions.
    svc->addListener([this] {
      if (svc->state() == VpnConnectionState::connecting &&
          (phases.isEmpty() || phases.last() != svc->phase()))
        phases << svc->phase();
    });
  }

  void start(const VpnServerInfo& server, std::optional<QString> link) {
    ConnectRequest request;
    request.server = server;
    request.link = link;
    request.tunnel = tunnel;
    svc->connect(request);
    // settle runs the pending coroutine steps, so an unheld connect reaches connected before start
    // returns; the first check waits for the clock.
    ManualClock::settle();
  }
  // A real connection in the given mode, checked once.
  void connectReal(bool tunnel) {
    this->tunnel = tunnel;
    start(node(), kLink);
    ASSERT_EQ(svc->state(), VpnConnectionState::connected);
    // Moving the clock 800 ms lets the first tunnel check run; exitInfo is only filled after this.
    clock.advance(800ms);
  }
  bool consoleHas(const QString& text) const { return console.contains(text); }
  QVariantMap lastArgs(const QString& method) const {
    // Scans from the newest call, so a test sees the args of the latest call of that method, or an
    // empty map if it was never called.
    for (auto it = host.calls.rbegin(); it != host.calls.rend(); ++it)
      if (it->method == method) return it->args;
    return {};
  }
};
}  // namespace

TEST(DesktopVlessService, DemoRunsCoreThenHandshakeAndNeverTouchesTheHost) {
  Rig r;
  r.start(demo(), std::nullopt);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::connecting);
  EXPECT_EQ(r.svc->phase(), ConnectPhase::core);
  // The demo spends 550 ms in core and 550 ms in handshake: after 550 + 549 ms it is still
  // connecting, and one more millisecond connects.
  r.clock.advance(550ms);
  EXPECT_EQ(r.svc->phase(), ConnectPhase::handshake);
  r.clock.advance(549ms);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::connecting);
  r.clock.advance(1ms);
  ASSERT_EQ(r.svc->state(), VpnConnectionState::connected);
  EXPECT_EQ(r.svc->phase(), ConnectPhase::none);
  EXPECT_FALSE(r.svc->isRealTunnel());

  r.clock.advance(3s);
  const VpnSessionStats s = r.svc->stats();
  // Demo traffic is synthetic at 12288 bytes up and 40960 bytes down per second, so 3 s gives
  // 36864 and 122880.
  EXPECT_EQ(s.bytesUp, 3 * 12288);
  EXPECT_EQ(s.bytesDown, 3 * 40960);
  ASSERT_TRUE(s.virtualIp);
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral(R"(^10\.66\.\d{1,3}\.\d{1,3}$)")).match(*s.virtualIp).hasMatch());
  EXPECT_TRUE(r.host.calls.isEmpty());
}

TEST(DesktopVlessService, ProxyModeSkipsPermissionAndChecksThroughTheLocalProxy) {
  Rig r;
  r.connectReal(false);
  // Proxy mode has no permission phase.
  EXPECT_EQ(r.phases, (QList<ConnectPhase>{ConnectPhase::none, ConnectPhase::core, ConnectPhase::handshake}));
  const QVariantMap args = r.lastArgs("connect");
  EXPECT_FALSE(args["tunnel"].toBool());
  EXPECT_FALSE(args["killSwitch"].toBool());
  // The local proxy inbound listens on port 20808, which the console also reports.
  EXPECT_TRUE(args["config"].toString().contains("\"listen_port\": 20808"));
  EXPECT_TRUE(r.consoleHas("system proxy: 127.0.0.1:20808"));
  EXPECT_TRUE(r.svc->isRealTunnel());
  EXPECT_FALSE(r.svc->tunnelActive());
  // Exactly one check ran, with tunnelUp false.
  EXPECT_EQ(r.probedTunnelUp, QList<bool>{false});
  EXPECT_TRUE(r.consoleHas("check: internet works · exit 203.0.113.9 · NL"));
  EXPECT_EQ(r.svc->exitInfo(), "203.0.113.9 · NL");
}

TEST(DesktopVlessService, TunnelModeSendsSortedBypassKillSwitchAndAFreshSecretEachTime) {
  Rig r;
  r.bypass = {QStringLiteral("/usr/lib/zoom"), QStringLiteral("/opt/Apps/Telegram")};
  r.killSwitch = true;
  r.connectReal(true);
  EXPECT_EQ(r.phases, (QList<ConnectPhase>{ConnectPhase::none, ConnectPhase::permission, ConnectPhase::core,
                                           ConnectPhase::handshake}));
  const QVariantMap args = r.lastArgs("connect");
  EXPECT_TRUE(args["tunnel"].toBool());
  EXPECT_TRUE(args["killSwitch"].toBool());
  const QString config = args["config"].toString();
  // Bypass paths are sorted, so /opt/Apps/Telegram comes before /usr/lib/zoom although it was
  // given second; each appears as an anchored prefix ending in a slash.
  EXPECT_LT(config.indexOf("^/opt/Apps/Telegram/"), config.indexOf("^/usr/lib/zoom/"));
  EXPECT_TRUE(r.consoleHas("tunnel: utun is up · bypassing vpn: 2 · kill switch guard"));
  EXPECT_TRUE(r.svc->tunnelActive());
  EXPECT_EQ(r.probedTunnelUp, QList<bool>{true});

  // The secret is 32 lowercase hex characters, and a second connect must produce a different one.
  const QRegularExpression secret(QStringLiteral(R"x("secret": "([0-9a-f]{32})")x"));
  const auto first = secret.match(config);
  ASSERT_TRUE(first.hasMatch());
  r.start(node(), kLink);
  const auto second = secret.match(r.lastArgs("connect")["config"].toString());
  ASSERT_TRUE(second.hasMatch());
  EXPECT_NE(first.captured(1), second.captured(1));
}

TEST(DesktopVlessService, DisconnectDuringAPendingConnectWins) {
  Rig r;
  // The connect is held so the disconnect lands while it is still pending.
  r.host.hold("connect");
  r.tunnel = false;
  r.start(node(), kLink);
  ASSERT_EQ(r.host.count("connect"), 1);
  QCoro::waitFor(r.svc->disconnect());
  EXPECT_EQ(r.svc->state(), VpnConnectionState::disconnected);
  r.host.open("connect");  // answers true after all
  ManualClock::settle();
  // Neither the late true answer nor 5 s of clock may revive the connection or start a check.
  r.clock.advance(5s);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::disconnected);
  EXPECT_FALSE(r.svc->errorMessage());
  EXPECT_FALSE(r.svc->currentServer());
  EXPECT_TRUE(r.probedTunnelUp.isEmpty());
}

// The host may take its time to stop a core (the helper ends it, the system proxy is put
// back); a connect made meanwhile is the user's newest word and must not be reported as
// disconnected or failed when that stop completes.
TEST(DesktopVlessService, ConnectMadeWhileTheHostStopsTheOldCoreKeepsItsState) {
  struct Case {
    const char* name;
    // The stop paths differ: an explicit disconnect, or two failed checks making the service stop
    // the core itself.
    std::function<void(Rig&)> stop;  // starts a stop that waits for the host's "disconnect"
  };
  const std::vector<Case> cases{
      {"user disconnect", [](Rig& r) { r.svc->disconnect(); }},
      {"failed check",
       [](Rig& r) {
         // The first check fails at 800 ms and the retry fails 3 s later; that second failure
         // sends the host's disconnect.
         r.checks = {bad(), bad()};
         r.clock.advance(800ms);
         r.clock.advance(3s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.tunnel = false;
    r.start(node(), kLink);
    ASSERT_EQ(r.svc->state(), VpnConnectionState::connected);
    // The host's disconnect is held, so the old stop stays pending while a new connect starts.
    r.host.hold("disconnect");
    c.stop(r);
    ASSERT_EQ(r.host.count("disconnect"), 1);
    r.start(node(), kLink);  // the host's connect comes after its pending disconnect
    ASSERT_EQ(r.svc->state(), VpnConnectionState::connected);
    r.host.open("disconnect");
    ManualClock::settle();
    // When the old stop completes, it must leave the newer connection's state, server and error
    // untouched.
    EXPECT_EQ(r.svc->state(), VpnConnectionState::connected);
    EXPECT_TRUE(r.svc->isRealTunnel());
    EXPECT_TRUE(r.svc->currentServer());
    EXPECT_FALSE(r.svc->errorMessage());
    r.clock.advance(800ms);
    // The new connection's own first check still runs and sets exitInfo.
    EXPECT_EQ(r.svc->exitInfo(), "203.0.113.9 · NL");
  }
}

TEST(DesktopVlessService, ConnectFailuresBecomeTexts) {
  struct Case {
    std::function<void(Rig&)> script;
    QString link;
    QString expected;
  };
  // A false answer gives a generic text; helper_failed with "helper not installed" gets the
  // install hint; an empty core_exited message gets the port hint; HostMissing gets the module
  // hint; a link with no uuid or address puts the parser's message after "Could not connect:".
  const std::vector<Case> cases{
      {[](Rig& r) { r.host.connectResult = false; }, kLink, "Could not start the core."},
      {[](Rig& r) { r.host.fail("connect", HostError("helper_failed", "helper not installed")); }, kLink,
       "The system helper is not installed. Settings → Protection mode."},
      {[](Rig& r) { r.host.fail("connect", HostError("core_exited", "")); }, kLink,
       "The core exited right after start — check the key and port 20808."},
      {[](Rig& r) { r.host.fail("connect", HostMissing()); }, kLink,
       "The desktop_vless native module is not linked — see DESKTOP_MACOS_SETUP.md."},
      {[](Rig&) {}, "vless://@", "Could not connect: vless: нет uuid или адреса"},
  };
  for (const auto& c : cases) {
    Rig r;
    c.script(r);
    r.start(node(), c.link);
    EXPECT_EQ(r.svc->state(), VpnConnectionState::error) << c.expected.toStdString();
    EXPECT_EQ(r.svc->errorMessage().value_or(""), c.expected);
    // A failed connect never sets connectedAt.
    EXPECT_FALSE(r.svc->connectedAt());
  }
}

TEST(DesktopVlessService, HumanizesEveryHostCode) {
  struct Case {
    const char *code, *message, *en, *ru;
  };
  // The message can choose the text: helper_failed with "helper not installed" gets a fixed hint,
  // while other messages are appended. An unknown code passes a non-empty message through as it
  // is, and with an empty message the text names the code.
  const Case cases[] = {
      {"helper_failed", "helper not installed",
       "The system helper is not installed. Settings → Protection mode.",
       "Системный помощник не установлен. Настройки → Режим защиты."},
      {"helper_failed", "bad config", "The helper could not start the core: bad config",
       "Помощник не смог запустить ядро: bad config"},
      {"core_missing", "", "The build has no sing-box core (tools/fetch_singbox).",
       "В сборке нет ядра sing-box (tools/fetch_singbox)."},
      {"pkexec_missing", "", "pkexec is missing — install the polkit package (policykit-1) and try again.",
       "Нет pkexec — поставьте пакет polkit (policykit-1) и попробуйте снова."},
      {"kill_switch_failed", "kill switch: pfctl failed",
       "Kill switch could not be set: kill switch: pfctl failed",
       "Kill switch не встал: kill switch: pfctl failed"},
      {"weird", "as sent", "as sent", "as sent"},
      {"weird", "", "Connection error (weird)", "Ошибка подключения (weird)"},
  };
  for (const auto& c : cases) {
    const HostError e(QString::fromUtf8(c.code), QString::fromUtf8(c.message));
    // _humanize reads the global L::lang, so it is set before each call and put back to English at
    // the end for later tests.
    L::lang = AppLang::en;
    EXPECT_EQ(DesktopVlessService::_humanize(e), QString::fromUtf8(c.en));
    L::lang = AppLang::ru;
    EXPECT_EQ(DesktopVlessService::_humanize(e), QString::fromUtf8(c.ru));
  }
  L::lang = AppLang::en;
}

TEST(DesktopVlessService, ExitedCodesAndStoppingIgnoresThem) {
  Rig r;
  r.connectReal(false);
  // exited(-1) gives the lost-contact text, while exited(1) gives the core-exit text quoting the
  // code.
  emit r.host.exited(-1);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::error);
  EXPECT_EQ(r.svc->errorMessage(),
            "Lost contact with the system helper. Reinstall it in Settings → Protection mode.");
  r.connectReal(false);
  emit r.host.exited(1);
  EXPECT_EQ(r.svc->errorMessage(), "The core exited (code 1). See the console on the home screen.");
  QCoro::waitFor(r.svc->disconnect());
  // After a disconnect, late exited and blocked signals are ignored and the state stays
  // disconnected.
  emit r.host.exited(1);
  emit r.host.blocked("1");
  EXPECT_EQ(r.svc->state(), VpnConnectionState::disconnected);
}

TEST(DesktopVlessService, CoreLogLinesAndTheDialFailureNotice) {
  Rig r;
  r.connectReal(false);
  r.console.clear();
  r.tones.clear();
  // A whitespace-only line is dropped.
  emit r.host.log("   ");
  // The leading timestamp and the trailing newline are stripped, and "core: " is prefixed; the
  // INFO line gets the warn tone and the FATAL line the err tone.
  emit r.host.log("+0000 2026-03-01 12:00:01 INFO inbound/mixed[mixed-in]: inbound connection\n");
  emit r.host.log("2026-03-01 12:00:02   FATAL[0000] start service: bad");
  EXPECT_EQ(r.console, (QStringList{"core: INFO inbound/mixed[mixed-in]: inbound connection",
                                    "core: FATAL[0000] start service: bad"}));
  EXPECT_EQ(r.tones, (QList<ConsoleTone>{ConsoleTone::warn, ConsoleTone::err}));

  const QString dial = QStringLiteral(
      "ERROR [1 2ms] connection: open connection to x.com:443 using outbound/vless[proxy]: dial tcp "
      "198.51.100.4:443: "
      "i/o timeout");
  const QString notice = QStringLiteral(
      "key server not responding: 198.51.100.4:443 · unreachable from this network (ISP block or server "
      "down). in "
      "happ/outline it only works on top of another vpn");
  // The notice names the dialed address and appears once, on the third dial failure, and not again
  // on the fourth.
  for (int i = 0; i < 4; ++i) {
    emit r.host.log(dial);
    EXPECT_EQ(r.console.count(notice), i >= 2 ? 1 : 0) << i;
  }
}

TEST(DesktopVlessService, FailedCheckTwiceStopsTheCoreWithTheRightText) {
  // The final error text depends on whether dial failures to the key server were seen before the
  // checks failed.
  for (const bool keyServerDown : {false, true}) {
    Rig r;
    r.checks = {bad(), bad("HTTP 502")};
    r.tunnel = false;
    r.start(node(), kLink);
    if (keyServerDown) {
      // Three dial failures, the count that brings up the notice in the test above.
      for (int i = 0; i < 3; ++i)
        emit r.host.log("using outbound/vless[proxy]: dial tcp 10.0.0.1:443: connection refused");
    }
    r.clock.advance(800ms);
    EXPECT_TRUE(r.consoleHas("check: no answer, trying once more"));
    EXPECT_EQ(r.svc->state(), VpnConnectionState::connected);
    r.clock.advance(3s);
    EXPECT_TRUE(r.consoleHas("check: no traffic (HTTP 502)"));
    EXPECT_EQ(r.svc->state(), VpnConnectionState::error);
    // The second failed check stops the core exactly once.
    EXPECT_EQ(r.host.count("disconnect"), 1);
    EXPECT_EQ(r.svc->errorMessage(),
              keyServerDown
                  ? "This key's server is not responding. The connection was dropped, internet is back."
                  : "The tunnel came up but no traffic passes through it. The connection was dropped, "
                    "internet is back.");
  }
}

TEST(DesktopVlessService, SecondCheckCanSucceed) {
  Rig r;
  // The first check fails and the retry 3 s later passes, so the connection stays up.
  r.checks = {bad(), good()};
  r.connectReal(false);
  r.clock.advance(3s);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::connected);
  EXPECT_EQ(r.svc->exitInfo(), "203.0.113.9 · NL");
}

TEST(DesktopVlessService, BlockedRetriesOnTheScheduleAndRecovers) {
  Rig r;
  r.killSwitch = true;
  r.connectReal(true);
  const QString config = r.lastArgs("connect")["config"].toString();
  r.console.clear();
  emit r.host.blocked("1");
  EXPECT_EQ(r.svc->state(), VpnConnectionState::blocked);
  // The status reads as attempt 1 of 6, not exhausted; being blocked also clears connectedAt.
  EXPECT_EQ(r.svc->killSwitch(), (KillSwitchStatus{1, 6, false}));
  EXPECT_TRUE(r.consoleHas("dropped: the core died (1) · traffic held by the guard"));
  EXPECT_FALSE(r.svc->connectedAt());

  r.host.connectResults = {false};
  // The retries come 2 s and then 4 s after the block; the first answers false and moves the
  // attempt to 2.
  r.clock.advance(2s);  // attempt 1 answers false
  EXPECT_EQ(r.host.count("connect"), 2);
  EXPECT_EQ(r.svc->killSwitch(), (KillSwitchStatus{2, 6, false}));
  r.clock.advance(4s);  // attempt 2 answers true
  ASSERT_EQ(r.svc->state(), VpnConnectionState::connected);
  const QVariantMap retry = r.lastArgs("connect");
  // The retry resends the same config, including the same secret, and keeps the kill switch on.
  EXPECT_EQ(retry["config"].toString(), config);
  EXPECT_TRUE(retry["killSwitch"].toBool());
  EXPECT_TRUE(r.consoleHas("core is back · traffic flows"));
  EXPECT_FALSE(r.svc->killSwitch());
  r.clock.advance(800ms);
  // A recovery starts a fresh verification after 800 ms, so two checks have run in total.
  EXPECT_EQ(r.probedTunnelUp.size(), 2);  // the second verification
  EXPECT_EQ(r.svc->exitInfo(), "203.0.113.9 · NL");
}

TEST(DesktopVlessService, EventDuringARetryCountsAsItsFailure) {
  Rig r;
  r.killSwitch = true;
  r.connectReal(true);
  emit r.host.blocked("1");
  r.host.hold("connect");
  r.clock.advance(2s);
  ASSERT_EQ(r.host.count("connect"), 2);
  // An exit arriving while the retry's connect is pending makes that retry count as failed, even
  // though the connect then answers true.
  emit r.host.exited(1);   // races the retry
  r.host.open("connect");  // which answers true
  ManualClock::settle();
  EXPECT_EQ(r.svc->state(), VpnConnectionState::blocked);
  EXPECT_EQ(r.svc->killSwitch()->attempt, 2);
}

TEST(DesktopVlessService, RetryTimesOutAfterTwentySeconds) {
  Rig r;
  r.killSwitch = true;
  r.connectReal(true);
  emit r.host.blocked("1");
  r.host.hold("connect");
  r.clock.advance(2s);
  // A held retry is treated as failed after 20 s: at 19 999 ms the attempt is still 1, and at 20
  // 000 ms it becomes 2.
  r.clock.advance(19'999ms);
  EXPECT_EQ(r.svc->killSwitch()->attempt, 1);
  r.clock.advance(1ms);
  EXPECT_EQ(r.svc->killSwitch()->attempt, 2);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::blocked);
}

TEST(DesktopVlessService, ExhaustedSeriesHoldsUntilDisconnect) {
  Rig r;
  r.killSwitch = true;
  r.connectReal(true);
  r.host.connectResult = false;
  emit r.host.blocked("1");
  // Ten minutes of clock with every connect false run the whole series; the state stays blocked,
  // exhausted is set, and the attempt equals the retries made, which is the connect calls minus
  // the first.
  for (int i = 0; i < 10; ++i) r.clock.advance(60s);
  ASSERT_EQ(r.svc->state(), VpnConnectionState::blocked);
  EXPECT_TRUE(r.svc->killSwitch()->exhausted);
  const int attempts = r.host.count("connect") - 1;
  EXPECT_EQ(attempts, r.svc->killSwitch()->attempt);
  QCoro::waitFor(r.svc->disconnect());
  EXPECT_EQ(r.svc->state(), VpnConnectionState::disconnected);
  EXPECT_FALSE(r.svc->killSwitch());
}

TEST(DesktopVlessService, DisconnectWhileARetryIsPendingStopsTheLateCore) {
  Rig r;
  r.killSwitch = true;
  r.connectReal(true);
  emit r.host.blocked("1");
  r.host.hold("connect");
  r.clock.advance(2s);
  // The retry's connect is still pending; when it answers later, the service sends one more
  // disconnect to stop that core.
  QCoro::waitFor(r.svc->disconnect());
  const int stops = r.host.count("disconnect");
  r.host.open("connect");
  ManualClock::settle();
  EXPECT_EQ(r.svc->state(), VpnConnectionState::disconnected);
  EXPECT_EQ(r.host.count("disconnect"), stops + 1);
}

TEST(DesktopVlessService, KillSwitchOffWhileBlockedStopsOnOnlySends) {
  Rig r;
  r.killSwitch = true;
  r.connectReal(true);
  emit r.host.blocked("1");
  // Turning the kill switch on sends killSwitch.set once. Turning it off while blocked sends
  // nothing more, stops the core and ends in error with the no-protection text.
  QCoro::waitFor(r.svc->setKillSwitch(true));
  EXPECT_EQ(r.host.count("killSwitch.set"), 1);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::blocked);
  QCoro::waitFor(r.svc->setKillSwitch(false));
  EXPECT_EQ(r.host.count("killSwitch.set"), 1);
  EXPECT_EQ(r.svc->state(), VpnConnectionState::error);
  EXPECT_EQ(r.svc->errorMessage(), "Kill switch off: internet is back without protection.");
  EXPECT_GE(r.host.count("disconnect"), 1);
}

TEST(DesktopVlessService, CheckFailingAfterARecoveryWithTheKillSwitchBlocksAgain) {
  Rig r;
  r.killSwitch = true;
  r.connectReal(true);
  emit r.host.blocked("1");
  // recovered brings the state back to connected.
  emit r.host.recovered();
  ASSERT_EQ(r.svc->state(), VpnConnectionState::connected);
  r.checks = {bad(), bad()};
  r.clock.advance(800ms);
  r.clock.advance(3s);
  // With the kill switch on, two failed checks block the connection instead of ending in error.
  EXPECT_EQ(r.svc->state(), VpnConnectionState::blocked);
  EXPECT_TRUE(r.consoleHas("dropped: the core died (no traffic) · traffic held by the guard"));
  // A drop this soon after the recovery continues the series.
  EXPECT_EQ(r.svc->killSwitch()->attempt, 2);
}

TEST(DesktopVlessService, TicksPollCountersEverySecond) {
  Rig r;
  // The stats call answers these counters, bytes up and then bytes down.
  r.host.counters = {1000, 5000};
  r.connectReal(false);
  int notified = 0;
  r.svc->addListener([&] { ++notified; });
  // The service ticks once a second, polling the host's stats and notifying listeners.
  r.clock.advance(1s);
  EXPECT_GE(r.host.count("stats"), 1);
  EXPECT_GE(notified, 1);
  r.clock.advance(1s);
  const VpnSessionStats s = r.svc->stats();
  EXPECT_EQ(s.bytesUp, 1000);
  EXPECT_EQ(s.bytesDown, 5000);
  // Elapsed is 2800 ms, the 800 ms from connectReal plus the 2 s here; a real tunnel reports no
  // virtual IP.
  EXPECT_EQ(s.elapsed, 2800ms);
  EXPECT_FALSE(s.virtualIp);
}

TEST(DesktopVlessService, MeasureDelayProbesTheLinksServer) {
  Rig r;
  r.host.probeMs = 37;
  // The link's host and port are sent to probe.tcp, and the answer in milliseconds comes back.
  EXPECT_EQ(QCoro::waitFor(r.svc->measureDelay(kLink)), 37);
  const QVariantMap args = r.lastArgs("probe.tcp");
  EXPECT_EQ(args["host"].toString(), "node.example.net");
  EXPECT_EQ(args["port"].toInt(), 443);
  // An unparsable link and a failed probe both give an empty result instead of throwing.
  EXPECT_FALSE(QCoro::waitFor(r.svc->measureDelay("nonsense")));
  r.host.fail("probe.tcp", HostError("timeout", "no answer"));
  EXPECT_FALSE(QCoro::waitFor(r.svc->measureDelay(kLink)));
}
