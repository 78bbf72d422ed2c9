#pragma once

#include "core/net/console_log.h"
#include "core/state/observable.h"
#include "core/storage/domain_routing_rule.h"
#include "core/vpn/kill_switch_status.h"
#include "core/vpn/vpn_connection_state.h"
#include "core/vpn/vpn_server_info.h"
#include "core/vpn/vpn_session_stats.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Everything one connection is made with. The connect flow fills it from the network check,
// the preferences and the domain-routing fallback; kelvractl and the tests fill it directly.
struct ConnectRequest {
  VpnServerInfo server;
  // The share link of a real node. Absent (or a demo entry): the demo runs.
  std::optional<QString> link;
  // TUN mode through the privileged helper; false: the system proxy on the local port.
  bool tunnel = true;
  // The physical interface the core sends through; absent: the core picks the default route.
  std::optional<QString> outboundInterface;
  // Which domains go through the tunnel.
  DomainRoutingRule domainRule;
  // Applications that bypass the tunnel; absent: the stored app-routing list.
  std::optional<QStringList> bypassApps;
};

// What the rest of the client drives a connection through. Screens, flows, the shell and
// kelvractl hold this type only; nothing casts through it to an implementation.
//
// Every change of a value read through the getters below is followed by notifyListeners()
// (and so by changed()).
//
// connect() and disconnect() share their names with QObject's. The using-declaration below
// keeps QObject::connect reachable unqualified; a subclass that overrides connect() hides it
// again and repeats the declaration. QObject's disconnect() must be called qualified.
class VpnService : public Observable {
  Q_OBJECT
  Q_PROPERTY(QString stateName READ stateName NOTIFY changed)
  Q_PROPERTY(QString phaseName READ phaseName NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString exitText READ exitText NOTIFY changed)
  Q_PROPERTY(bool realTunnel READ isRealTunnel NOTIFY changed)
  Q_PROPERTY(bool tunnelActive READ tunnelActive NOTIFY changed)
 public:
  // Where the service's own console lines go (the core's log, the tunnel check, the hold).
  using ConsoleSink = std::function<void(const QString& text, ConsoleTone tone)>;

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
  // After a successful traffic check of the current connection: the exit address and
  // location, "ip · loc". Absent before the check, after a failed one and when not connected.
  virtual std::optional<QString> exitInfo() const = 0;
  // Connected with a real connection in TUN mode (all traffic of the computer passes it).
  virtual bool tunnelActive() const = 0;

  // Starts the connection `request` describes. A real connection needs the server's share
  // link; without a link, or for a demo entry, the demo runs. Failures end as state error,
  // never as an exception. Completes when the attempt has settled (connected, error, or
  // overtaken by another call).
  virtual QCoro::Task<void> connect(ConnectRequest request) = 0;
  // The same with the defaults of everything but the server and its link.
  QCoro::Task<void> connect(VpnServerInfo server, std::optional<QString> link = std::nullopt) {
    ConnectRequest request;
    request.server = std::move(server);
    request.link = std::move(link);
    return connect(std::move(request));
  }
  // Ends any connection, attempt, kill-switch hold or retry. Afterwards state is disconnected.
  virtual QCoro::Task<void> disconnect() = 0;
  // TCP connect time to the link's server in milliseconds; absent on any failure (an
  // unparsable link included).
  virtual QCoro::Task<std::optional<int>> measureDelay(QString link) = 0;
  // Applies the kill-switch setting to a running tunnel-mode connection; does nothing
  // otherwise.
  virtual QCoro::Task<void> setKillSwitch(bool enabled) = 0;

  // Replaces where the service's console lines go; an empty sink drops them.
  void setConsoleSink(ConsoleSink sink) { _consoleSink = std::move(sink); }

  QString stateName() const { return vpnConnectionStateName(state()); }
  QString phaseName() const { return connectPhaseName(phase()); }
  QString errorText() const { return errorMessage().value_or(QString()); }
  QString exitText() const { return exitInfo().value_or(QString()); }

 protected:
  void console(const QString& text, ConsoleTone tone) const {
    if (_consoleSink) _consoleSink(text, tone);
  }

 private:
  ConsoleSink _consoleSink;
};
