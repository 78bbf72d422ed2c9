#pragma once

// The host layer on Linux. Tunnel mode goes through the privileged helper's socket; proxy
// mode runs sing-box as the user and points the desktop's system proxy at it; the rest reads
// the machine (routing tables, NetworkManager, desktop entries) or asks the helper's setup.

#include "core/async/async_turns.h"
#include "desktop_entries.h"
#include "helper_setup.h"
#include "network_inspector.h"
#include "platform/clash_api.h"
#include "platform/core_log_copy.h"
#include "platform/host.h"
#include "system_proxy.h"
#include "user_core.h"

#include <memory>
#include <optional>

class HelperClient;

class LinuxHost : public Host {
  Q_OBJECT
 public:
  // How long connect() waits for a started core to answer before it gives up.
  static constexpr int kReadyTimeoutMs = 15000;
  // The local proxy of proxy mode, as the configuration builder writes it.
  static constexpr const char* kProxyHost = "127.0.0.1";
  static constexpr int kProxyPort = 20808;

  explicit LinuxHost(QObject* parent = nullptr);
  LinuxHost(std::unique_ptr<SystemProxy> proxy, QObject* parent = nullptr);
  ~LinuxHost() override;

  QCoro::Task<bool> connect(QString config, bool tunnel, bool killSwitch) override;
  QCoro::Task<> disconnect() override;
  QCoro::Task<TrafficCounters> stats() override;
  QCoro::Task<> setKillSwitch(bool enabled) override;
  QCoro::Task<HelperStatus> helperStatus() override;
  QCoro::Task<HelperStatus> installHelper() override;
  QCoro::Task<> uninstallHelper() override;
  QCoro::Task<QList<DesktopApp>> listApps() override;
  QCoro::Task<QByteArray> appIcon(QString path, int size) override;
  QCoro::Task<int> probeTcp(QString host, int port, int timeoutMs) override;
  // On a thread of its own, so that thousands of keys cost the window nothing.
  TcpProbeRun* probeTcpMany(QList<TcpTarget> targets, int timeoutMs, int window, QObject* owner) override;
  QCoro::Task<NetworkCheck> networkCheck() override;
  QCoro::Task<bool> stopVpn(QString name) override;
  QString coreLogPath() const override { return _coreLog.path(); }
  QString prepareCoreLog() override;
  bool openNetworkSettings() override;

  SystemProxy& systemProxy() { return *_proxy; }
  HelperSetup& helperSetup() { return _setup; }

 Q_SIGNALS:
  void _readyProgress();

 private:
  enum class Mode { none, tunnel, proxy };
  // What a connect() waiting for its core has seen so far.
  struct Startup {
    bool ready = false;    // connect() answered; events now go to the service
    bool started = false;  // the core wrote its "started" line
    std::optional<int> exitCode;
    bool lost = false;  // the helper connection ended
  };

  QCoro::Task<bool> _connectTunnel(QString config, bool killSwitch, quint64 run);
  QCoro::Task<bool> _connectProxy(QString config, quint64 run);
  // Waits until the core answers; throws core_exited / helper_failed, false when overtaken or
  // out of time.
  QCoro::Task<bool> _awaitReady(std::shared_ptr<Startup> startup, std::optional<ClashEndpoint> clash,
                                quint64 run);
  QCoro::Task<std::shared_ptr<HelperClient>> _openHelper();
  QCoro::Task<> _stopHelperCore(std::shared_ptr<HelperClient> client);
  QCoro::Task<> _stopEverything();
  void _onCoreExited(int code);
  void _nudge();
  static HostError _helperError(const QString& text);

  HelperSetup _setup;
  // Before the core and the proxy, so that it outlives whatever they report while they go.
  CoreLogCopy _coreLog;
  std::unique_ptr<SystemProxy> _proxy;
  UserCore _core;
  NetworkInspector _inspector;
  DesktopEntries _entries;

  std::shared_ptr<HelperClient> _session;  // the subscribed connection of the running tunnel
  std::shared_ptr<Startup> _coreStartup;   // the user core's start, while proxy mode runs
  Mode _mode = Mode::none;
  quint64 _run = 0;   // counts connect() and disconnect(): an older call sees a newer number
  AsyncTurns _turns;  // connect() and disconnect() run one at a time
  bool _lastWasDisconnect = false;
  // A tunnel start was sent to the helper and no stop since: its core may run even though no
  // connect() answered for it (one overtaken by a newer connect()).
  bool _helperCoreMayRun = false;
  // The helper reported the core dead with the kill switch up ("blocked"): the guard holds all
  // traffic until a start brings a core up or a stop ends it.
  bool _guardHolds = false;
  std::optional<ClashEndpoint> _clash;
  bool _saidNoProxySettings = false;
};
