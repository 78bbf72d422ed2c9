/*
 * Tests the shell model, which turns connection snapshots into console lines, status and account
 * texts, and auto-connect and resume actions. The Shell fixture builds prefs on a temporary ini
 * file, a console log, and a model given the log and the prefs. Each test pushes snapshots through
 * setSnapshot, mostly via to(), and reads back only the console lines added since the previous
 * lines() call. Actions are passed in as callbacks, so tests can count how often the model starts
 * a connection or a refresh.
 */
#include "features/shell/shell_model.h"
#include "core/l10n/l.h"
#include "core/net/console_log.h"
#include "core/storage/app_prefs.h"

#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using ShellLogic::ConnState;
using ShellLogic::Phase;

namespace {
// A real node shows its protocol in the lines, while real=false shows "demo" instead, as the
// expected texts show.
ServerView node(const QString& id, bool real = true) {
  ServerView s;
  s.id = id;
  s.real = real;
  s.protocolLabel = "VLESS · Reality";
  return s;
}

struct Shell {
  Shell() {
    // L::init runs before the model is built, so every text is in English.
    L::init(QStringLiteral("en"));
    const QString file = dir.filePath("prefs.ini");
    prefs = std::make_unique<AppPrefs>(
        [file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
    // The prefs must finish loading before the model is built on them; auto-connect reads its
    // preference from them.
    QCoro::waitFor(prefs->init());
    model = std::make_unique<ShellModel>(&console, nullptr, prefs.get());
  }
  // Console lines added since the last call, as "tone text".
  QStringList lines() {
    QStringList out;
    const auto entries = console.entries();
    for (int i = seen; i < entries.size(); ++i)
      out << consoleToneName(entries[i].tone) + " " + entries[i].text;
    seen = entries.size();
    return out;
  }
  // Overwrites only state, phase and busy on the shared snapshot. Fields set earlier, such as
  // selected, current, errors and killSwitch, carry into every later call.
  void to(ConnState state, Phase phase = Phase::none, bool busy = false) {
    snap.state = state;
    snap.phase = phase;
    snap.flowBusy = busy;
    model->setSnapshot(snap);
  }
  QTemporaryDir dir;
  std::unique_ptr<AppPrefs> prefs;
  ConsoleLog console;
  std::unique_ptr<ShellModel> model;
  ConnectionSnapshot snap;
  // Starts past the line the log already holds, so lines() leaves that line out.
  int seen = 1;  // the log's first line
};
}  // namespace

TEST(ShellModel, Kb) {
  // Below 1 MiB the value is rounded to whole kilobytes: 1048575/1024 ≈ 1023.999 gives 1024K, and
  // 1536/1024 = 1.5 gives 2K. At exactly 1048576 it switches to megabytes with one decimal.
  EXPECT_EQ(ShellModel::_kb(1048575), "1024K");
  EXPECT_EQ(ShellModel::_kb(1048576), "1.0M");
  EXPECT_EQ(ShellModel::_kb(0), "0K");
  EXPECT_EQ(ShellModel::_kb(1536), "2K");
}

TEST(ShellModel, EffectiveStateAndPhase) {
  ConnectionSnapshot s;
  s.state = ConnState::disconnected;
  s.flowBusy = true;
  // A busy flow while disconnected counts as connecting, at the key phase.
  EXPECT_EQ(ShellModel::effectiveState(s), ConnState::connecting);
  EXPECT_EQ(ShellModel::effectivePhase(s), Phase::key);
  s.flowBusy = false;
  s.state = ConnState::connecting;
  s.phase = Phase::core;
  EXPECT_EQ(ShellModel::effectivePhase(s), Phase::core);
  s.state = ConnState::connected;  // the phase counts only while connecting
  EXPECT_EQ(ShellModel::effectivePhase(s), Phase::none);
}

TEST(ShellModel, ConnectStoryAndCancelVersusProtectionOff) {
  Shell sh;
  sh.snap.selected = node("de-fra-1");
  // The first lines come from the selected node, because current is not set yet.
  sh.to(ConnState::disconnected, Phase::none, /*busy=*/true);
  EXPECT_EQ(sh.lines(),
            QStringList({"info connecting to de-fra-1", "info key: requesting /vpn/link · de-fra-1"}));
  // Going back to disconnected before ever connecting logs a cancelled connection, not protection
  // off.
  sh.to(ConnState::disconnected);  // stop pressed while the key was being fetched
  EXPECT_EQ(sh.lines(), QStringList({"warn connection cancelled"}));

  sh.snap.current = node("de-fra-1");
  sh.to(ConnState::connecting, Phase::permission);
  sh.to(ConnState::connecting, Phase::core);
  sh.to(ConnState::connecting, Phase::handshake);
  sh.to(ConnState::connected);
  // Each phase change logs one line. The final line uses the current node and the protocol word in
  // lower case.
  EXPECT_EQ(sh.lines(),
            QStringList({"info connecting to de-fra-1", "info access: vpn profile", "info core: xray started",
                         "info latching: de-fra-1 …", "ok protection on · de-fra-1 · vless"}));
  sh.to(ConnState::disconnected);
  EXPECT_EQ(sh.lines(), QStringList({"warn protection off"}));

  sh.snap.current = node("demo-tokyo", false);
  sh.to(ConnState::connected);
  EXPECT_EQ(sh.lines(), QStringList({"ok protection on · demo-tokyo · demo"}));
}

TEST(ShellModel, ErrorTextsFallBack) {
  Shell sh;
  // Each error follows a disconnect, so every one is a new change. With neither message set, the
  // generic text is used.
  sh.to(ConnState::error);
  sh.to(ConnState::disconnected);
  sh.snap.flowError = "No connection to the Kelvra VPN server. Check your internet.";
  sh.to(ConnState::error);
  sh.to(ConnState::disconnected);
  // flowError is still set here, so a service error wins when both are present.
  sh.snap.serviceError = "core exited with code 1";
  sh.to(ConnState::error);
  EXPECT_EQ(sh.lines(), QStringList({"err connection error",
                                     "err No connection to the Kelvra VPN server. Check your internet.",
                                     "err core exited with code 1"}));
}

TEST(ShellModel, KillSwitchHoldAttemptsExhaustionAndRelease) {
  Shell sh;
  sh.snap.current = node("de-fra-1");
  sh.to(ConnState::connected);
  sh.lines();
  // The first blocked snapshot, with an attempt count of 0, logs only the drop line. Each new
  // attempt count then logs once.
  sh.snap.killSwitch = KillSwitchView{0, 6, false};
  sh.to(ConnState::blocked);
  sh.snap.killSwitch = KillSwitchView{1, 6, false};
  sh.to(ConnState::blocked);
  sh.snap.killSwitch = KillSwitchView{2, 6, false};
  sh.to(ConnState::blocked);
  sh.to(ConnState::blocked);  // same attempt: nothing new
  sh.snap.killSwitch = KillSwitchView{6, 6, true};
  sh.to(ConnState::blocked);
  sh.to(ConnState::blocked);  // exhaustion is said once
  EXPECT_EQ(sh.lines(), QStringList({"err dropped · traffic blocked · reconnecting", "warn attempt 1 of 6",
                                     "warn attempt 2 of 6", "warn attempt 6 of 6",
                                     "err out of attempts · traffic held, Disconnect brings internet back"}));
  // Clearing the kill switch view and disconnecting logs that the hold is released.
  sh.snap.killSwitch.reset();
  sh.to(ConnState::disconnected);
  EXPECT_EQ(sh.lines(), QStringList({"warn hold released · internet is back without protection"}));
}

TEST(ShellModel, KeepaliveWritesByteCountsWhileConnected) {
  Shell sh;
  sh.snap.current = node("de-fra-1");
  sh.snap.bytesUp = 1048575;
  sh.snap.bytesDown = 1048576;
  // A short interval, so a keepalive line arrives within the 2000 wait below.
  sh.model->setKeepaliveInterval(10);
  sh.to(ConnState::connected);
  sh.lines();
  ASSERT_TRUE(testsupport::waitUntil([&] { return sh.console.entries().size() > sh.seen; }, 2000));
  // The byte counts use the _kb format: up 1048575 gives 1024K, down 1048576 gives 1.0M.
  EXPECT_EQ(sh.lines().first(), "info keepalive · ↑1024K ↓1.0M");
  sh.to(ConnState::disconnected);
  // Disconnecting stops the keepalive timer.
  EXPECT_FALSE(sh.model->keepaliveRunning());
}

TEST(ShellModel, ServersLineOncePerRefresh) {
  Shell sh;
  const QDateTime t = QDateTime::currentDateTime();
  // An update with no refresh time logs nothing. A repeat of the same time and counts logs nothing
  // new.
  sh.model->_onServersChanged(std::nullopt, 5, 2);
  sh.model->_onServersChanged(t, 12, 3);
  sh.model->_onServersChanged(t, 12, 3);
  EXPECT_EQ(sh.lines(), QStringList({"info servers: 12 on the Kelvra network, 3 coming soon"}));
}

TEST(ShellModel, AutoConnectOnlyOnceForASignedInRealSelection) {
  // The model connects only when all three hold: the preference is on, the user is signed in, and
  // the selected node is real. The second call returns false in every case, so it starts at most
  // once.
  struct Case {
    bool pref, signedIn, real;
    bool connects;
  } cases[] = {{true, true, true, true},
               {true, false, true, false},
               {true, true, false, false},
               {false, true, true, false}};
  for (const auto& c : cases) {
    Shell sh;
    sh.prefs->setAutoConnect(c.pref);
    int starts = 0;
    ShellModel::Actions actions;
    actions.connect = [&](const ServerView&) { ++starts; };
    sh.model->setActions(actions);
    sh.snap.signedIn = c.signedIn;
    sh.snap.selected = node("de-fra-1", c.real);
    sh.model->setSnapshot(sh.snap);
    EXPECT_EQ(sh.model->_maybeAutoConnect(), c.connects);
    EXPECT_FALSE(sh.model->_maybeAutoConnect());  // never twice
    EXPECT_EQ(starts, c.connects ? 1 : 0);
  }
}

TEST(ShellModel, ResumeRefreshesAStaleCatalogueOnly) {
  const QDateTime now = QDateTime::currentDateTime();
  // A catalogue refreshed 5 minutes ago is fresh and one refreshed 11 minutes ago is stale. A
  // catalogue never loaded, with no time, is always stale.
  EXPECT_FALSE(ShellModel::catalogueIsStale(true, now.addSecs(-5 * 60), now));
  EXPECT_TRUE(ShellModel::catalogueIsStale(true, now.addSecs(-11 * 60), now));
  EXPECT_TRUE(ShellModel::catalogueIsStale(false, std::nullopt, now));
  Shell sh;
  int account = 0, catalogue = 0, update = 0;
  ShellModel::Actions actions;
  actions.refreshAccount = [&] { ++account; };
  actions.refreshCatalogue = [&] { ++catalogue; };
  actions.checkUpdate = [&] { ++update; };
  sh.model->setActions(actions);
  // Every resume checks for an update. The account refreshes only when signed in, and the
  // catalogue only when stale.
  sh.model->onResumed(true, now.addSecs(-5 * 60), now);
  EXPECT_EQ(std::make_tuple(account, catalogue, update),
            std::make_tuple(0, 0, 1));  // a guest: no account refresh
  sh.snap.signedIn = true;
  sh.model->setSnapshot(sh.snap);
  sh.model->onResumed(true, now.addSecs(-11 * 60), now);
  EXPECT_EQ(std::make_tuple(account, catalogue, update), std::make_tuple(1, 1, 2));
}

TEST(ShellModel, StatusBlockAndAccountRow) {
  Shell sh;
  EXPECT_EQ(sh.model->statusWord(), "not protected");
  EXPECT_EQ(sh.model->accountTitle(), "Sign in");
  EXPECT_EQ(sh.model->accountSubtitle(), "demo, no account");
  sh.snap.selected = node("de-fra-1");
  sh.snap.signedIn = true;
  sh.snap.email = "anna@example.com";
  sh.model->setSnapshot(sh.snap);
  // Before connecting, the status shows the selected node.
  EXPECT_EQ(sh.model->statusServer(), "de-fra-1 · vless");  // not connected, real server
  EXPECT_EQ(sh.model->accountSubtitle(), "plan free");
  sh.snap.current = node("demo-tokyo", false);
  sh.to(ConnState::connected);
  EXPECT_EQ(sh.model->statusServer(), "demo-tokyo · demo");
  EXPECT_EQ(sh.model->statusWord(), "protected");
  EXPECT_EQ(sh.model->statusColor(), "green");
  ServerView k = node("key-1");
  k.customKey = true;
  k.cityName = "Home box";
  sh.snap.current = k;
  sh.model->setSnapshot(sh.snap);
  // A custom key shows its city name and the protocol word in upper case.
  EXPECT_EQ(sh.model->statusServer(), "Home box · VLESS");
}
