#pragma once

#include "core/state/observable.h"
#include "core/vpn/kill_switch_status.h"
#include "core/vpn/vpn_connection_state.h"
#include "core/vpn/vpn_server_info.h"
#include "core/vpn/vpn_session_stats.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

// What the rest of the client drives a connection through. Screens and flows hold this type
// only; the desktop implementation adds its own members for the few places that need them.
//
// Every change of a value read through the getters below is followed by notifyListeners()
// (and so by changed()).
//
// connect() and disconnect() share their names with QObject's. The using-declaration below
// keeps QObject::connect reachable unqualified; a subclass that overrides connect() hides it
// again and repeats the declaration. QObject's disconnect() must be called qualified.
class VpnService : public Observable {
  Q_OBJECT
 public:
  using Observable::Observable;
  using QObject::connect;

  // Current state; disconnected until the first connect().
  virtual VpnConnectionState state() const = 0;
  // The sub-phase while connecting; none in every other state, whatever phase was last set.
  virtual ConnectPhase phase() const = 0;
  // The server of the current or the last attempt; cleared by disconnect().
  virtual std::optional<VpnServerInfo> currentServer() const = 0;
  // Why the state is error, already in the language of the moment it was set.
  virtual std::optional<QString> errorMessage() const = 0;
  // When the current connection became connected (or was last recovered from blocked).
  virtual std::optional<QDateTime> connectedAt() const = 0;
  // The zero snapshot unless connected with a known connectedAt.
  virtual VpnSessionStats stats() const = 0;
  // True only while connected with a real node and its link (never for the demo).
  virtual bool isRealTunnel() const = 0;
  // Present only in state blocked.
  virtual std::optional<KillSwitchStatus> killSwitch() const = 0;

  // Starts a connection to `server`. A real connection needs the server's share link; without
  // a link, or for a demo entry, the demo runs. Failures end as state error, never as an
  // exception. Completes when the attempt has settled (connected, error, or overtaken by
  // another call).
  virtual QCoro::Task<void> connect(VpnServerInfo server, std::optional<QString> link = std::nullopt) = 0;
  // Ends any connection, attempt, kill-switch hold or retry. Afterwards state is disconnected.
  virtual QCoro::Task<void> disconnect() = 0;
  // TCP connect time to the link's server in milliseconds; absent on any failure (an
  // unparsable link included).
  virtual QCoro::Task<std::optional<int>> measureDelay(QString link) = 0;
  // Applies the kill-switch setting to a running tunnel-mode connection; does nothing
  // otherwise.
  virtual QCoro::Task<void> setKillSwitch(bool enabled) = 0;
};
