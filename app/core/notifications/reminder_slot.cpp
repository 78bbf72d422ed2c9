/*
 * Formats a slot for logs and tests: day count and ISO time.
 */
#include "reminder_slot.h"

QString ReminderSlot::toString() const {
  return QStringLiteral("ReminderSlot(%1 d, %2)").arg(daysBefore).arg(time.toString(Qt::ISODateWithMs));
}
