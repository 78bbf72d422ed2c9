/*
 * Converts the connection state and phase enums to and from their lowercase names by position in
 * two tables, so each table must list its names in the enum's declaration order.
 */
#include "connection_snapshot.h"

#include <array>

namespace {
// The to-name functions index by the enum's underlying value and expect one of the five
// enumerators. The from-name functions scan in order and return nullopt for any unknown or
// differently cased name.
const std::array<const char*, 5> kStates{"disconnected", "connecting", "connected", "error", "blocked"};
const std::array<const char*, 5> kPhases{"none", "key", "permission", "core", "handshake"};
}  // namespace

QString ShellLogic::stateName(ConnState s) {
  return QString::fromLatin1(kStates[static_cast<std::size_t>(s)]);
}
QString ShellLogic::phaseName(Phase p) {
  return QString::fromLatin1(kPhases[static_cast<std::size_t>(p)]);
}

std::optional<ShellLogic::ConnState> ShellLogic::stateFromName(const QString& name) {
  for (std::size_t i = 0; i < kStates.size(); ++i)
    if (name == QLatin1String(kStates[i])) return static_cast<ConnState>(i);
  return std::nullopt;
}

std::optional<ShellLogic::Phase> ShellLogic::phaseFromName(const QString& name) {
  for (std::size_t i = 0; i < kPhases.size(); ++i)
    if (name == QLatin1String(kPhases[i])) return static_cast<Phase>(i);
  return std::nullopt;
}
