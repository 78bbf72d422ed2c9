/*
 * Reports the absence of haptics in the debug output at most once per DesktopHaptics object.
 */
#include "haptics.h"

#include <QDebug>

void DesktopHaptics::_noteOnce() {
  if (_noted) return;
  _noted = true;
  qDebug().noquote() << "[KelvraVPN] haptics: this desktop has none; feedback stays silent";
}
