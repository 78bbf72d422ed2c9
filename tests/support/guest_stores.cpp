/*
 * Builds the client's stores for tests inside a temporary folder, all pointed at a closed API
 * address so that no request reaches a real service. openGuestStores gives the separate stores
 * with a guest AuthState and a ServersState. openGuestClient gives the whole ClientGraph with its
 * auth switched to guest.
 */
#include "guest_stores.h"

#include "core/async/wait_task.h"

#include <QSettings>

namespace testsupport {
namespace {
const char* kClosedApi = "http://127.0.0.1:9";

std::unique_ptr<SecureStore> openStore(const QTemporaryDir& dir) {
  SecureStore::Options options;
  options.mode = SecureStore::Mode::file;
  // The stored data and its key are two separate files in the folder.
  options.filePath = dir.filePath("secure.bin");
  options.keyPath = dir.filePath("secure.key");
  return std::make_unique<SecureStore>(options);
}

std::unique_ptr<AppPrefs> openPrefs(const QTemporaryDir& dir) {
  const QString prefsFile = dir.filePath("prefs.ini");
  // The factory opens a fresh QSettings on the same ini file each time it is called. init() is
  // awaited so that the preferences are loaded before anything reads them.
  auto prefs = std::make_unique<AppPrefs>(
      [prefsFile] { return std::make_unique<QSettings>(prefsFile, QSettings::IniFormat); });
  kelvra::waitTask(prefs->init());
  return prefs;
}
}  // namespace

GuestStores openGuestStores(const QTemporaryDir& dir, DesktopBridge* bridge) {
  GuestStores s;
  s.store = openStore(dir);
  s.prefs = openPrefs(dir);
  s.auth = std::make_unique<AuthState>(ApiConfig(kClosedApi), s.store.get());
  s.auth->continueAsGuest();
  ServersState::Options serverOptions;
  serverOptions.api = ApiConfig(kClosedApi);
  serverOptions.store = s.store.get();
  serverOptions.bridge = bridge;
  s.servers = std::make_unique<ServersState>(s.prefs.get(), serverOptions);
  return s;
}

DesktopVlessService::Settings plainServiceSettings() {
  DesktopVlessService::Settings settings;
  // Both settings are coroutines that finish at once.
  settings.bypassApps = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
  settings.killSwitch = []() -> QCoro::Task<bool> { co_return false; };
  return settings;
}

GuestClient openGuestClient(const QTemporaryDir& dir, ClientGraph::Options options) {
  GuestClient c;
  c.store = openStore(dir);
  c.prefs = openPrefs(dir);
  // These three assignments override whatever the caller put in `options`.
  options.prefs = c.prefs.get();
  options.store = c.store.get();
  options.api = ApiConfig(kClosedApi);
  c.graph = std::make_unique<ClientGraph>(std::move(options));
  c.graph->auth()->continueAsGuest();
  return c;
}
}  // namespace testsupport
