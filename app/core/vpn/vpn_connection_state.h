#pragma once

#include <QString>

// Where a connection stands. The order is part of the contract: the main shell compares
// states with < and >, so new values must not be inserted between these.
enum class VpnConnectionState {
  // No connection and none wanted. Entered at start and after disconnect(); left only by
  // connect().
  disconnected,
  // A connection is being made; `phase` tells which step. Left for connected, error, or
  // disconnected when the user gives up.
  connecting,
  // The core runs (for a demo entry: the demo runs). `connectedAt` is set.
  connected,
  // The last attempt failed, or the connection was taken down after a failed check;
  // `errorMessage` says why. Left by connect() or disconnect().
  error,
  // The core died while the kill switch held traffic. The service retries on its reconnect
  // schedule and traffic stays blocked until the core is back or the user disconnects;
  // `killSwitch` reports the attempts.
  blocked,
};

// Sub-phase shown while connecting, in the order a connection passes through them.
enum class ConnectPhase {
  none,        // not connecting (every state but connecting reads this)
  key,         // fetching the connection link from the service
  permission,  // tunnel mode only: preparing the configuration and asking the helper
  core,        // the core is being started
  handshake,   // the core runs; the connection is being completed
};

// Lower camel case names ("disconnected", "handshake"), as the debug driver and QML see them.
QString vpnConnectionStateName(VpnConnectionState state);
QString connectPhaseName(ConnectPhase phase);
