/*
 * Builds the client's object graph: the constructor makes the bridge, the account and the
 * catalogue at once and registers them, and registers factories for the rest, which the registry
 * builds on their first read and disposes in the destructor. The vpn, flow, console and nav
 * accessors only read the registry, so the first call to each builds its object. bindPlanReminders
 * feeds plan reminders from the account, read through a guarded pointer.
 */
#include "client_graph.h"

#include "core/api/update_state.h"
#include "core/fx/app_fx.h"
#include "core/net/console_log.h"
#include "core/notifications/plan_reminders.h"
#include "core/state/nav_state.h"
#include "core/storage/app_prefs.h"
#include "features/auth/auth_state.h"
#include "features/servers/servers_state.h"
#include "platform/desktop_bridge.h"

#include <QPointer>

// Members are set up in declaration order: _options comes first because every later initialiser
// reads it, and _bridge exists before ServersState receives its pointer.
ClientGraph::ClientGraph(Options options)
    : _options(std::move(options)),
      _bridge(std::make_unique<DesktopBridge>(_options.host)),
      _auth(std::make_unique<AuthState>(_options.api, _options.store)),
      _servers(std::make_unique<ServersState>(
          _options.prefs, ServersStateOptions{_options.api, _options.store, _bridge.get()})) {
  _registry.put<AuthState>(_auth.get());
  _registry.put<AppPrefs>(_options.prefs);
  // Without fx nothing is registered under AppFx, so lookups of it find no object.
  if (_options.fx) _registry.put<AppFx>(_options.fx);
  _registry.put<ServersState>(_servers.get());
  _registry.putLazy<ConnectFlow>(
      [this] { return new ConnectFlow(&_registry, _bridge.get(), _options.flowDeps); });
  _registry.putLazy<NavState>([] { return new NavState(); });
  _registry.putLazy<ConsoleLog>([this] { return new ConsoleLog(_options.clock); });
  // Either the injected factory or the desktop service is built; both get the same console sink.
  _registry.putLazy<VpnService>([this]() -> VpnService* {
    // The console is made first so that it outlives the service when the registry disposes
    // them, newest first.
    QPointer<ConsoleLog> log(console());
    // serviceSettings absent: the settings that read the kill-switch and app-routing stores on
    // each connect.
    VpnService* service =
        _options.makeVpnService
            ? _options.makeVpnService()
            : new DesktopVlessService(
                  _options.host, _options.clock,
                  _options.serviceSettings.value_or(DesktopVlessService::Settings::stored()),
                  _options.tunnelProbe);
    // The service's own lines (the core's log, the traffic check, the hold) join the console.
    service->setConsoleSink([log](const QString& text, ConsoleTone tone) {
      if (log) log->add(text, tone);
    });
    return service;
  });
  _registry.putLazy<UpdateState>([] { return new UpdateState(); });
}

// The body runs before the unique_ptr members are destroyed, so registry-made objects such as the
// service and the flow go while the account, catalogue and bridge they may point to still exist.
ClientGraph::~ClientGraph() {
  _registry.disposeOwned();
}

VpnService* ClientGraph::vpn() {
  return _registry.read<VpnService>();
}

ConnectFlow* ClientGraph::flow() {
  return _registry.read<ConnectFlow>();
}

ConsoleLog* ClientGraph::console() {
  return _registry.read<ConsoleLog>();
}

NavState* ClientGraph::nav() {
  return _registry.read<NavState>();
}

void ClientGraph::bindPlanReminders(PlanReminders* reminders) {
  // The guard lets the callback outlive the account: a destroyed account, like a guest or
  // signed-out one, yields no date to remind about.
  QPointer<AuthState> account(_auth.get());
  reminders->watch({_auth.get(), _options.prefs}, [account]() -> std::optional<QDateTime> {
    if (!account || account->status() != AuthStatus::signedIn) return std::nullopt;
    return account->planExpiresAt();
  });
}
