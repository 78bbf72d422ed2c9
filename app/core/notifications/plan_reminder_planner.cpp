/*
 * Turns a plan end into at most two reminder slots: each offset, taken as whole 24-hour spans, is
 * subtracted from the end seen in the planner's zone, clampToDaytime pulls the result into
 * daytime, and only times strictly between now and the end are kept.
 */
#include "plan_reminder_planner.h"

namespace {
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
constexpr int kOffsets[] = {3, 1};
}  // namespace

PlanReminderPlanner::PlanReminderPlanner(QTimeZone zone) : _zone(std::move(zone)) {}

QList<ReminderSlot> PlanReminderPlanner::plan(const std::optional<QDateTime>& end,
                                              const QDateTime& now) const {
  QList<ReminderSlot> planned;
  if (!end || !end->isValid()) return planned;
  const QDateTime localEnd = end->toTimeZone(_zone);
  for (const int days : kOffsets) {
    const QDateTime candidate = clampToDaytime(localEnd.addMSecs(-days * kDayMs));
    if (candidate > now && candidate < localEnd) {
      planned.append(ReminderSlot{days + ReminderSlot::kIdBase, days, candidate});
    }
  }
  return planned;
}

QDateTime PlanReminderPlanner::clampToDaytime(const QDateTime& t) const {
  const QDateTime local = t.toTimeZone(_zone);
  const int hour = local.time().hour();
  if (hour >= 9 && hour <= 20) return local;
  // Example: 23:30 gives 21:00:00 of that day and 07:15 gives 09:00:00; the built time has zero
  // minutes and seconds.
  return QDateTime(local.date(), QTime(hour < 9 ? 9 : 21, 0), _zone);
}
