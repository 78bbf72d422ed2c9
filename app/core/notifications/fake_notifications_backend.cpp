/*
 * Records each call as a text line in calls and mirrors what the platform would hold in scheduled.
 * A positive failSchedules makes schedule throw before anything is recorded as scheduled.
 */
#include "fake_notifications_backend.h"

#include <stdexcept>

QCoro::Task<void> FakeNotificationsBackend::init(TapHandler onTap) {
  calls << QStringLiteral("init");
  _onTap = std::move(onTap);
  co_return;
}

QCoro::Task<bool> FakeNotificationsBackend::launchedByTap() {
  co_return startedByTap;
}

QCoro::Task<void> FakeNotificationsBackend::schedule(ReminderSlot slot, QString body, QString title) {
  if (failSchedules > 0) {
    --failSchedules;
    calls << QStringLiteral("schedule %1 failed").arg(slot.id);
    throw std::runtime_error("notification service unavailable");
  }
  calls << QStringLiteral("schedule %1 %2 %3").arg(slot.id).arg(slot.time.toString(Qt::ISODate), title);
  scheduled.append({slot, title, body});
  co_return;
}

QCoro::Task<void> FakeNotificationsBackend::cancelOurs() {
  calls << QStringLiteral("cancelOurs");
  // Only ids 7073 and 7071 are removed, matching the two timer patterns the Linux backend stops;
  // other slots remain.
  scheduled.removeIf([](const Scheduled& s) { return s.slot.id == 7073 || s.slot.id == 7071; });
  co_return;
}

QCoro::Task<bool> FakeNotificationsBackend::requestPermission() {
  calls << QStringLiteral("permission");
  co_return permission;
}

void FakeNotificationsBackend::tap(const QString& payload) {
  if (_onTap) _onTap(payload);
}
