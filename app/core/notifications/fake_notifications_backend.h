#pragma once

#include "core/notifications/local_notifications_backend.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A scriptable notifications backend for tests and offline demos: it records every call as a
// line of text, keeps the scheduled set the way the platform would, and can be told to refuse
// permission, to report a launch by tap, or to fail the next schedule.
class FakeNotificationsBackend : public LocalNotificationsBackend {
 public:
  struct Scheduled {
    ReminderSlot slot;
    QString title;
    QString body;
  };

  QCoro::Task<void> init(TapHandler onTap) override;
  QCoro::Task<bool> launchedByTap() override;
  QCoro::Task<void> schedule(ReminderSlot slot, QString body, QString title) override;
  QCoro::Task<void> cancelOurs() override;
  QCoro::Task<bool> requestPermission() override;

  // Delivers a tap as the platform would (only after init registered a handler).
  void tap(const QString& payload);

  // Script.
  bool permission = true;
  bool startedByTap = false;
  int failSchedules = 0;  // the next n schedule calls throw

  // What happened, e.g. "init", "cancelOurs", "schedule 7073 {time} {title}", "permission".
  QStringList calls;
  QList<Scheduled> scheduled;  // what would fire now, in scheduling order

 private:
  TapHandler _onTap;
};
