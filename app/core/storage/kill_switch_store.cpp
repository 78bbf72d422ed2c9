/*
 * Reads and writes the kill-switch flag through a QSettings store that the factory opens anew on
 * every call. A missing store, or one whose status is not NoError, becomes a debug line instead of
 * an error, so read falls back to false and write gives up silently.
 */
#include "kill_switch_store.h"

#include "core/storage/app_prefs.h"

#include <QDebug>
#include <QSettings>

namespace {
void unavailable(const QString& error) {
  qDebug().noquote() << QStringLiteral("[KelvraVPN] kill switch prefs unavailable: %1").arg(error);
}

// Any status other than AccessError is reported as a format error; callers pass only statuses
// other than NoError.
QString statusText(QSettings::Status status) {
  return status == QSettings::AccessError ? QStringLiteral("access error") : QStringLiteral("format error");
}
}  // namespace

KillSwitchStore::KillSwitchStore(StoreFactory factory)
    : _factory(factory ? std::move(factory) : StoreFactory(&PrefStore::open)) {}

QCoro::Task<bool> KillSwitchStore::read() const {
  auto store = _factory();
  if (!store) {
    unavailable(QStringLiteral("no preference store"));
    co_return false;
  }
  if (store->status() != QSettings::NoError) {
    unavailable(statusText(store->status()));
    co_return false;
  }
  const QVariant v = store->value(QLatin1String(PrefKeys::killSwitch));
  co_return v.isValid() && v.toBool();
}

QCoro::Task<void> KillSwitchStore::write(bool enabled) const {
  auto store = _factory();
  if (!store) {
    unavailable(QStringLiteral("no preference store"));
    co_return;
  }
  store->setValue(QLatin1String(PrefKeys::killSwitch), enabled);
  store->sync();  // persisted before the call completes
  if (store->status() != QSettings::NoError) unavailable(statusText(store->status()));
  co_return;
}
