#include "servers_state.h"

#include "core/api/api_conventions.h"
#include "core/api/api_errors.h"
#include "core/api/vpn_link_service.h"
#include "core/async/off_thread.h"
#include "core/l10n/l.h"
#include "core/storage/app_prefs.h"
#include "core/vpn/key_parser.h"
#include "core/vpn/vpn_service.h"
#include "features/auth/auth_state.h"
#include "features/servers/servers_service.h"
#include "features/servers/subscription_download.h"
#include "platform/desktop_bridge.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QRegularExpression>

#include <memory>

namespace {
// Bulk work moves off the event loop from these sizes on; below them a thread costs more than
// the work and the loop is not held for anything like a frame.
constexpr int kOffThreadKeys = 300;   // keys to rebuild
constexpr int kOffThreadParses = 48;  // links not parsed yet
constexpr int kOffThreadTextBytes = 64 * 1024;
// At most this many custom-key probes are in flight at a time: a list of thousands of keys
// would otherwise open thousands of sockets at once and run out of descriptors, which would
// show working keys as unreachable.
constexpr int kProbeWindow = 64;
constexpr int kProbeTimeoutMs = 5000;

VpnServerInfo demo(const char* id, const char* countryRu, const char* countryEn, const char* code,
                   const char* cityRu, const char* cityEn, ServerTier tier, int pingMs) {
  VpnServerInfo s;
  s.id = QString::fromLatin1(id);
  s.country = L::t(countryRu, countryEn);
  s.countryCode = QString::fromLatin1(code);
  s.city = L::t(cityRu, cityEn);
  s.tier = tier;
  s.real = false;
  s.pingMs = pingMs;
  return s;
}

// Small bodies are read on the loop, large ones (a subscription of thousands of links) off it,
// from the UTF-8 decoding on.
QCoro::Task<QStringList> extractLinksAsync(QByteArray body) {
  if (body.size() < kOffThreadTextBytes) co_return KeyParser::extractLinks(QString::fromUtf8(body));
  // Jobs are made in statements of their own: GCC 12 mishandles closures that are temporaries
  // of a co_await expression.
  auto job = kelvra::runOffThread([body] { return KeyParser::extractLinks(QString::fromUtf8(body)); });
  QStringList links = co_await std::move(job);
  co_return links;
}
}  // namespace

namespace {
struct TextScan {
  QStringList addresses;  // tokens that are subscription addresses, in order
  QStringList links;      // share links found in the text itself
};

TextScan scanText(const QString& text) {
  const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
  TextScan scan;
  for (const QString& token : text.split(whiteSpace, Qt::SkipEmptyParts)) {
    if (token.startsWith(QLatin1String("http://")) || token.startsWith(QLatin1String("https://")))
      scan.addresses << token;
  }
  scan.links = KeyParser::extractLinks(text);
  return scan;
}
}  // namespace

ServersState::ServersState(AppPrefs* prefs, Options options, QObject* parent)
    : Observable(parent),
      _prefs(prefs),
      _api(std::move(options.api)),
      _keysStore(options.store),
      _bridge(options.bridge),
      _servers(fallbackServers()) {}

ServersState::~ServersState() = default;

QList<VpnServerInfo> ServersState::fallbackServers() {
  VpnServerInfo s;
  s.id = QStringLiteral("nl-ams-1");
  s.country = L::t("Нидерланды", "Netherlands");
  s.countryCode = QStringLiteral("NL");
  s.city = L::t("Амстердам", "Amsterdam");
  s.tier = ServerTier::free;
  s.real = true;
  return {s};
}

