#pragma once

#include "core/api/api_client.h"
#include "core/state/registry.h"
#include "features/connection/desktop_vless_service.h"
#include "features/home/connect_flow.h"

#include <functional>
#include <memory>
#include <optional>

class AppFx;
class AppPrefs;
class AuthState;
class ConsoleLog;
class DesktopBridge;
class Host;
class NavState;
class PlanReminders;
class SecureStore;
class ServersState;
class ServiceClock;
class VpnService;

// The one place that builds the client's objects and ties them together: the account, the
// catalogue, the bridge to the host layer, the connection service with its console lines, the
// connect flow, the console and the navigation, all in one registry. The window's start-up,
// kelvractl and the tests build their clients here, so they all run the same graph.
//
// Registry order (what the window's screens look up):
//   1 AuthState     made here
//   2 AppPrefs      handed in
//   3 AppFx         handed in, when given
//   4 ServersState  made here
//   5 ConnectFlow   made on first lookup
//   6 NavState      made on first lookup (tab 0)
//   7 ConsoleLog    made on first lookup (with its first line)
//   8 VpnService    made on first lookup; its console lines go to the ConsoleLog
//   9 UpdateState   made on first lookup
// Objects made on lookup belong to the registry and are disposed with it, newest first.
class ClientGraph {
 public:
  struct Options {
    Host* host = nullptr;          // not owned; null: a build without a host layer
    AppPrefs* prefs = nullptr;     // not owned; required
    AppFx* fx = nullptr;           // not owned; without it nothing is played
    SecureStore* store = nullptr;  // null: the process's credential store
    ApiConfig api = ApiConfig::fromBuildSettings();
    ServiceClock* clock = nullptr;  // null: the wall clock
    // The connection service's stored settings; absent: the kill-switch and app-routing stores.
    std::optional<DesktopVlessService::Settings> serviceSettings;
    DesktopVlessService::TunnelProbe tunnelProbe;  // empty: the real traffic check
    ConnectFlowDeps flowDeps;                      // empty members: the real ones
    // Another connection service in place of the desktop one; the registry owns what it makes.
    std::function<VpnService*()> makeVpnService;
  };

  explicit ClientGraph(Options options);
  ~ClientGraph();
  ClientGraph(const ClientGraph&) = delete;
  ClientGraph& operator=(const ClientGraph&) = delete;

  Registry& registry() { return _registry; }
  Host* host() const { return _options.host; }
  DesktopBridge* bridge() const { return _bridge.get(); }
  AppPrefs* prefs() const { return _options.prefs; }
  AuthState* auth() const { return _auth.get(); }
  ServersState* servers() const { return _servers.get(); }
  // Made on first use.
  VpnService* vpn();
  ConnectFlow* flow();
  ConsoleLog* console();
  NavState* nav();

  // Plan reminders follow the account and the preferences: the plan end of a signed-in account
  // is reminded about, nobody else's; any change of either (language included) triggers a sync.
  void bindPlanReminders(PlanReminders* reminders);

  // Disposes what the registry made (the window does so before its engine goes).
  void disposeOwned() { _registry.disposeOwned(); }

 private:
  Options _options;
  std::unique_ptr<DesktopBridge> _bridge;
  std::unique_ptr<AuthState> _auth;
  std::unique_ptr<ServersState> _servers;
  Registry _registry;
};
