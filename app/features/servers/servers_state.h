#pragma once

#include "core/api/api_client.h"
#include "core/state/async_queue_lock.h"
#include "core/state/observable.h"
#include "core/vpn/vpn_server_info.h"
#include "features/servers/custom_key.h"
#include "features/servers/custom_key_parse.h"
#include "features/servers/custom_keys_store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>

class AppPrefs;
class AuthState;
class DesktopBridge;
class SecureStore;
class VpnService;

// What an import brought: the number of keys added and the problems met, in order.
struct ImportResult {
  int added = 0;
  QStringList errors;
};

// What ServersState talks to.
struct ServersStateOptions {
  ApiConfig api = ApiConfig::fromBuildSettings();
  SecureStore* store = nullptr;     // the process's SecureStore when null
  DesktopBridge* bridge = nullptr;  // for the custom-key probe; without one nothing answers
};

// Everything the user can connect to: the service's catalogue (never empty: a fallback entry
// stands in until the first successful refresh), the user's own keys, and six demo entries.
// Remembers the selection across runs, measures latencies, and imports keys from text and
// subscription addresses. Lives for the whole run; all work is on the event loop, with the
// bulk parsing of large imports moved off it.
class ServersState : public Observable {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool fetched READ fetched NOTIFY changed)
  Q_PROPERTY(QString error READ errorOrEmpty NOTIFY changed)
  Q_PROPERTY(bool probing READ probing NOTIFY changed)
  Q_PROPERTY(bool probingCustom READ probingCustom NOTIFY changed)
  Q_PROPERTY(QString selectedId READ selectedEntryId NOTIFY changed)
  Q_PROPERTY(QVariantList serverList READ serverList NOTIFY changed)
  Q_PROPERTY(QVariantList customList READ customList NOTIFY changed)
  Q_PROPERTY(QVariantList demoList READ demoList NOTIFY changed)
 public:
  using Options = ServersStateOptions;

  explicit ServersState(AppPrefs* prefs, Options options = Options(), QObject* parent = nullptr);
  ~ServersState() override;

  // The fallback catalogue and the demo entries, in the current language.
  static QList<VpnServerInfo> fallbackServers();
  static QList<VpnServerInfo> demoServers();

  const QList<VpnServerInfo>& servers() const { return _servers; }
  bool loading() const { return _loading; }
  bool fetched() const { return _fetched; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<QDateTime>& lastRefreshAt() const { return _lastRefreshAt; }
  const std::optional<QString>& selectedId() const { return _selectedId; }
  const QHash<QString, int>& latencies() const { return _latencies; }
  // Connection links fetched for latency probes (secrets: never shown or logged).
  const QHash<QString, QString>& links() const { return _links; }
  bool probing() const { return _probing; }
  const QList<CustomKey>& customKeys() const { return _customKeys; }
  const QList<VpnServerInfo>& customServers() const { return _customServers; }
  // No entry: not checked; an entry without a value: no answer.
  const std::map<QString, std::optional<int>>& customProbe() const { return _customProbe; }
  const QHash<QString, QStringList>& customWarnings() const { return _customWarnings; }
  bool probingCustom() const { return _probingCustom; }

  // Catalogue refresh. Does nothing while one runs; every failure keeps the list and sets
  // `error`; an empty answer changes nothing. Never throws.
  QCoro::Task<void> refresh();
  // Custom entries, then the catalogue, then the demo entries.
  QList<VpnServerInfo> all() const;
  // The first entry of all() with that id.
  std::optional<VpnServerInfo> byId(const std::optional<QString>& id) const;
  // selectedId, else the stored selection, looked up with byId; else the first catalogue server.
  VpnServerInfo selected() const;
  // Selects and stores the selection; notifies.
  void select(const VpnServerInfo& server);
  std::optional<int> latencyOf(const QString& id) const;

  // Measures catalogue servers one after the other through their connection links (only for a
  // signed-in account; skips measured ones unless forced). Per-server failures are debug
  // lines. Nothing happens while a probe runs.
  QCoro::Task<void> probeLatency(AuthState* auth, VpnService* service, bool force = false);
  // Checks every custom key's server at once through the host's TCP probe; waits for all.
  QCoro::Task<void> probeCustom();

  // Reads the stored keys (an unreadable store gives none) and rebuilds; notifies. Never throws.
  QCoro::Task<void> loadCustom();
  // Imports share links found in `text` and in the subscriptions it names. Download and parse
  // problems end up in the result; a store that cannot save fails the call.
  QCoro::Task<ImportResult> importKeys(QString text);
  QCoro::Task<void> renameCustom(QString id, QString name);
  QCoro::Task<void> removeCustom(QString id);

  // For QML.
  QString errorOrEmpty() const { return _error.value_or(QString()); }
  QString selectedEntryId() const { return selected().id; }
  QVariantList serverList() const;
  QVariantList customList() const;
  QVariantList demoList() const;
  Q_INVOKABLE void refreshNow();
  Q_INVOKABLE void selectId(const QString& id);
  Q_INVOKABLE void checkCustom();

 private:
  QCoro::Task<void> _rebuildCustom();
  void _debugSkipped(const CustomKeyWork::Rebuilt& rebuilt) const;
  QVariantMap _entryMap(const VpnServerInfo& e) const;

  QPointer<AppPrefs> _prefs;
  ApiConfig _api;
  CustomKeysStore _keysStore;
  DesktopBridge* _bridge = nullptr;

  QList<VpnServerInfo> _servers;
  bool _loading = false;
  bool _fetched = false;
  std::optional<QString> _error;
  std::optional<QDateTime> _lastRefreshAt;
  std::optional<QString> _selectedId;
  QHash<QString, int> _latencies;
  QHash<QString, QString> _links;
  bool _probing = false;
  QList<CustomKey> _customKeys;
  QList<VpnServerInfo> _customServers;
  std::map<QString, std::optional<int>> _customProbe;
  QSet<QString> _removedWhileProbing;  // during a check of the custom keys
  QHash<QString, QStringList> _customWarnings;
  bool _probingCustom = false;

  QHash<QString, CustomKeyParse> _parseCache;  // by link
  // Changes of the key list (load, the commit of an import, rename, remove) run one at a time.
  AsyncQueueLock _keysLock{this};
};
