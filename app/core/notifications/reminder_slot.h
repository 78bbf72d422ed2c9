#pragma once

#include <QDateTime>
#include <QString>

// One planned plan-expiry reminder. The id doubles as the platform notification identifier, so
// a later run can cancel the reminders it scheduled without remembering anything.
struct ReminderSlot {
  static constexpr int kIdBase = 7070;

  int id = 0;          // daysBefore + kIdBase: 7073 and 7071
  int daysBefore = 0;  // 3 or 1
  QDateTime time;      // local date-time at which the notification fires

  // "ReminderSlot(3 d, 2025-03-01T15:00:00.000+03:00)"
  QString toString() const;

  bool operator==(const ReminderSlot& other) const = default;
};
