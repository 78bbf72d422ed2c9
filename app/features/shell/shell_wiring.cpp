/*
 * Connects the live objects to the ShellModel. The constructor fills the model's Actions with
 * lambdas over watched pointers and subscribes to each object's changed notification. Each
 * notification rebuilds a whole ConnectionSnapshot through snapshotOf and passes it to the model,
 * unless the wiring is frozen. The catalogue's notification also reports its refresh. The same
 * object runs the first-frame and resume steps, the quit sequence that waits for the service to
 * disconnect within a deadline, and the debug hooks. The objects are held as QPointers, so every
 * action checks them again when it is called.
 */
#include "shell_wiring.h"

#include "core/api/update_state.h"
#include "core/async/signal_wait.h"
#include "core/net/console_log.h"
#include "core/state/nav_state.h"
#include "core/vpn/vpn_service.h"
#include "features/auth/auth_state.h"
#include "features/home/connect_flow.h"
#include "features/servers/servers_state.h"
#include "features/shell/shell_model.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>

using ShellLogic::ConnState;
using ShellLogic::Phase;

namespace {
// The four listed service states map one to one; disconnected, and any value outside those listed,
// become disconnected.
ConnState stateOf(VpnConnectionState s) {
  switch (s) {
    case VpnConnectionState::connecting:
      return ConnState::connecting;
    case VpnConnectionState::connected:
      return ConnState::connected;
    case VpnConnectionState::error:
      return ConnState::error;
    case VpnConnectionState::blocked:
      return ConnState::blocked;
    case VpnConnectionState::disconnected:
      break;
  }
  return ConnState::disconnected;
}

Phase phaseOf(ConnectPhase p) {
  switch (p) {
    case ConnectPhase::key:
      return Phase::key;
    case ConnectPhase::permission:
      return Phase::permission;
    case ConnectPhase::core:
      return Phase::core;
    case ConnectPhase::handshake:
      return Phase::handshake;
    case ConnectPhase::none:
      break;
  }
  return Phase::none;
}

// With no catalogue the built-in demo list is searched. A demo is the first entry that is neither
// real nor a custom key. If there is none, the first built-in demo is used, and an empty built-in
// list gives nullopt.
std::optional<VpnServerInfo> firstDemo(const ServersState* servers) {
  const QList<VpnServerInfo> all = servers ? servers->all() : ServersState::demoServers();
  for (const VpnServerInfo& s : all)
    if (!s.real && !s.isCustom()) return s;
  const QList<VpnServerInfo> demos = ServersState::demoServers();
  if (!demos.isEmpty()) return demos.first();
  return std::nullopt;
}
}  // namespace

// The raw pointers are copied into QPointers in Watched's field order.
ShellWiring::ShellWiring(ShellModel* shell, ShellObjects objects, ContextFactory context, QObject* parent)
    : QObject(parent),
      _shell(shell),
      _objects{objects.vpn,     objects.flow, objects.servers, objects.auth,
               objects.console, objects.nav,  objects.update},
      _context(std::move(context)) {
  ShellModel::Actions actions;
  // The model hands over only a view, so the server is looked up again by id; an id the catalogue
  // no longer knows starts nothing.
  actions.connect = [this](const ServerView& view) {
    if (!_objects.servers) return;
    if (const auto server = _objects.servers->byId(view.id)) start(*server);
  };
  actions.stop = [this] { stop(); };
  actions.clearError = [this] {
    if (_objects.flow) _objects.flow->clearError();
  };
  actions.refreshAccount = [this] {
    if (_objects.auth) _objects.auth->fetchAccountInfo();
  };
  actions.refreshCatalogue = [this] {
    if (_objects.servers) _objects.servers->refresh();
  };
  actions.checkUpdate = [this] {
    if (_objects.update) _objects.update->check();
  };
  actions.probeLatency = [this] {
    if (_objects.servers && _objects.auth && _objects.vpn)
      _objects.servers->probeLatency(_objects.auth, _objects.vpn);
  };
  actions.quit = [this] { _quit(); };
  if (_shell) _shell->setActions(std::move(actions));

  // Every notification of the four objects gives the shell a new snapshot.
  for (QObject* source : {static_cast<QObject*>(objects.vpn), static_cast<QObject*>(objects.flow),
                          static_cast<QObject*>(objects.auth)}) {
    // Entries that are null or are not an Observable are skipped, because qobject_cast then yields
    // null.
    if (auto* observable = qobject_cast<Observable*>(source))
      QObject::connect(observable, &Observable::changed, this, &ShellWiring::refresh);
  }
  if (objects.servers) {
    // The catalogue gets its own handler, so a change refreshes the snapshot first and then
    // reports the refresh time and counts.
    QObject::connect(objects.servers, &Observable::changed, this, [this] {
      refresh();
      _onServersChanged();
    });
  }
  // A first snapshot and servers report are pushed at construction, so the shell does not wait for
  // the first notification.
  refresh();
  _onServersChanged();
}

