#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QSettings;

// Whether the kill switch holds all traffic when the core dies in tunnel mode: the preference
// "vpn_kill_switch" (default off) in the same per-user store as AppPrefs. Stateless: every call
// goes to the store.
class KillSwitchStore {
 public:
  using StoreFactory = std::function<std::unique_ptr<QSettings>()>;
  // The default opens the shared preference store (PrefStore::open).
  explicit KillSwitchStore(StoreFactory factory = {});

  // The stored value, false when absent. A store that cannot be used gives false and the debug
  // line "[KelvraVPN] kill switch prefs unavailable: {error}".
  QCoro::Task<bool> read() const;
  // Stores the value and returns once it is persisted; a failure gives the same debug line.
  QCoro::Task<void> write(bool enabled) const;

 private:
  StoreFactory _factory;
};
