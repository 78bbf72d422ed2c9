#pragma once

#include "core/notifications/reminder_slot.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <optional>

// Works out when to remind the user that the paid plan ends: three days and one day before the
// end, moved into daytime hours of the user's time zone. Pure: "now" and the zone are given,
// so the results can be checked for any clock and any zone.
class PlanReminderPlanner {
 public:
  explicit PlanReminderPlanner(QTimeZone zone = QTimeZone::systemTimeZone());

  // The slots for a plan ending at `end`, 3-day slot first. A slot is kept only when its
  // (clamped) time lies strictly after `now` and strictly before `end`. No end, no slots.
  // Days are fixed 24-hour spans, not calendar days, so a daylight-saving change between the
  // slot and the end moves the slot's wall-clock hour.
  QList<ReminderSlot> plan(const std::optional<QDateTime>& end, const QDateTime& now) const;

  // Moves `t` into 09:00–21:00 of its own local day: an hour of 0–8 gives 09:00:00 of that day,
  // 21–23 gives 21:00:00 of that day (never the next day), 9–20 returns `t` unchanged.
  QDateTime clampToDaytime(const QDateTime& t) const;

  const QTimeZone& zone() const { return _zone; }

 private:
  QTimeZone _zone;
};
