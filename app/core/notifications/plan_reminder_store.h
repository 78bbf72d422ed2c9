#pragma once

#include <QSettings>

#include <functional>
#include <memory>

// The user's on/off choice for plan reminders, under "notify_plan_expiry" in the same per-user
// preference store the rest of the settings live in. A store that cannot be used reads as off
// and ignores writes; both write a debug line and nothing else, because reminders are a
// convenience that must never get in the way of start-up or of the settings screen.
class PlanReminderStore {
 public:
  using StoreFactory = std::function<std::unique_ptr<QSettings>()>;

  // By default opens the application's preference store (PrefStore::open).
  explicit PlanReminderStore(StoreFactory factory = {});

  // The stored choice; false when absent or when the store is unavailable.
  bool read() const;
  // Stores the choice; a failure is logged and otherwise ignored.
  void write(bool on) const;

 private:
  std::unique_ptr<QSettings> _open(QString* error) const;
  StoreFactory _factory;
};
