/*
 * Reports where the machine's traffic goes and which VPNs are around it. _defaultRoutes() reads
 * the IPv4 and IPv6 routing tables under the proc root. inspect() ranks those default routes by
 * metric, classifies each interface through files under the sys root, and scans process names for
 * known VPN programs. NetworkManager is reached separately over the system D-Bus: activeVpns()
 * lists its active VPN and WireGuard connections, connectedVpns() reports their names, and
 * stopVpn() deactivates them. The file-based part is synchronous; the D-Bus part runs as
 * coroutines with a timeout on each call.
 */
#include "network_inspector.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QNetworkInterface>

#include <algorithm>

namespace {
// The address of the TUN inbound the configuration builder writes; an interface that holds
// it is our own tunnel, not another VPN.
const QHostAddress kOurTunAddress(QStringLiteral("172.19.0.1"));

// Link types (ARPHRD_*) of interfaces that carry tunnels: none (tun, WireGuard), IP-in-IP,
// IPv6 tunnel, SIT, GRE, IPv6 GRE.
const QList<int> kTunnelLinkTypes{65534, 768, 769, 776, 778, 823};

// Daemons and programs of VPN products, by process name (as the kernel keeps it, at most 15
// characters) and the name a person knows them by.
const QList<QPair<QString, QString>>& vpnPrograms() {
  // Function-local static, built once on first use. Several process names can map to one display
  // name, as with the two Proton VPN entries; inspect() lists such a name only once.
  static const QList<QPair<QString, QString>> programs{
      {QStringLiteral("openvpn"), QStringLiteral("OpenVPN")},
      {QStringLiteral("openconnect"), QStringLiteral("OpenConnect")},
      {QStringLiteral("vpnc"), QStringLiteral("vpnc")},
      {QStringLiteral("charon"), QStringLiteral("strongSwan")},
      {QStringLiteral("nordvpnd"), QStringLiteral("NordVPN")},
      {QStringLiteral("expressvpnd"), QStringLiteral("ExpressVPN")},
      {QStringLiteral("mullvad-daemon"), QStringLiteral("Mullvad VPN")},
      {QStringLiteral("protonvpn-app"), QStringLiteral("Proton VPN")},
      {QStringLiteral("protonvpn"), QStringLiteral("Proton VPN")},
      {QStringLiteral("pia-daemon"), QStringLiteral("Private Internet Access")},
      {QStringLiteral("surfshark"), QStringLiteral("Surfshark")},
      {QStringLiteral("windscribe"), QStringLiteral("Windscribe")},
      {QStringLiteral("warp-svc"), QStringLiteral("Cloudflare WARP")},
      {QStringLiteral("tailscaled"), QStringLiteral("Tailscale")},
      {QStringLiteral("zerotier-one"), QStringLiteral("ZeroTier")},
      {QStringLiteral("AmneziaVPN"), QStringLiteral("AmneziaVPN")},
      {QStringLiteral("hiddify"), QStringLiteral("Hiddify")},
      {QStringLiteral("nekoray"), QStringLiteral("NekoRay")},
      {QStringLiteral("v2raya"), QStringLiteral("v2rayA")},
      {QStringLiteral("clash-verge"), QStringLiteral("Clash Verge")},
      {QStringLiteral("mihomo"), QStringLiteral("Clash (mihomo)")},
  };
  return programs;
}

// Reads at most 64 KiB. A file that cannot be opened gives an empty array, which each caller
// treats as nothing found: no route lines, no match, no link type.
QByteArray readSmall(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.read(64 * 1024);
}

const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");

// Reads one property through org.freedesktop.DBus.Properties.Get. No system bus, an error reply, a
// reply without arguments or no answer within 3 seconds all give an invalid QVariant, so callers
// see an empty string or false.
QCoro::Task<QVariant> nmProperty(QString path, QString interface, QString name) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) co_return QVariant();
  QDBusMessage call = QDBusMessage::createMethodCall(kNm, path, kProps, QStringLiteral("Get"));
  call << interface << name;
  const QDBusMessage reply = co_await bus.asyncCall(call, 3000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return QVariant();
  co_return reply.arguments().first().value<QDBusVariant>().variant();
}

