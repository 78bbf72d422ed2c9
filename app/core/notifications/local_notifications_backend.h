#pragma once

#include "core/notifications/reminder_slot.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

// The thin layer over the platform's local notifications that plan reminders need. Every
// operation may fail by throwing (std::exception); PlanReminders turns failures into a debug
// line and a retry at the next sync.
class LocalNotificationsBackend {
 public:
  using TapHandler = std::function<void(const QString& payload)>;

  virtual ~LocalNotificationsBackend() = default;

  // Sets up the notification service and registers `onTap`, which receives the payload of a
  // tapped notification ("plans" for ours) while the application runs.
  virtual QCoro::Task<void> init(TapHandler onTap) = 0;
  // True when this process was started by a tap on a notification whose payload is "plans".
  virtual QCoro::Task<bool> launchedByTap() = 0;
  // Schedules a one-time notification with identifier slot.id that fires at slot.time, even
  // when the application is not running then; quiet (no sound, low urgency), payload "plans".
  virtual QCoro::Task<void> schedule(ReminderSlot slot, QString body, QString title) = 0;
  // Cancels the notifications with identifiers 7073 and 7071, scheduled or not.
  virtual QCoro::Task<void> cancelOurs() = 0;
  // Asks whether notifications may be shown; false means refused (or no answer).
  virtual QCoro::Task<bool> requestPermission() = 0;
};
