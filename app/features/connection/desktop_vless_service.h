#pragma once

#include "core/net/console_log.h"
#include "core/storage/domain_routing_rule.h"
#include "core/vpn/service_clock.h"
#include "core/vpn/tunnel_check.h"
#include "core/vpn/vpn_service.h"
#include "features/connection/kill_switch_hold.h"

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
// The retries of the hold live in KillSwitchHold, the demo's phases and counters in
// DemoConnection, the words for host failures in hostErrorText.
//
// Everything happens on the event loop. Every wait is followed by a re-check of the state and
// of the attempt it belongs to, so a newer connect() or a disconnect() always wins over an
// older attempt, which then gives up silently.
class DesktopVlessService : public VpnService {
  Q_OBJECT
 public:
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

  // VpnService
  VpnConnectionState state() const override { return _state; }
  ConnectPhase phase() const override;
  std::optional<VpnServerInfo> currentServer() const override { return _currentServer; }
  std::optional<QString> errorMessage() const override { return _errorMessage; }
  std::optional<QDateTime> connectedAt() const override { return _connectedAt; }
  VpnSessionStats stats() const override;
  bool isRealTunnel() const override { return _real && _state == VpnConnectionState::connected; }
  std::optional<KillSwitchStatus> killSwitch() const override;

  using VpnService::connect;
  QCoro::Task<void> connect(ConnectRequest request) override;
  QCoro::Task<void> disconnect() override;
  QCoro::Task<std::optional<int>> measureDelay(QString link) override;
  QCoro::Task<void> setKillSwitch(bool enabled) override;

  std::optional<QString> exitInfo() const override { return _exitInfo; }
  bool tunnelActive() const override { return isRealTunnel() && _tunnelUp; }
  // The domain routing of the current or the last connection.
  const DomainRoutingRule& domainRule() const { return _domainRule; }
  // Whether a configuration was sent and a mode chosen for it (for the debugging driver).
  bool killSwitchRequested() const { return _killSwitchOn; }

  // Bilingual text for a failed host call (hostErrorText).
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
  void _recovered();
  QCoro::Task<void> _pollStats();

  void _startTick();
  void _stopTick();
  // The connection's own state goes: no real tunnel, no hold, no clock.
  void _dropSession();
  // The per-second tick, a pending retry and the reconnect schedule stop.
  void _haltTimers();
  void _onTick();
  // The attempt `attempt` to `server` is still the one in progress.
  bool _stillConnecting(std::uint64_t attempt, const VpnServerInfo& server) const;

  Host* _host;
  ServiceClock* _clock;
  Settings _settings;
  TunnelProbe _probe;

  VpnConnectionState _state = VpnConnectionState::disconnected;
  ConnectPhase _phase = ConnectPhase::none;
  std::optional<VpnServerInfo> _currentServer;
  std::optional<QString> _errorMessage;
  std::optional<QDateTime> _connectedAt;
  std::optional<QString> _exitInfo;
  DomainRoutingRule _domainRule;
  bool _real = false;
  bool _tunnelUp = false;
  bool _killSwitchOn = false;
  bool _stopping = false;
  std::optional<ServiceClock::TimerId> _tick;
  bool _polling = false;
  std::int64_t _bytesUp = 0;
  std::int64_t _bytesDown = 0;
  int _dialFailures = 0;
  bool _keyServerUnreachable = false;
  QString _demoIp;
  // Counts connect() calls: an attempt that finds a newer one started gives up.
  std::uint64_t _attempt = 0;
  // Declared last: its hooks read the state above.
  KillSwitchHold _hold;
};