struct ActiveVpn {
  QString path;
  QString name;
};

// Returns NetworkManager's active connections that are VPNs, each with its object path (which
// DeactivateConnection needs) and its Id. The properties are fetched one after another, up to
// three per active connection.
QCoro::Task<QList<ActiveVpn>> activeVpns() {
  QList<ActiveVpn> out;
  const QString nmIface = kNm;
  const QVariant list = co_await nmProperty(kNmPath, nmIface, QStringLiteral("ActiveConnections"));
  QList<QDBusObjectPath> paths;
  // The ActiveConnections array may arrive already converted or still as a raw D-Bus argument.
  // Both shapes are read; any other shape leaves the list empty.
  if (list.canConvert<QList<QDBusObjectPath>>()) {
    paths = list.value<QList<QDBusObjectPath>>();
  } else if (list.userType() == qMetaTypeId<QDBusArgument>()) {
    list.value<QDBusArgument>() >> paths;
  }
  const QString activeIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
  for (const QDBusObjectPath& p : paths) {
    const QString type = (co_await nmProperty(p.path(), activeIface, QStringLiteral("Type"))).toString();
    const bool vpn = (co_await nmProperty(p.path(), activeIface, QStringLiteral("Vpn"))).toBool();
    // Either the Vpn flag or a type of "vpn" or "wireguard" is enough to count the connection.
    if (!vpn && type != QLatin1String("vpn") && type != QLatin1String("wireguard")) continue;
    const QString id = (co_await nmProperty(p.path(), activeIface, QStringLiteral("Id"))).toString();
    // A connection without an Id is dropped, since connectedVpns() and stopVpn() work by that
    // name.
    if (!id.isEmpty()) out.append({p.path(), id});
  }
  co_return out;
}
}  // namespace

NetworkInspector::NetworkInspector(QString procRoot, QString sysRoot)
    : _proc(std::move(procRoot)), _sys(std::move(sysRoot)) {}

// Each family's list is sorted by metric, lowest first, and the stable sort keeps file order among
// equal metrics. All IPv4 routes come before all IPv6 ones, whatever their metrics.
QList<NetworkInspector::Route> NetworkInspector::_defaultRoutes() const {
  QList<Route> v4;
  // /proc/net/route: Iface Destination Gateway Flags RefCnt Use Metric Mask …, hex fields.
  const QList<QByteArray> lines = readSmall(_proc + QStringLiteral("/net/route")).split('\n');
  // Starts at 1 to skip the header line of /proc/net/route. The IPv6 loop below has no such skip
  // and starts at the first line.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> f = lines[i].simplified().split(' ');
    if (f.size() < 8) continue;
    bool ok = false;
    const uint flags = f[3].toUInt(&ok, 16);
    if (!ok || !(flags & 0x1)) continue;  // RTF_UP
    // A destination and mask of zero make this a default route. Example: "eth0 00000000 <gw> 0003
    // 0 0 100 00000000 …" has flags 0x3 with the up bit set, so it becomes {eth0, 100}.
    if (f[1] != "00000000" || f[7] != "00000000") continue;
    // The IPv4 metric field is parsed as decimal, unlike the hex fields around it.
    v4.append({QString::fromLatin1(f[0]), f[6].toUInt()});
  }
  QList<Route> v6;
  // /proc/net/ipv6_route: dest plen src splen nexthop metric refcnt use flags iface, hex.
  for (const QByteArray& line : readSmall(_proc + QStringLiteral("/net/ipv6_route")).split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 10) continue;
    // Keeps only ::/0, meaning an all-zero destination of 32 hex digits with a prefix length of 0.
    if (f[0] != QByteArray(32, '0') || f[1] != "00") continue;
    bool ok = false;
    const uint flags = f[8].toUInt(&ok, 16);
    if (!ok || !(flags & 0x1) || (flags & 0x200)) continue;  // up, not a reject route
    if (f[9] == "lo") continue;
    // The IPv6 metric is parsed as hex, so "00000400" gives 1024.
    v6.append({QString::fromLatin1(f[9]), f[5].toUInt(nullptr, 16)});
  }
  const auto byMetric = [](const Route& a, const Route& b) { return a.metric < b.metric; };
  std::stable_sort(v4.begin(), v4.end(), byMetric);
  std::stable_sort(v6.begin(), v6.end(), byMetric);
  return v4 + v6;  // IPv4 first: that is where nearly all traffic goes
}

