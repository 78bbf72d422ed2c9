#include "guest_stores.h"

#include "core/async/wait_task.h"

#include <QSettings>

namespace testsupport {
GuestStores openGuestStores(const QTemporaryDir& dir, DesktopBridge* bridge) {
  GuestStores s;
  SecureStore::Options options;
  options.mode = SecureStore::Mode::file;
  options.filePath = dir.filePath("secure.bin");
  options.keyPath = dir.filePath("secure.key");
  s.store = std::make_unique<SecureStore>(options);
  const QString prefsFile = dir.filePath("prefs.ini");
  s.prefs = std::make_unique<AppPrefs>(
      [prefsFile] { return std::make_unique<QSettings>(prefsFile, QSettings::IniFormat); });
  kelvra::waitTask(s.prefs->init());
  s.auth = std::make_unique<AuthState>(ApiConfig("http://127.0.0.1:9"), s.store.get());
  s.auth->continueAsGuest();
  ServersState::Options serverOptions;
  serverOptions.api = ApiConfig("http://127.0.0.1:9");
  serverOptions.store = s.store.get();
  serverOptions.bridge = bridge;
  s.servers = std::make_unique<ServersState>(s.prefs.get(), serverOptions);
  return s;
}
}  // namespace testsupport
