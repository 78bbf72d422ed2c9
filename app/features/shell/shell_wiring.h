#pragma once

#include "features/shell/connection_snapshot.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AuthState;
class ConnectFlow;
class ConsoleLog;
class NavState;
class ServersState;
class ShellModel;
class UiContext;
class UpdateState;
class VpnService;
struct VpnServerInfo;

// The live objects the main shell ties together. Any of them may be missing (the shell then
// shows what it has and its actions for the missing object do nothing).
struct ShellObjects {
  VpnService* vpn = nullptr;
  ConnectFlow* flow = nullptr;
  ServersState* servers = nullptr;
  AuthState* auth = nullptr;
  ConsoleLog* console = nullptr;
  NavState* nav = nullptr;
  UpdateState* update = nullptr;
};

// The run-time glue between the connection objects and the main shell: on every notification
// of the connection service, the connect flow, the catalogue and the account it hands the
// shell a fresh ConnectionSnapshot (the shell turns the differences into console lines and
// sounds); it gives the shell its actions (connect, stop, clear the error, refreshes, the
// latency probe, the update check); and it carries out what the debug hooks, the tray and the
// application's lifecycle ask for. The service's own console lines are wired where the
// client's objects are built.
// Flows are started with a screen context made by the given factory (the window's).
class ShellWiring : public QObject {
  Q_OBJECT
 public:
  using ContextFactory = std::function<std::shared_ptr<UiContext>()>;

  ShellWiring(ShellModel* shell, ShellObjects objects, ContextFactory context, QObject* parent = nullptr);
  ~ShellWiring() override;

  // What the objects show at this moment, as the screens see it.
  static ConnectionSnapshot snapshotOf(const VpnService* vpn, const ConnectFlow* flow,
                                       const ServersState* servers, const AuthState* auth);
  static ServerView viewOf(const VpnServerInfo& server);

  // Reads the objects and hands the shell the new snapshot (runs on each notification).
  void refresh();
  // While frozen the shell keeps the snapshot it was given from elsewhere (the debugging
  // driver's scripted snapshots); unfreezing hands it the live one again.
  void setFrozen(bool frozen);
  bool frozen() const { return _frozen; }

  // Once, after the window's first frame: auto-connect when it applies, then the update check.
  void afterFirstFrame();
  // The application came back to the foreground.
  void resumed();

  // Starts the connect flow for the server / stops whatever runs.
  void start(const VpnServerInfo& server);
  void stop();
  // Ends any connection and completes when the service is disconnected, or after timeoutMs at
  // most (quitting must not hang on a helper that does not answer).
  QCoro::Task<void> disconnectForQuit(int timeoutMs = 5000);

  // Debug hooks. demo: "disconnect" stops, "real" starts the selected server again, any other
  // word selects the first demo entry and starts it.
  void demo(const QString& word);
  // Imports share links; "added {count}; " followed by the import's messages joined by "; ".
  QCoro::Task<QString> importKeys(QString text);
  // The helper check of the connect flow, as the settings screen runs it.
  void ensureHelper();

 private:
  void _onServersChanged();
  QCoro::Task<void> _quit();

  // The objects, watched: the registry disposes of the ones it made before the shell goes.
  struct Watched {
    QPointer<VpnService> vpn;
    QPointer<ConnectFlow> flow;
    QPointer<ServersState> servers;
    QPointer<AuthState> auth;
    QPointer<ConsoleLog> console;
    QPointer<NavState> nav;
    QPointer<UpdateState> update;
  };

  QPointer<ShellModel> _shell;
  Watched _objects;
  ContextFactory _context;
  bool _frozen = false;
};
