#pragma once

#include "features/shell/connection_narration.h"
#include "features/shell/connection_snapshot.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class AppFx;
class AppPrefs;
class ConsoleLog;
class NavState;

// The main shell's state and its run-time glue: it turns changes of the connection snapshot
// into console lines (through ConnectionNarration), sounds and haptics,
// reports catalogue refreshes, decides auto-connect and foreground refreshes, and offers the
// side navigation's status block and account row as ready texts.
class ShellModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString effectiveState READ effectiveStateName NOTIFY changed)
  Q_PROPERTY(QString effectivePhase READ effectivePhaseName NOTIFY changed)
  Q_PROPERTY(int tone READ tone NOTIFY changed)
  Q_PROPERTY(QString statusWord READ statusWord NOTIFY changed)
  Q_PROPERTY(QString statusColor READ statusColor NOTIFY changed)
  Q_PROPERTY(QString statusServer READ statusServer NOTIFY changed)
  Q_PROPERTY(bool guest READ guest NOTIFY changed)
  Q_PROPERTY(QString accountTitle READ accountTitle NOTIFY changed)
  Q_PROPERTY(QString accountSubtitle READ accountSubtitle NOTIFY changed)
 public:
  // What the shell asks of the live objects; each may be empty while its object is missing.
  struct Actions {
    std::function<void(const ServerView&)> connect;  // ConnectFlow.start
    std::function<void()> refreshAccount;            // AuthState refresh
    std::function<void()> refreshCatalogue;          // ServersState.refresh
    std::function<void()> checkUpdate;               // UpdateState.check
    std::function<void()> probeLatency;              // ServersState.probeLatency
    std::function<void()> stop;                      // ConnectFlow.stop
    std::function<void()> clearError;                // ConnectFlow.clearError
    std::function<void()> quit;                      // disconnect, then end the application
  };

  ShellModel(ConsoleLog* console, AppFx* fx, AppPrefs* prefs, QObject* parent = nullptr);
  ~ShellModel() override;

  void setActions(Actions actions) { _actions = std::move(actions); }

  const ConnectionSnapshot& snapshot() const { return _snapshot; }
  // Takes a new snapshot and runs the change handling (_onVpnChanged, _onAuthChanged).
  void setSnapshot(const ConnectionSnapshot& snapshot);

  // The home screen's main button: clear the flow's error and start the selected server /
  // stop whatever runs. Nothing happens while the connection objects are not wired in.
  Q_INVOKABLE void connectSelected();
  Q_INVOKABLE void stop();
  // The tray's Quit: the connection is ended first, then the application.
  Q_INVOKABLE void quit();

  // Effective values: connecting with phase key while the connect flow fetches a link.
  static ShellLogic::ConnState effectiveState(const ConnectionSnapshot& s);
  static ShellLogic::Phase effectivePhase(const ConnectionSnapshot& s);
  ShellLogic::ConnState effectiveState() const { return effectiveState(_snapshot); }
  QString effectiveStateName() const { return ShellLogic::stateName(effectiveState()); }
  QString effectivePhaseName() const { return ShellLogic::phaseName(effectivePhase(_snapshot)); }
  // Surface tone: 0 red, 1 amber, 2 green.
  int tone() const;

  // Keepalive byte counts: above 1048575 bytes "{MiB, one decimal}M", else "{KiB, whole}K".
  static QString _kb(qint64 bytes) { return ConnectionNarration::kb(bytes); }

  // The catalogue's last successful refresh; a new time adds the servers line once.
  void _onServersChanged(const std::optional<QDateTime>& lastRefresh, int nodes, int demos);
  // True (once) when auto-connect should start the selected server.
  bool _maybeAutoConnect();
  // The application came back to the foreground.
  void onResumed(bool catalogueEverLoaded, const std::optional<QDateTime>& lastRefresh,
                 const QDateTime& now = QDateTime::currentDateTime());
  static bool catalogueIsStale(bool everLoaded, const std::optional<QDateTime>& lastRefresh,
                               const QDateTime& now);

  QString statusWord() const;
  QString statusColor() const;  // "red", "green", "orange"
  QString statusServer() const;
  bool guest() const { return !_snapshot.signedIn; }
  QString accountTitle() const;
  QString accountSubtitle() const;

  // The shown server: the service's current one, else the selected one.
  const ServerView* shownServer() const;

  static constexpr int keepaliveMs = ConnectionNarration::keepaliveMs;
  // The keepalive period (tests shorten it).
  void setKeepaliveInterval(int ms) { _narration.setKeepaliveInterval(ms); }
  bool keepaliveRunning() const { return _narration.keepaliveRunning(); }

 signals:
  void changed();
  // Protection came on: the edge glow plays its burst.
  void protectionOn();

 private:
  void _onVpnChanged();

  ConsoleLog* _console;
  AppFx* _fx;
  AppPrefs* _prefs;
  Actions _actions;
  ConnectionSnapshot _snapshot;
  ConnectionNarration _narration;
  bool _wasSignedIn = false;
  std::optional<QDateTime> _reportedRefresh;
  bool _autoConnectTried = false;
};