QList<VpnServerInfo> ServersState::demoServers() {
  return {
      demo("de-fra-1", "Германия", "Germany", "DE", "Франкфурт", "Frankfurt", ServerTier::free, 24),
      demo("gb-lon-1", "Великобритания", "United Kingdom", "GB", "Лондон", "London", ServerTier::free, 21),
      demo("tr-ist-1", "Турция", "Turkey", "TR", "Стамбул", "Istanbul", ServerTier::free, 48),
      demo("us-nyc-1", "США", "United States", "US", "Нью-Йорк", "New York", ServerTier::premium, 96),
      demo("jp-tyo-1", "Япония", "Japan", "JP", "Токио", "Tokyo", ServerTier::premium, 178),
      demo("sg-sin-1", "Сингапур", "Singapore", "SG", "Сингапур", "Singapore", ServerTier::premium, 205),
  };
}

// ---- catalogue ----

QCoro::Task<void> ServersState::refresh() {
  if (_loading) co_return;
  QPointer<ServersState> self(this);
  _loading = true;
  _error.reset();
  notifyListeners();
  try {
    const QList<VpnServerInfo> list = co_await ServersService(_api).fetch();
    if (!self) co_return;
    if (!list.isEmpty()) {
      _servers = list;
      _fetched = true;
      _lastRefreshAt = QDateTime::currentDateTime();
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    qDebug().noquote() << "[KelvraVPN] GET /servers failed:" << failureText(e);
    _error = L::t("Список серверов не обновился — показан сохранённый.",
                  "Server list not refreshed — showing the saved one.");
  }
  _loading = false;
  notifyListeners();
}

QList<VpnServerInfo> ServersState::all() const {
  QList<VpnServerInfo> list = _customServers;
  list += _servers;
  list += demoServers();
  return list;
}

std::optional<VpnServerInfo> ServersState::byId(const std::optional<QString>& id) const {
  if (!id) return std::nullopt;
  // The order of all(), without copying the lists.
  for (const auto& e : _customServers)
    if (e.id == *id) return e;
  for (const auto& e : _servers)
    if (e.id == *id) return e;
  for (const auto& e : demoServers())
    if (e.id == *id) return e;
  return std::nullopt;
}

VpnServerInfo ServersState::selected() const {
  std::optional<QString> id = _selectedId;
  if (!id && _prefs) id = _prefs->selectedServerId();
  if (auto entry = byId(id)) return *entry;
  return _servers.first();
}

void ServersState::select(const VpnServerInfo& server) {
  _selectedId = server.id;
  if (_prefs) _prefs->setSelectedServerId(server.id);
  notifyListeners();
}

std::optional<int> ServersState::latencyOf(const QString& id) const {
  const auto it = _latencies.constFind(id);
  if (it == _latencies.constEnd()) return std::nullopt;
  return *it;
}

QCoro::Task<void> ServersState::probeLatency(AuthState* authPtr, VpnService* servicePtr, bool force) {
  if (_probing || !authPtr || authPtr->status() != AuthStatus::signedIn || !servicePtr) co_return;
  QPointer<ServersState> self(this);
  QPointer<AuthState> auth(authPtr);
  QPointer<VpnService> service(servicePtr);
  _probing = true;
  notifyListeners();
  std::exception_ptr loopFailure;
  try {
    const VpnLinkService linkService(_api, authPtr);
    const QList<VpnServerInfo> list = _servers;
    for (const VpnServerInfo& server : list) {
      if (!self) co_return;
      if (!force && _latencies.contains(server.id)) continue;
      try {
        if (!auth || !service) throw std::runtime_error("the session or the connection service is gone");
        QString link = _links.value(server.id);
        if (link.isEmpty()) {
          const VpnLinkResult fetched = co_await linkService.fetchLink(server.id);
          link = fetched.link;
          if (!self) co_return;
          _links.insert(server.id, link);
        }
        const std::optional<int> ms = co_await service->measureDelay(link);
        if (!self) co_return;
        if (ms) _latencies.insert(server.id, *ms);
      } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << QStringLiteral("[KelvraVPN] latency %1: %2").arg(server.id, failureText(e));
      }
      notifyListeners();
    }
  } catch (...) {
    loopFailure = std::current_exception();
  }
  if (!self) co_return;
  _probing = false;
  notifyListeners();
  if (loopFailure) std::rethrow_exception(loopFailure);
}

