#pragma once

#include "features/shell/connection_snapshot.h"

#include <QObject>
#include <QTimer>

#include <optional>

class ConsoleLog;

// The console's story of a connection: from one snapshot to the next it writes what changed —
// the state ("connecting to …", "protection on · …", the error, the drop and the hold's
// attempts), the phases while connecting, and a keepalive line with the traffic every 20 s
// while protected. The window's shell and kelvractl connect tell it through the same object,
// so a headless run reads like the home screen's console.
class ConnectionNarration : public QObject {
  Q_OBJECT
 public:
  // A change of the effective state, for whoever plays sounds and haptics with it.
  enum class Cue {
    connecting,
    connected,
    error,         // the attempt failed, or the connection was taken down
    blocked,       // the core died while the kill switch holds traffic
    disconnected,  // protection went off after being on
    cancelled,     // an attempt was given up before it connected
    released,      // the hold ended without protection
  };

  static constexpr int keepaliveMs = 20000;

  explicit ConnectionNarration(ConsoleLog* console, QObject* parent = nullptr);
  ~ConnectionNarration() override;

  // Writes the lines for what differs from the previous snapshot and returns the cue of a
  // state change, if any.
  std::optional<Cue> update(const ConnectionSnapshot& snapshot);

  // Connecting with phase key while the connect flow fetches a link; otherwise the service's
  // own state and phase.
  static ShellLogic::ConnState effectiveState(const ConnectionSnapshot& s);
  static ShellLogic::Phase effectivePhase(const ConnectionSnapshot& s);

  // Keepalive byte counts: above 1048575 bytes "{MiB, one decimal}M", else "{KiB, whole}K".
  static QString kb(qint64 bytes);

  // The keepalive period (tests shorten it).
  void setKeepaliveInterval(int ms) { _keepaliveTimer.setInterval(ms); }
  bool keepaliveRunning() const { return _keepaliveTimer.isActive(); }

 private:
  void _keepalive();

  ConsoleLog* _console;
  ConnectionSnapshot _snapshot;
  ShellLogic::ConnState _lastState = ShellLogic::ConnState::disconnected;
  ShellLogic::Phase _lastPhase = ShellLogic::Phase::none;
  int _lastAttempt = 0;
  bool _exhaustedSaid = false;
  QTimer _keepaliveTimer;
};
