#pragma once

#include "core/net/console_log.h"
#include "core/storage/domain_routing_rule.h"
#include "core/vpn/reconnect_schedule.h"
#include "core/vpn/service_clock.h"
#include "core/vpn/tunnel_check.h"
#include "core/vpn/vpn_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class Host;
class HostError;

// The desktop connection: builds the sing-box configuration for a server's share link, has the
// host layer start the core (through the privileged helper in TUN mode, as the user in proxy
// mode), follows the core's log and exit, polls the traffic counters, checks that traffic
// really flows, and while the kill switch holds traffic after the core died retries on the
// reconnect schedule. Without a link, or for a demo entry, it runs the demo: a simulated
// connection with made-up counters that never touches the host.
//
// Everything happens on the event loop. Every wait is followed by a re-check of the state and
// of the attempt it belongs to, so a newer connect() or a disconnect() always wins over an
// older attempt, which then gives up silently.
class DesktopVlessService : public VpnService {
  Q_OBJECT
  Q_PROPERTY(QString stateName READ stateName NOTIFY changed)
  Q_PROPERTY(QString phaseName READ phaseName NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString exitText READ exitText NOTIFY changed)
  Q_PROPERTY(bool realTunnel READ isRealTunnel NOTIFY changed)
  Q_PROPERTY(bool tunnelActive READ tunnelActive NOTIFY changed)
 public:
  using ConsoleSink = std::function<void(const QString& text, ConsoleTone tone)>;
  // Checks the running connection; tunnelUp says whether all traffic already passes a TUN
  // interface (check direct) or only the local proxy carries it (check through the proxy).
  using TunnelProbe = std::function<QCoro::Task<TunnelCheck>(bool tunnelUp)>;

  // The stored settings read at every connect. The defaults go to the kill-switch store and
  // the app-routing store of the shared credential store.
  struct Settings {
    std::function<QCoro::Task<QStringList>()> bypassApps;
    std::function<QCoro::Task<bool>()> killSwitch;
    static Settings stored();
  };

  static constexpr const char* kProxyHost = "127.0.0.1";
  static constexpr quint16 kProxyPort = 20808;

  // `host` is not owned and must outlive the service; null behaves as a build without a host
  // layer. Null clock: the wall clock. Empty probe: checkTunnel() with the build settings.
  explicit DesktopVlessService(Host* host, ServiceClock* clock = nullptr,
                               Settings settings = Settings::stored(), TunnelProbe probe = {},
                               QObject* parent = nullptr);
  ~DesktopVlessService() override;

  // Set by the connect flow before each connect().
  bool tunnel = true;                        // TUN mode through the helper, else system proxy
  std::optional<QString> outboundInterface;  // physical interface for the core's default_interface
  DomainRoutingRule domainRule;              // domain routing of the next connection
  ConsoleSink onConsole;                     // the service's console lines (the main shell wires it)

  // VpnService
  VpnConnectionState state() const override { return _state; }
  ConnectPhase phase() const override;
  std::optional<VpnServerInfo> currentServer() const override { return _currentServer; }
  std::optional<QString> errorMessage() const override { return _errorMessage; }
  std::optional<QDateTime> connectedAt() const override { return _connectedAt; }
  VpnSessionStats stats() const override;
  bool isRealTunnel() const override { return _real && _state == VpnConnectionState::connected; }
  std::optional<KillSwitchStatus> killSwitch() const override;

  QCoro::Task<void> connect(VpnServerInfo server, std::optional<QString> link = std::nullopt) override;
  QCoro::Task<void> disconnect() override;
  QCoro::Task<std::optional<int>> measureDelay(QString link) override;
  QCoro::Task<void> setKillSwitch(bool enabled) override;

  // After a successful check: the exit address and location, "ip · loc".
  std::optional<QString> exitInfo() const { return _exitInfo; }
  // Connected with a real connection in TUN mode.
  bool tunnelActive() const { return isRealTunnel() && _tunnelUp; }
  // Whether a configuration was sent and a mode chosen for it (for the debugging driver).
  bool killSwitchRequested() const { return _killSwitchOn; }

  QString stateName() const { return vpnConnectionStateName(_state); }
  QString phaseName() const { return connectPhaseName(phase()); }
  QString errorText() const { return _errorMessage.value_or(QString()); }
  QString exitText() const { return _exitInfo.value_or(QString()); }

  // Bilingual text for a failed host call.
  static QString _humanize(const HostError& failure);

  void dispose() override;

 private:
  // Host events.
  void _onLog(const QString& line);
  void _onBlocked(const QString& reason);
  void _onRecovered();
  void _onExited(int code);

  void _diagnose(const QString& line);
  QCoro::Task<void> _verify(QDateTime connectedAt, bool afterRecovery = false);
  QCoro::Task<void> _failAndStop(QString message);
  void _fail(const QString& message);
  void _enterBlocked(const QString& reason);
  void _scheduleRetry();
  QCoro::Task<void> _retryNow();
  void _recovered();
  QCoro::Task<void> _pollStats();
  // The host's "connect" that gives up after `timeout` (throws then).
  QCoro::Task<bool> _connectWithin(QString config, bool tunnel, bool killSwitch,
                                   std::chrono::milliseconds timeout);

  void _startTick();
  void _stopTick();
  // The connection's own state goes: no real tunnel, no hold, no clock.
  void _dropSession();
  // The per-second tick, a pending retry and the reconnect schedule stop.
  void _haltTimers();
  void _onTick();
  void _cancelRetryTimer();
  void _console(const QString& text, ConsoleTone tone);
  // The attempt `attempt` to `server` is still the one in progress.
  bool _stillConnecting(std::uint64_t attempt, const VpnServerInfo& server) const;

  Host* _host;
  ServiceClock* _clock;
  Settings _settings;
  TunnelProbe _probe;

  ReconnectSchedule _schedule;
  VpnConnectionState _state = VpnConnectionState::disconnected;
  ConnectPhase _phase = ConnectPhase::none;
  std::optional<VpnServerInfo> _currentServer;
  std::optional<QString> _errorMessage;
  std::optional<QDateTime> _connectedAt;
  std::optional<QString> _exitInfo;
  bool _real = false;
  bool _tunnelUp = false;
  bool _killSwitchOn = false;
  bool _stopping = false;
  QString _config;
  bool _configTunnel = false;
  bool _retrying = false;
  bool _retryFailed = false;
  std::optional<ServiceClock::TimerId> _retryTimer;
  std::optional<ServiceClock::TimerId> _tick;
  bool _polling = false;
  std::int64_t _bytesUp = 0;
  std::int64_t _bytesDown = 0;
  int _dialFailures = 0;
  bool _keyServerUnreachable = false;
  QString _demoIp;
  // Counts connect() calls: an attempt that finds a newer one started gives up.
  std::uint64_t _attempt = 0;
};
