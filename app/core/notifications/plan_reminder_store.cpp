/*
 * Reads and writes the reminder on/off flag through a QSettings that the factory opens fresh for
 * each call; _open turns a null store, a bad status or a thrown exception into one error text, so
 * read and write only test for a missing store or a set error.
 */
#include "plan_reminder_store.h"

#include "core/storage/app_prefs.h"

#include <QDebug>

// An empty factory falls back to PrefStore::open, so a default-constructed store uses the real
// preferences.
PlanReminderStore::PlanReminderStore(StoreFactory factory)
    : _factory(factory ? std::move(factory) : StoreFactory(&PrefStore::open)) {}

std::unique_ptr<QSettings> PlanReminderStore::_open(QString* error) const {
  try {
    auto store = _factory();
    if (!store) {
      *error = QStringLiteral("no preference store");
    } else if (store->status() != QSettings::NoError) {
      *error = store->status() == QSettings::AccessError ? QStringLiteral("access error")
                                                         : QStringLiteral("format error");
    } else {
      return store;
    }
  } catch (const std::exception& e) {
    *error = QString::fromUtf8(e.what());
  }
  return nullptr;
}

bool PlanReminderStore::read() const {
  QString error;
  auto store = _open(&error);
  if (!store) {
    qDebug().noquote() << "[KelvraVPN] plan reminder prefs unavailable:" << error;
    return false;
  }
  const QVariant v = store->value(QLatin1String(PrefKeys::notifyPlanExpiry));
  // A key that was never written gives an invalid variant, which reads as off.
  return v.isValid() && v.toBool();
}

void PlanReminderStore::write(bool on) const {
  QString error;
  auto store = _open(&error);
  if (store && !store->isWritable()) error = QStringLiteral("%1 is not writable").arg(store->fileName());
  if (!error.isEmpty()) {
    qDebug().noquote() << "[KelvraVPN] plan reminder prefs unavailable:" << error;
    return;
  }
  store->setValue(QLatin1String(PrefKeys::notifyPlanExpiry), on);
  // sync() writes at once, so a failed save shows up in status() here rather than at some later
  // flush.
  store->sync();
  if (store->status() != QSettings::NoError) {
    qDebug().noquote() << "[KelvraVPN] plan reminder prefs unavailable: the value could not be saved";
  }
}
