/*
 * Tests the home screen's view model. The underscore helpers that format bytes, timer, clock,
 * phase, kill-switch line and chip subtitle are called directly. derive is fed Inputs wrapping a
 * ConnectionSnapshot, and the tests check the mode, words, button, tone and status fields it
 * returns. node, demo and key build the three kinds of server that the tests put into current or
 * selected. Tests that switch language with L::init switch back to English before ending, since
 * the other expectations are English text.
 */
#include "features/home/home_view_model.h"
#include "core/l10n/l.h"

#include <gtest/gtest.h>

using namespace HomeViewModel;
using ShellLogic::ConnState;
using ShellLogic::Phase;

namespace {
// Catalogue server with every display field set; the default id is the one most subtitles and
// status lines expect.
ServerView node(const QString& id = "de-fra-1") {
  ServerView s;
  s.id = id;
  s.label = "Frankfurt 1";
  s.cityName = "Frankfurt";
  s.countryCode = "de";
  s.protocolLabel = "VLESS · Reality";
  return s;
}
ServerView demo() {
  ServerView s = node("demo-tokyo");
  s.real = false;
  s.cityName = "Tokyo";
  return s;
}
// Custom-key server: its host and port stand in for the id in the chip subtitle, and its city name
// stands in for the id in the status line.
ServerView key() {
  ServerView s = node("key-1");
  s.customKey = true;
  s.cityName = "Home box";
  s.customHost = "203.0.113.5:443";
  s.protocolLabel = "Trojan";
  return s;
}
// Sets only the snapshot and tunnel flag; the other Inputs members keep their defaults.
HomeView view(const ConnectionSnapshot& s, bool desktopTunnel = true) {
  Inputs in;
  in.snapshot = s;
  in.desktopTunnel = desktopTunnel;
  return derive(in);
}
}  // namespace

