#pragma once

#include "features/shell/connection_snapshot.h"

#include <QDateTime>
#include <QString>

// Everything the home screen shows, derived from a connection snapshot. The QML only lays it
// out; the texts and rules live here so they can be checked case by case.
namespace HomeViewModel {
// The screen's mode: the connection state condensed.
enum class Mode { connected, connecting, error, ready, blocked };
QString modeName(Mode m);

enum class ButtonKind { connect, retry, cancel, disconnect };

struct HomeView {
  Mode mode = Mode::ready;
  ShellLogic::Phase phase = ShellLogic::Phase::none;
  int tone = 0;          // surface tone: 0 red, 1 amber, 2 green
  bool pickMode = true;  // the chip and metric show the selected server and the chip opens Servers
  QString heroWord;      // the state word
  QString slashRole;     // colour of the hero label's slash: "errorText", "cream", "creamDim"
  QString timer;         // the session clock, only when connected
  QString statusLine;
  int statusMaxLines = 2;  // 0: no limit
  bool statusIsError = false;
  QString metricCaption;
  QString metricValue;
  QString chipCode;
  QString chipCity;
  QString chipSubtitle;
  bool hasChip = false;
  bool guestNote = false;
  ButtonKind button = ButtonKind::connect;
  int mascotMood = 0;         // 0 idle, 1 working, 2 happy, 3 error
  double brandOpacity = 0.3;  // the brand mark: full when connected, dimmed otherwise
  QString planTag;
};

struct Inputs {
  ConnectionSnapshot snapshot;
  bool desktopTunnel = true;   // the preference, used while not connected
  qint64 msSinceSnapshot = 0;  // advances the session clock between snapshots
};

HomeView derive(const Inputs& in);

// Session clock: "m:ss" style below an hour ("59:59"), "h:mm:ss" from there ("1:00:00").
QString _fmtTimer(qint64 ms);
// Local "HH:mm" and "HH:mm:ss".
QString _fmtClock(const QDateTime& t);
QString _hhmmss(const QDateTime& t);
// Byte counts: B below 1024, KB (whole), MB (one decimal), GB (two decimals); 1024-based.
QString _fmtBytes(qint64 n);
QString _phaseLabel(ShellLogic::Phase p);
// The blocked state's status line from the kill-switch hold (absent: reconnecting).
QString _blockedLine(const std::optional<KillSwitchView>& status);
// The chip's subtitle for a server and its latency.
QString _subtitle(const ServerView& server, std::optional<int> latencyMs);
// The route kind shown in the status line.
QString _routeKind(const ServerView& server, bool connected, bool tunnelActive, bool desktopTunnel);
}  // namespace HomeViewModel
