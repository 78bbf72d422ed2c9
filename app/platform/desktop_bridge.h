#pragma once

// The client's side of the host layer for everything that is not the connection itself:
// helper installation, other VPNs, installed applications and their icons, TCP probes.
// Without a host (a build with none linked) every call fails with HostMissing, except the
// probe and the icons, which answer "nothing" as they do on any failure.

#include "platform/host.h"

#include <QFuture>
#include <QHash>
#include <QPointer>

#include <optional>

class DesktopBridge {
 public:
  explicit DesktopBridge(Host* host);

  Host* host() const { return _host.data(); }

  QCoro::Task<HelperStatus> helperStatus();
  // Asks the administrator's consent and installs the helper; the status afterwards.
  QCoro::Task<HelperStatus> installHelper();
  QCoro::Task<> uninstallHelper();
  // True when the system VPN connection `name` was disconnected.
  QCoro::Task<bool> stopVpn(QString name);
  QCoro::Task<QList<DesktopApp>> listApps();
  // PNG bytes of the application's icon, empty when there is none or it could not be read.
  // One request per path for the lifetime of this bridge: later and concurrent callers share
  // the first answer (whatever size they ask for).
  QCoro::Task<QByteArray> appIcon(QString path, int size = 64);
  // TCP connect time in milliseconds; nothing on any failure or time-out.
  QCoro::Task<std::optional<int>> probe(QString host, int port, int timeoutMs = 5000);
  // Many probes at once, at most `window` open at a time (see Host::probeTcpMany); null
  // without a host.
  TcpProbeRun* probeMany(QList<TcpTarget> targets, int timeoutMs, int window, QObject* owner);
  QCoro::Task<NetworkCheck> networkCheck();

 private:
  Host& _need() const;
  QCoro::Task<> _fetchIcon(QString path, int size, std::shared_ptr<QPromise<QByteArray>> promise);

  QPointer<Host> _host;
  QHash<QString, QFuture<QByteArray>> _icons;
};
