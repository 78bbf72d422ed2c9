#pragma once

// The machine's network situation from the kernel (routing tables under /proc, interface
// kinds under /sys), NetworkManager (D-Bus) and the running processes.

#include "platform/host.h"

#include <QString>

class NetworkInspector {
 public:
  // The roots are "/proc" and "/sys" on a real system; tests point them at fixtures.
  explicit NetworkInspector(QString procRoot = QStringLiteral("/proc"),
                            QString sysRoot = QStringLiteral("/sys"));

  // Default and physical interface, another VPN in the default route, VPN programs running.
  // Connected VPNs come from NetworkManager (connectedVpns()), added by the caller.
  NetworkCheck inspect() const;

  // True for an interface that carries a tunnel (tun/tap, WireGuard, IP-in-IP, GRE, …).
  bool isTunnel(const QString& interface) const;
  // True for our own tunnel: the interface holding the address our TUN inbound uses.
  static bool isOurs(const QString& interface);

  // Active VPN connections that NetworkManager knows about (empty without it).
  static QCoro::Task<QStringList> connectedVpns();
  // Deactivates the NetworkManager VPN connection `name`; true when it is no longer active.
  static QCoro::Task<bool> stopVpn(QString name);

 private:
  struct Route {
    QString interface;
    quint32 metric = 0;
  };
  QList<Route> _defaultRoutes() const;

  QString _proc;
  QString _sys;
};