// ---- custom keys ----

namespace {
// Where each custom key's probe goes: its parsed server, or why it cannot be probed.
struct ProbePlan {
  QList<TcpTarget> targets;
  QStringList targetIds;                        // by target
  QList<std::pair<QString, QString>> unprobed;  // id, why
};

ProbePlan planProbes(const QList<VpnServerInfo>& entries, const QHash<QString, CustomKeyParse>& cache) {
  ProbePlan plan;
  plan.targets.reserve(entries.size());
  plan.targetIds.reserve(entries.size());
  for (const VpnServerInfo& entry : entries) {
    const QString link = entry.link.value_or(QString());
    const auto cached = cache.constFind(link);
    const CustomKeyParse parse = cached != cache.constEnd() ? *cached : CustomKeyParse::of(link);
    if (!parse.ok) {
      plan.unprobed.append({entry.id, parse.error});
      continue;
    }
    plan.targets.append({parse.server, parse.port});
    plan.targetIds.append(entry.id);
  }
  return plan;
}
}  // namespace

QCoro::Task<void> ServersState::probeCustom() {
  if (_probingCustom || _customServers.isEmpty()) co_return;
  QPointer<ServersState> self(this);
  _probingCustom = true;
  notifyListeners();
  // Every key is probed at the same time (a window of them for long lists) and the flag drops
  // when the last has answered. The host does the probing, off this loop where it can, and
  // hands the results back a batch at a time; the results are announced when the check ends.
  const QList<VpnServerInfo> entries = _customServers;
  const QHash<QString, CustomKeyParse> cache = _parseCache;
  ProbePlan plan;
  if (entries.size() >= kOffThreadKeys) {
    auto job = kelvra::runOffThread([entries, cache] { return planProbes(entries, cache); });
    plan = co_await std::move(job);
    if (!self) co_return;
  } else {
    plan = planProbes(entries, cache);
  }
  // A key removed while its check runs gets no result afterwards.
  const auto record = [this](const QString& id, std::optional<int> ms, const QString& why) {
    if (_removedWhileProbing.contains(id)) return;
    if (!ms) qDebug().noquote() << QStringLiteral("[KelvraVPN] probe %1 failed: %2").arg(id, why);
    _customProbe[id] = ms;
  };
  for (const auto& [id, why] : plan.unprobed) record(id, std::nullopt, why);
  TcpProbeRun* run = plan.targets.isEmpty() || !_bridge
                         ? nullptr
                         : _bridge->probeMany(plan.targets, kProbeTimeoutMs, kProbeWindow, this);
  if (run) {
    connect(run, &TcpProbeRun::answered, this,
            [record, ids = plan.targetIds](const QList<TcpAnswer>& answers) {
              for (const TcpAnswer& answer : answers) record(ids.at(answer.index), answer.ms, answer.why);
            });
    co_await qCoro(run, &TcpProbeRun::finished);
    if (!self) co_return;
    run->deleteLater();
  } else {
    for (const QString& id : plan.targetIds) record(id, std::nullopt, QStringLiteral("no host layer"));
  }
  _removedWhileProbing.clear();
  _probingCustom = false;
  notifyListeners();
}

void ServersState::_debugSkipped(const CustomKeyWork::Rebuilt& rebuilt) const {
  for (const auto& [id, error] : rebuilt.skipped)
    qDebug().noquote() << QStringLiteral("[KelvraVPN] custom key %1 skipped: %2").arg(id, error);
}

