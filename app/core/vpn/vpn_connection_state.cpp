/*
 * Maps each connection state and each connect phase to a lower camel case name matching its
 * enumerator, with one exhaustive switch per enum.
 */
#include "vpn_connection_state.h"

QString vpnConnectionStateName(VpnConnectionState state) {
  switch (state) {
    case VpnConnectionState::disconnected:
      return QStringLiteral("disconnected");
    case VpnConnectionState::connecting:
      return QStringLiteral("connecting");
    case VpnConnectionState::connected:
      return QStringLiteral("connected");
    case VpnConnectionState::error:
      return QStringLiteral("error");
    case VpnConnectionState::blocked:
      return QStringLiteral("blocked");
  }
  // Reached only for a value cast from an integer outside the enumerators; it then yields an empty
  // string.
  return {};
}

QString connectPhaseName(ConnectPhase phase) {
  switch (phase) {
    case ConnectPhase::none:
      return QStringLiteral("none");
    case ConnectPhase::key:
      return QStringLiteral("key");
    case ConnectPhase::permission:
      return QStringLiteral("permission");
    case ConnectPhase::core:
      return QStringLiteral("core");
    case ConnectPhase::handshake:
      return QStringLiteral("handshake");
  }
  return {};
}