// Any one of three checks is enough: a tun_flags file, a uevent naming DEVTYPE=wireguard, or a
// numeric link type listed in kTunnelLinkTypes. A missing directory fails all three and gives
// false.
bool NetworkInspector::isTunnel(const QString& interface) const {
  const QString dir = _sys + QStringLiteral("/class/net/") + interface;
  if (QFile::exists(dir + QStringLiteral("/tun_flags"))) return true;
  if (readSmall(dir + QStringLiteral("/uevent")).contains("DEVTYPE=wireguard")) return true;
  bool ok = false;
  const int type = readSmall(dir + QStringLiteral("/type")).trimmed().toInt(&ok);
  return ok && kTunnelLinkTypes.contains(type);
}

// Reads the live interfaces through QNetworkInterface, not the sys root, so fixtures do not change
// its answer. An unknown name has no addresses and gives false.
bool NetworkInspector::isOurs(const QString& interface) {
  const QNetworkInterface iface = QNetworkInterface::interfaceFromName(interface);
  for (const QNetworkAddressEntry& e : iface.addressEntries()) {
    if (e.ip() == kOurTunAddress) return true;
  }
  return false;
}

NetworkCheck NetworkInspector::inspect() const {
  NetworkCheck check;
  const QList<Route> routes = _defaultRoutes();
  // The default interface is the first route after sorting. That is the lowest-metric IPv4 default
  // route, or the lowest IPv6 one when no IPv4 default exists.
  if (!routes.isEmpty()) check.defaultInterface = routes.first().interface;
  // The physical interface is the first non-tunnel route in the same order. It differs from the
  // default interface when a tunnel holds the best route, and it stays empty when every default
  // route is a tunnel.
  for (const Route& r : routes) {
    if (!isTunnel(r.interface)) {
      check.physicalInterface = r.interface;
      break;
    }
  }
  // Another VPN is reported only when the default interface is a tunnel that does not hold our TUN
  // address.
  check.otherVpn = !check.defaultInterface.isEmpty() && isTunnel(check.defaultInterface) &&
                   !isOurs(check.defaultInterface);

  const QDir proc(_proc);
  QHash<QString, QString> names;
  for (const auto& [process, name] : vpnPrograms()) names.insert(process, name);
  // Only numeric directory names are processes. Their comm is compared exactly against the table,
  // so a name spelled differently does not match. A process that vanishes before its comm is read
  // gives an empty name, which matches nothing.
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    entry.toLongLong(&numeric);
    if (!numeric) continue;
    const QString comm =
        QString::fromUtf8(readSmall(proc.filePath(entry) + QStringLiteral("/comm")).trimmed());
    const auto it = names.constFind(comm);
    if (it != names.constEnd() && !check.vpnApps.contains(*it)) check.vpnApps.append(*it);
  }
  // Sorted so the result does not depend on the order of process IDs.
  check.vpnApps.sort();
  return check;
}

QCoro::Task<QStringList> NetworkInspector::connectedVpns() {
  QStringList names;
  for (const ActiveVpn& vpn : co_await activeVpns()) names << vpn.name;
  co_return names;
}

// Deactivates every active connection with that Id, not only the first, and ignores each call's
// reply. The result comes from listing active connections again afterwards.
QCoro::Task<bool> NetworkInspector::stopVpn(QString name) {
  const QList<ActiveVpn> before = co_await activeVpns();
  bool found = false;
  for (const ActiveVpn& vpn : before) {
    if (vpn.name != name) continue;
    found = true;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNm, kNmPath, kNm, QStringLiteral("DeactivateConnection"));
    call << QVariant::fromValue(QDBusObjectPath(vpn.path));
    co_await QDBusConnection::systemBus().asyncCall(call, 10000);
  }
  // False both when no connection had that name and when one is still active after the calls.
  if (!found) co_return false;
  for (const ActiveVpn& vpn : co_await activeVpns()) {
    if (vpn.name == name) co_return false;
  }
  co_return true;
}