ShellWiring::~ShellWiring() = default;

ServerView ShellWiring::viewOf(const VpnServerInfo& server) {
  ServerView v;
  v.id = server.id;
  v.label = server.label();
  v.cityName = server.cityName();
  v.countryCode = server.countryCode;
  v.protocolLabel = server.protocolLabel();
  v.customHost = server.customHost();
  v.real = server.real;
  v.customKey = server.isCustom();
  return v;
}

ConnectionSnapshot ShellWiring::snapshotOf(const VpnService* vpn, const ConnectFlow* flow,
                                           const ServersState* servers, const AuthState* auth) {
  ConnectionSnapshot s;
  if (vpn) {
    s.state = stateOf(vpn->state());
    s.phase = phaseOf(vpn->phase());
    // Missing optional values become empty strings or an invalid QDateTime, matching the
    // snapshot's "absent" conventions.
    s.serviceError = vpn->errorMessage().value_or(QString());
    if (const auto current = vpn->currentServer()) s.current = viewOf(*current);
    // The kill-switch view is filled only while the service reports a hold.
    if (const auto hold = vpn->killSwitch())
      s.killSwitch = KillSwitchView{hold->attempt, hold->maxAttempts, hold->exhausted};
    const VpnSessionStats stats = vpn->stats();
    s.elapsedMs = stats.elapsed.count();
    s.bytesUp = stats.bytesUp;
    s.bytesDown = stats.bytesDown;
    s.connectedAt = vpn->connectedAt().value_or(QDateTime());
    s.realTunnel = vpn->isRealTunnel();
    s.exitInfo = vpn->exitInfo().value_or(QString());
    s.tunnelActive = vpn->tunnelActive();
  }
  if (flow) {
    s.flowBusy = flow->busy();
    s.flowError = flow->errorText();
  }
  if (servers) {
    // With a catalogue the snapshot always carries a selection; its latency is whatever the
    // catalogue holds for that id.
    const VpnServerInfo selected = servers->selected();
    s.selected = viewOf(selected);
    s.latencyMs = servers->latencyOf(selected.id);
  }
  if (auth) {
    s.signedIn = auth->isSignedIn();
    s.email = auth->emailOrEmpty();
    s.plan = auth->planOrEmpty();
  }
  return s;
}

// Setting the same value again does nothing. Unfreezing pushes a live snapshot at once, replacing
// any scripted one.
void ShellWiring::setFrozen(bool frozen) {
  if (_frozen == frozen) return;
  _frozen = frozen;
  if (!_frozen) refresh();
}

void ShellWiring::refresh() {
  if (_shell && !_frozen)
    _shell->setSnapshot(snapshotOf(_objects.vpn, _objects.flow, _objects.servers, _objects.auth));
}

