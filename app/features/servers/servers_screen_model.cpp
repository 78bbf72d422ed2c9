/*
 * Keeps the servers screen's row model in step with the catalogue state and the connection
 * service. A notification from either, a change of search text, or a return to the active state
 * runs _rebuild. _rebuild gathers the inputs, skips the row update when they match the last ones
 * shown, and otherwise hands the parts to the list model, which builds the own keys' rows lazily.
 * While the screen is inactive, a rebuild only marks the rows stale. The actions forward to the
 * catalogue state: selecting, refreshing, and starting latency probes as detached coroutines that
 * reach the state through QPointer.
 */
#include "servers_screen_model.h"

#include "core/fx/app_fx.h"
#include "core/l10n/l.h"
#include "core/vpn/vpn_service.h"
#include "features/auth/auth_state.h"
#include "features/servers/servers_state.h"

ServersScreenModel::ServersScreenModel(Deps deps, QObject* parent)
    : QObject(parent),
      _deps(deps),
      _servers(deps.servers),
      _vpn(deps.vpn),
      _rows(new ServerListModel(ServerListModel::Flavor::servers, this)) {
  // Each listener runs _rebuild on every notification; the ids are kept so the destructor can
  // remove the listeners.
  if (_servers) _serversListener = _servers->addListener([this] { _rebuild(); });
  if (_vpn) _vpnListener = _vpn->addListener([this] { _rebuild(); });
  // Fills the rows once at construction, so the view has content before any notification arrives.
  _rebuild();
}

ServersScreenModel::~ServersScreenModel() {
  // The QPointer members are null if a service was destroyed first, in which case no removal is
  // attempted on it.
  if (_servers) _servers->removeListener(_serversListener);
  if (_vpn) _vpn->removeListener(_vpnListener);
}

void ServersScreenModel::setSearch(const QString& text) {
  // Setting the same text does nothing, so the view writing the bound property back does not
  // trigger a rebuild.
  if (text == _search) return;
  _search = text;
  emit searchChanged();
  _rebuild();
}

bool ServersScreenModel::refreshing() const {
  return _servers && _servers->loading();
}

bool ServersScreenModel::stale() const {
  return _servers && _servers->error().has_value();
}

void ServersScreenModel::setActive(bool active) {
  if (active == _active) return;
  _active = active;
  emit activeChanged();
  // Becoming active rebuilds only if a notification arrived while the screen was hidden.
  if (_active && _stale) _rebuild();
}

void ServersScreenModel::_rebuild() {
  if (!_servers) return;
  if (!_active) {
    _stale = true;
    return;
  }
  _stale = false;
  ServerRows::ServersInputs in;
  in.custom = _servers->customServers();
  in.catalog = _servers->servers();
  in.demo = ServersState::demoServers();
  in.selectedId = _servers->selected().id;
  // An online id is set only while connected, so a server that is chosen but not connected shows
  // no online tag.
  if (_vpn && _vpn->state() == VpnConnectionState::connected) {
    if (const auto current = _vpn->currentServer()) in.onlineId = current->id;
  }
  in.latencies = _servers->latencies();
  in.stale = _servers->error().has_value();
  in.query = _search;
  // The subtitle is recomputed on every rebuild, even when the rows are kept.
  _subtitle =
      ServerRows::serversSubtitle(static_cast<int>(in.catalog.size()), static_cast<int>(in.demo.size()));
  const int lang = static_cast<int>(L::lang);
  // isSharedWith is true when two lists share Qt's implicitly shared data, so an unchanged list
  // handed out again is detected without comparing thousands of entries. Lists that are equal but
  // built separately only cause a rebuild. The demo list is left out of the check because it
  // changes only with the language, which is compared.
  const bool same =
      _shownInputs && _shownInputs->lang == lang && in.custom.isSharedWith(_shownInputs->inputs.custom) &&
      in.catalog.isSharedWith(_shownInputs->inputs.catalog) &&
      in.latencies.isSharedWith(_shownInputs->inputs.latencies) &&
      in.selectedId == _shownInputs->inputs.selectedId && in.onlineId == _shownInputs->inputs.onlineId &&
      in.stale == _shownInputs->inputs.stale && in.query == _shownInputs->inputs.query;
  if (!same) {
    // The own keys' rows are made as they are shown: thousands of them cost nothing here.
    ServerRows::ServersParts parts = ServerRows::serversParts(in);
    ServerRows::KeysInputs keys;
    keys.keys = std::move(parts.keys);
    keys.selectedId = in.selectedId;
    keys.onlineId = in.onlineId;
    // Only a language change since the last shown inputs makes the model refresh the texts of
    // every key row. Probe results are not used on this screen, so probesChanged stays false.
    const bool relabel = _shownInputs && _shownInputs->lang != lang;
    _rows->setRows(std::move(parts.before), std::move(keys), std::move(parts.after), false, relabel);
    _shownInputs = Shown{std::move(in), lang};
  }
  // changed is emitted even when the rows were kept, because refreshing and stale may have
  // changed.
  emit changed();
}

void ServersScreenModel::pick(const QString& serverId) {
  if (!_servers) return;
  const auto entry = _servers->byId(serverId);
  // An unknown id does nothing and gives no feedback.
  if (!entry) return;
  if (_deps.fx) _deps.fx->select();
  _servers->select(*entry);
}

void ServersScreenModel::refresh() {
  refreshAndProbe();
}

QCoro::Task<void> ServersScreenModel::refreshAndProbe() {
  // The QPointer copy lets the coroutine notice if the state is destroyed during the awaits. A
  // refresh already in progress makes this call do nothing.
  QPointer<ServersState> servers = _servers;
  if (!servers || servers->loading()) co_return;
  co_await servers->refresh();
  if (!servers) co_return;
  try {
    // force=true re-measures every catalogue server, not only the unmeasured ones.
    co_await servers->probeLatency(_deps.auth, _vpn, true);
  } catch (const std::exception&) {
    // Per-server failures are the probe's own debug lines; nothing to show here.
  }
}

void ServersScreenModel::pullRefresh() {
  if (_servers) _servers->refresh();
}

void ServersScreenModel::shown() {
  // Runs only once per model; later calls, and calls with no state, do nothing.
  if (_shown || !_servers) return;
  _shown = true;
  // The coroutine takes its inputs as parameters instead of capturing this, so its frame keeps its
  // own copies after the call returns. Without force, probeLatency measures only servers that have
  // no latency yet.
  [](QPointer<ServersState> servers, AuthState* auth, VpnService* vpn) -> QCoro::Task<void> {
    try {
      if (servers) co_await servers->probeLatency(auth, vpn);
    } catch (const std::exception&) {
    }
  }(_servers, _deps.auth, _vpn);
}