QCoro::Task<void> ServersState::_rebuildCustom() {
  const QList<CustomKey> keys = _customKeys;
  const QHash<QString, CustomKeyParse> cache = _parseCache;
  int unparsed = 0;
  for (const CustomKey& key : keys)
    if (!cache.contains(key.link) && ++unparsed >= kOffThreadParses) break;
  CustomKeyWork::Rebuilt rebuilt;
  if (keys.size() < kOffThreadKeys && unparsed < kOffThreadParses) {
    rebuilt = CustomKeyWork::rebuild(keys, cache);
  } else {
    QPointer<ServersState> self(this);
    auto job = kelvra::runOffThread([keys, cache] { return CustomKeyWork::rebuild(keys, cache); });
    rebuilt = co_await std::move(job);
    if (!self) co_return;
  }
  _debugSkipped(rebuilt);
  _customServers = std::move(rebuilt.entries);
  _customWarnings = std::move(rebuilt.warnings);
  _parseCache = std::move(rebuilt.cache);
}

QCoro::Task<void> ServersState::loadCustom() {
  QPointer<ServersState> self(this);
  auto guard = co_await _keysLock.acquire();
  QList<CustomKey> keys;
  try {
    keys = co_await _keysStore.read();
  } catch (const std::exception& e) {
    qDebug().noquote() << "[KelvraVPN] custom keys read failed:" << QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  _customKeys = std::move(keys);
  co_await _rebuildCustom();
  if (!self) co_return;
  notifyListeners();
}

QCoro::Task<ImportResult> ServersState::importKeys(QString text) {
  QPointer<ServersState> self(this);
  ImportResult result;
  QStringList candidates;
  // The subscription addresses among the tokens, and the links written in the text itself. A
  // large paste (thousands of links) is read off the event loop.
  TextScan scan;
  if (text.size() < kOffThreadTextBytes) {
    scan = scanText(text);
  } else {
    auto job = kelvra::runOffThread([text] { return scanText(text); });
    scan = co_await std::move(job);
    if (!self) co_return result;
  }
  for (const QString& token : scan.addresses) {
    try {
      const QByteArray body = co_await SubscriptionDownload::fetch(token);
      const QStringList links = co_await extractLinksAsync(body);
      if (links.isEmpty())
        result.errors << L::t("В подписке не нашлось ключей", "No keys found in the subscription");
      candidates += links;
    } catch (const std::exception& e) {
      result.errors << L::t(QStringLiteral("Не удалось скачать подписку: %1"),
                            QStringLiteral("Could not download the subscription: %1"))
                           .arg(failureText(e));
    }
    if (!self) co_return result;
  }
  candidates += scan.links;

  // From here on the key list must not change under us: dedupe, store and rebuild as one step.
  auto guard = co_await _keysLock.acquire();
  if (!self) co_return result;
  QList<CustomKey> current = _customKeys;
  QList<VpnServerInfo> entries = _customServers;
  QHash<QString, QStringList> warnings = _customWarnings;
  QHash<QString, CustomKeyParse> cache = _parseCache;
  const QDateTime now = QDateTime::currentDateTime();
  CustomKeyWork::ImportPlan plan;
  if (candidates.size() < kOffThreadParses) {
    plan = CustomKeyWork::planImport(candidates, current, now, entries, warnings, cache);
  } else {
    auto job = kelvra::runOffThread([candidates, current, now, entries, warnings, cache] {
      return CustomKeyWork::planImport(candidates, current, now, entries, warnings, cache);
    });
    plan = co_await std::move(job);
    if (!self) co_return result;
  }
  result.errors += plan.errors;
  result.added = static_cast<int>(plan.added.size());
  if (plan.added.isEmpty()) co_return result;

  QList<CustomKey> keys = current;
  keys += plan.added;
  // The list changes only once it is stored, so what is shown is what the next start reads.
  co_await _keysStore.write(keys);
  if (!self) co_return result;
  // The rebuild of the custom entries: the plan already holds them (the old keys' entries are
  // unchanged, the new ones come from the parse it made).
  _customKeys = std::move(keys);
  _customServers = std::move(plan.entries);
  _customWarnings = std::move(plan.warnings);
  _parseCache = std::move(plan.cache);
  if (current.isEmpty() && !_customServers.isEmpty()) {
    _selectedId = _customServers.first().id;
    if (_prefs) _prefs->setSelectedServerId(_selectedId);
  }
  notifyListeners();
  // The check of the new keys starts a turn of the event loop later: the listeners' work and
  // the check's own start are steps of their own between two frames.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!self) co_return result;
  probeCustom();  // runs on by itself
  kelvra::releaseOffThread(std::move(text), std::move(candidates), std::move(scan), std::move(plan),
                           std::move(current), std::move(entries), std::move(warnings), std::move(cache));
  co_return result;
}

QCoro::Task<void> ServersState::renameCustom(QString id, QString name) {
  QPointer<ServersState> self(this);
  auto guard = co_await _keysLock.acquire();
  if (!self) co_return;
  QList<CustomKey> keys = _customKeys;
  for (CustomKey& key : keys) {
    if (key.id == id) key.name = name;
  }
  co_await _keysStore.write(keys);
  if (!self) co_return;
  _customKeys = std::move(keys);
  co_await _rebuildCustom();
  if (!self) co_return;
  notifyListeners();
}

QCoro::Task<void> ServersState::removeCustom(QString id) {
  QPointer<ServersState> self(this);
  auto guard = co_await _keysLock.acquire();
  if (!self) co_return;
  QList<CustomKey> keys = _customKeys;
  keys.removeIf([&](const CustomKey& key) { return key.id == id; });
  co_await _keysStore.write(keys);
  if (!self) co_return;
  _customProbe.erase(id);
  if (_probingCustom) _removedWhileProbing.insert(id);
  _customWarnings.remove(id);
  _customKeys = std::move(keys);
  co_await _rebuildCustom();
  if (!self) co_return;
  std::optional<QString> selection = _selectedId;
  if (!selection && _prefs) selection = _prefs->selectedServerId();
  if (selection == id) {
    _selectedId = _servers.first().id;
    if (_prefs) _prefs->setSelectedServerId(_selectedId);
  }
  notifyListeners();
}

// ---- QML ----

QVariantMap ServersState::_entryMap(const VpnServerInfo& e) const {
  QVariantMap m{{QStringLiteral("id"), e.id},
                {QStringLiteral("country"), e.country},
                {QStringLiteral("countryCode"), e.countryCode},
                {QStringLiteral("city"), e.city},
                {QStringLiteral("label"), e.label()},
                {QStringLiteral("cityName"), e.cityName()},
                {QStringLiteral("protocolLabel"), e.protocolLabel()},
                {QStringLiteral("customHost"), e.customHost()},
                {QStringLiteral("audienceLabel"), e.audienceLabel()},
                {QStringLiteral("tier"), serverTierName(e.tier)},
                {QStringLiteral("real"), e.real},
                {QStringLiteral("custom"), e.isCustom()}};
  if (e.pingMs) m.insert(QStringLiteral("pingMs"), *e.pingMs);
  if (e.isCustom()) {
    const auto probe = _customProbe.find(e.id);
    m.insert(QStringLiteral("probed"), probe != _customProbe.end());
    if (probe != _customProbe.end() && probe->second) m.insert(QStringLiteral("latencyMs"), *probe->second);
    m.insert(QStringLiteral("warnings"), _customWarnings.value(e.id));
  } else if (const auto ms = latencyOf(e.id)) {
    m.insert(QStringLiteral("latencyMs"), *ms);
  }
  return m;
}

QVariantList ServersState::serverList() const {
  QVariantList list;
  for (const auto& e : _servers) list.append(_entryMap(e));
  return list;
}

QVariantList ServersState::customList() const {
  QVariantList list;
  for (const auto& e : _customServers) list.append(_entryMap(e));
  return list;
}

QVariantList ServersState::demoList() const {
  QVariantList list;
  for (const auto& e : demoServers()) list.append(_entryMap(e));
  return list;
}

void ServersState::refreshNow() {
  refresh();
}

void ServersState::selectId(const QString& id) {
  if (const auto entry = byId(id)) select(*entry);
}

void ServersState::checkCustom() {
  probeCustom();
}