void ShellWiring::_onServersChanged() {
  if (!_shell || !_objects.servers) return;
  int nodes = 0;
  // Nodes counts only real catalogue entries that are not custom keys. The demo count is the size
  // of the built-in list, not the number of demo entries in the catalogue.
  for (const VpnServerInfo& s : _objects.servers->servers())
    if (s.real && !s.isCustom()) ++nodes;
  _shell->_onServersChanged(_objects.servers->lastRefreshAt(), nodes,
                            int(ServersState::demoServers().size()));
}

// Auto-connect comes before the update check; the model's own guard limits auto-connect to a
// single try however often this runs.
void ShellWiring::afterFirstFrame() {
  if (_shell) _shell->_maybeAutoConnect();
  if (_objects.update) _objects.update->check();
}

void ShellWiring::resumed() {
  if (!_shell || !_objects.servers) return;
  // The model's default time argument supplies the current time for the staleness check.
  _shell->onResumed(_objects.servers->fetched(), _objects.servers->lastRefreshAt());
}

void ShellWiring::start(const VpnServerInfo& server) {
  if (!_objects.flow || !_context) return;
  _objects.flow->start(_context(), server);
}

// Stop runs even without a context factory and then passes a null context, whereas start needs
// one.
void ShellWiring::stop() {
  if (!_objects.flow) return;
  _objects.flow->stop(_context ? _context() : nullptr);
}

// Returns at once with no service or a disconnected one. Otherwise it stops the flow and waits for
// service notifications one at a time, each wait bounded by the remaining time and never below 1
// ms. The loop ends on disconnected, on the deadline, or when this object or the service is
// destroyed. The QPointers are taken before the first suspension because either object may be gone
// on resume.
QCoro::Task<void> ShellWiring::disconnectForQuit(int timeoutMs) {
  QPointer<ShellWiring> self(this);
  QPointer<VpnService> vpn = _objects.vpn;
  if (!vpn || vpn->state() == VpnConnectionState::disconnected) co_return;
  stop();
  const QDeadlineTimer deadline(timeoutMs);
  while (self && vpn && vpn->state() != VpnConnectionState::disconnected && !deadline.hasExpired()) {
    co_await kelvra::nextSignal(static_cast<Observable*>(vpn.data()), &Observable::changed,
                                int(std::max<qint64>(1, deadline.remainingTime())));
  }
}

// The application quits once the wait ends, whether the service disconnected or the deadline
// passed.
QCoro::Task<void> ShellWiring::_quit() {
  co_await disconnectForQuit();
  QCoreApplication::quit();
}

// Every hook unfreezes first, so the live snapshot replaces a scripted one before anything is
// started.
void ShellWiring::demo(const QString& word) {
  setFrozen(false);
  if (word == QLatin1String("disconnect")) {
    stop();
    return;
  }
  if (!_objects.servers) return;
  // "real" selects the current selection again and starts it.
  if (word == QLatin1String("real")) {
    const VpnServerInfo selected = _objects.servers->selected();
    _objects.servers->select(selected);
    start(selected);
    return;
  }
  if (const auto server = firstDemo(_objects.servers)) {
    _objects.servers->select(*server);
    start(*server);
  }
}

// Without a catalogue the reply reports zero added. Example: 2 added with messages "a" and "b"
// gives "added 2; a; b"; with no messages it gives "added 2; ".
QCoro::Task<QString> ShellWiring::importKeys(QString text) {
  if (!_objects.servers) co_return QStringLiteral("added 0; no catalogue");
  const ImportResult result = co_await _objects.servers->importKeys(std::move(text));
  co_return QStringLiteral("added %1; ").arg(result.added) + result.errors.join(QStringLiteral("; "));
}

// The check runs only when both the flow and a context factory are present; otherwise nothing
// happens.
void ShellWiring::ensureHelper() {
  if (_objects.flow && _context) _objects.flow->ensureHelper(_context());
}