TEST(HomeFormat, Bytes) {
  L::init(QStringLiteral("en"));
  // Units change at 1024, 1048576 and 1073741824; KB shows whole numbers, MB one decimal, GB two.
  // 1048575 shows as 1024 KB, not 1.0 MB, and 1073741823 as 1024.0 MB, so the unit is picked from
  // the exact count before rounding.
  const std::pair<qint64, QString> cases[] = {
      {0, "0 B"},          {1023, "1023 B"},          {1024, "1 KB"},          {1048575, "1024 KB"},
      {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(_fmtBytes(n), text) << n;
  L::init(QStringLiteral("ru"));
  EXPECT_EQ(_fmtBytes(1048576), QStringLiteral("1.0 МБ"));
  L::init(QStringLiteral("en"));
}

TEST(HomeFormat, Timer) {
  // Minutes and seconds always take two digits. Hours appear only from one hour up, unpadded and
  // not wrapped past 24. The 999 ms in the third case is dropped rather than rounded up to an
  // hour.
  EXPECT_EQ(_fmtTimer(0), "00:00");
  EXPECT_EQ(_fmtTimer(59 * 1000), "00:59");
  EXPECT_EQ(_fmtTimer((59 * 60 + 59) * 1000 + 999), "59:59");
  EXPECT_EQ(_fmtTimer(3600 * 1000), "1:00:00");
  EXPECT_EQ(_fmtTimer((26 * 3600 + 5 * 60 + 7) * 1000), "26:05:07");
}

TEST(HomeFormat, ClockAndPhases) {
  const QDateTime t(QDate(2024, 5, 1), QTime(7, 5, 9));
  EXPECT_EQ(_fmtClock(t), "07:05");
  EXPECT_EQ(_hhmmss(t), "07:05:09");
  EXPECT_EQ(_phaseLabel(Phase::none), "—");
  EXPECT_EQ(_phaseLabel(Phase::handshake), "latch");
}

TEST(HomeFormat, BlockedLine) {
  L::init(QStringLiteral("en"));
  // Both a missing kill-switch view and attempt 0 give the generic reconnecting text. A positive
  // attempt shows attempt of max, and the true flag replaces that with the hint to disconnect.
  EXPECT_EQ(_blockedLine(std::nullopt), "traffic blocked · reconnecting");
  EXPECT_EQ(_blockedLine(KillSwitchView{0, 6, false}), "traffic blocked · reconnecting");
  EXPECT_EQ(_blockedLine(KillSwitchView{2, 6, false}), "traffic blocked · attempt 2 of 6");
  EXPECT_EQ(_blockedLine(KillSwitchView{4, 6, true}),
            "traffic blocked · tap Disconnect to get internet back");
  L::init(QStringLiteral("ru"));
  EXPECT_EQ(_blockedLine(KillSwitchView{2, 6, false}),
            QStringLiteral("трафик заблокирован · попытка 2 из 6"));
  L::init(QStringLiteral("en"));
}

TEST(HomeFormat, ChipSubtitle) {
  EXPECT_EQ(_subtitle(key(), 30), "203.0.113.5:443 · Trojan");
  EXPECT_EQ(_subtitle(demo(), std::nullopt), "demo-tokyo · demo");
  EXPECT_EQ(_subtitle(node(), std::nullopt), "de-fra-1 · vless");
  EXPECT_EQ(_subtitle(node(), 42), "de-fra-1 · 42 ms");
}

// flowBusy alone, with state still disconnected, must read as connecting; TUNNEL in the status
// line comes from the desktopTunnel default of view.
TEST(HomeView, PreparingConnectFlowReadsAsConnectingWithStageKey) {
  ConnectionSnapshot s;
  s.flowBusy = true;
  s.selected = node();
  const HomeView v = view(s);
  EXPECT_EQ(v.mode, Mode::connecting);
  EXPECT_EQ(v.heroWord, "Connecting");
  EXPECT_EQ(v.metricCaption, "stage");
  EXPECT_EQ(v.metricValue, "key");
  EXPECT_EQ(v.button, ButtonKind::cancel);
  EXPECT_EQ(v.tone, 1);
  EXPECT_EQ(v.statusLine, "Frankfurt 1 · VLESS · Reality · TUNNEL");
}

TEST(HomeView, ModesWordsButtonsAndTones) {
  struct Case {
    ConnState state;
    Mode mode;
    const char* word;
    ButtonKind button;
    int tone;
    bool pick;
  } cases[] = {
      {ConnState::disconnected, Mode::ready, "Not protected", ButtonKind::connect, 0, true},
      {ConnState::connecting, Mode::connecting, "Connecting", ButtonKind::cancel, 1, false},
      {ConnState::connected, Mode::connected, "Protected", ButtonKind::disconnect, 2, false},
      {ConnState::error, Mode::error, "Failed", ButtonKind::retry, 0, true},
      {ConnState::blocked, Mode::blocked, "Dropped", ButtonKind::disconnect, 0, false},
  };
  for (const auto& c : cases) {
    ConnectionSnapshot s;
    s.state = c.state;
    const HomeView v = view(s);
    EXPECT_EQ(v.mode, c.mode);
    EXPECT_EQ(v.heroWord, c.word);
    EXPECT_EQ(v.button, c.button);
    EXPECT_EQ(v.tone, c.tone);
    EXPECT_EQ(v.pickMode, c.pick);
  }
}

TEST(HomeView, ConnectedStatusLineMetricAndClock) {
  ConnectionSnapshot s;
  s.state = ConnState::connected;
  s.current = node();
  s.connectedAt = QDateTime(QDate(2024, 5, 1), QTime(10, 15));
  s.exitInfo = "185.1.2.3 Frankfurt";
  s.tunnelActive = false;
  // elapsedMs alone is 59:58; the expected 59:59 matches it plus the 1500 in the third Inputs
  // member, 3599500 ms. Up 1024 and down 1047552 add to exactly 1048576 bytes, shown as 1.0 MB,
  // and tunnelActive false shows PROXY.
  s.elapsedMs = 59 * 60 * 1000 + 58 * 1000;
  s.bytesUp = 1024;
  s.bytesDown = 1048576 - 1024;
  Inputs in{s, true, 1500};
  const HomeView v = derive(in);
  EXPECT_EQ(v.statusLine, "since 10:15 · de-fra-1 · VLESS · Reality · PROXY · exit 185.1.2.3 Frankfurt");
  EXPECT_EQ(v.statusMaxLines, 1);
  EXPECT_EQ(v.timer, "59:59");
  EXPECT_EQ(v.metricValue, "1.0 MB");
  // A custom key shows its city name instead of an id; a demo says DEMO.
  s.current = key();
  s.connectedAt = QDateTime();
  s.exitInfo.clear();
  EXPECT_EQ(view(s).statusLine, "Home box · Trojan · PROXY");
  s.current = demo();
  EXPECT_EQ(view(s).statusLine, "demo-tokyo · DEMO");
}

TEST(HomeView, ErrorTextFallsBackAndReadyNamesTheSelectedServer) {
  ConnectionSnapshot s;
  s.state = ConnState::error;
  // With no error text the line falls back to unknown error; serviceError is preferred over
  // flowError once both are set.
  EXPECT_EQ(view(s).statusLine, "unknown error");
  s.flowError = "No connection";
  EXPECT_EQ(view(s).statusLine, "No connection");
  s.serviceError = "core exited";
  EXPECT_EQ(view(s).statusLine, "core exited");
  EXPECT_TRUE(view(s).statusIsError);

  ConnectionSnapshot r;
  r.selected = key();
  EXPECT_EQ(view(r).statusLine, "your ISP can see your traffic · Home box");
  EXPECT_EQ(view(r).metricValue, "own key");
  r.selected = demo();
  EXPECT_EQ(view(r).metricValue, "demo");
  r.selected = node();
  EXPECT_EQ(view(r).metricValue, "Kelvra network");
}

TEST(HomeView, PickModeShowsTheSelectedServerEvenWhenTheServiceHoldsAnother) {
  ConnectionSnapshot s;
  s.state = ConnState::error;
  s.current = node("nl-ams-1");
  s.selected = node("de-fra-1");
  // In the error state the chip follows selected; once connected it follows current.
  EXPECT_EQ(view(s).chipSubtitle, "de-fra-1 · vless");
  s.state = ConnState::connected;
  EXPECT_EQ(view(s).chipSubtitle, "nl-ams-1 · vless");
}

// The note is expected only for a signed-out user who is disconnected with a real catalogue node
// selected; the demo, custom key, error and connecting rows all expect none.
TEST(HomeView, GuestNoteOnlyForAGuestWithACatalogueNodeWhileReady) {
  struct Case {
    bool signedIn;
    std::optional<ServerView> selected;
    ConnState state;
    bool note;
  } cases[] = {
      {false, node(), ConnState::disconnected, true}, {false, demo(), ConnState::disconnected, false},
      {false, key(), ConnState::disconnected, false}, {true, node(), ConnState::disconnected, false},
      {false, node(), ConnState::error, false},       {false, node(), ConnState::connecting, false},
  };
  for (const auto& c : cases) {
    ConnectionSnapshot s;
    s.signedIn = c.signedIn;
    s.selected = c.selected;
    s.state = c.state;
    EXPECT_EQ(view(s).guestNote, c.note);
  }
}
