// The network check's reading of the routing tables and interface kinds, over small /proc and
// /sys fixtures.
#include "platform/linux/network_inspector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Builds a small fake proc and sys tree in a temporary folder; the inspector is pointed at those
// two roots instead of the real ones.
class Machine {
 public:
  Machine() {
    QDir(_dir.path()).mkpath("proc/net");
    QDir(_dir.path()).mkpath("sys/class/net");
  }
  // Creates the parent folders first, so any nested path can be written in one call.
  void file(const QString& path, const QByteArray& text) {
    QDir(_dir.path()).mkpath(QFileInfo(_dir.filePath(path)).path());
    QFile f(_dir.filePath(path));
    f.open(QIODevice::WriteOnly);
    f.write(text);
  }
  // An interface of ARPHRD type `type`; tun devices also get tun_flags.
  void iface(const QString& name, int type, bool tun = false, const QByteArray& devtype = {}) {
    file("sys/class/net/" + name + "/type", QByteArray::number(type) + "\n");
    if (tun) file("sys/class/net/" + name + "/tun_flags", "0x1001\n");
    // uevent carries a DEVTYPE line only when one is given; otherwise it just names the interface.
    file("sys/class/net/" + name + "/uevent",
         devtype.isEmpty() ? "INTERFACE=" + name.toUtf8() + "\n" : "DEVTYPE=" + devtype + "\n");
  }
  void routes(const QByteArray& rows) {
    // The header line carries the kernel's column names; callers supply tab-separated rows after
    // it.
    file("proc/net/route",
         "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" + rows);
  }
  void process(int pid, const QByteArray& comm) {
    file(QStringLiteral("proc/%1/comm").arg(pid), comm + "\n");
  }
  // A new inspector is built on each call, so files written after an earlier call are read.
  NetworkCheck inspect() const {
    return NetworkInspector(_dir.filePath("proc"), _dir.filePath("sys")).inspect();
  }
  bool isTunnel(const QString& name) const {
    return NetworkInspector(_dir.filePath("proc"), _dir.filePath("sys")).isTunnel(name);
  }

 private:
  QTemporaryDir _dir;
};
}  // namespace

// Having tun_flags makes tun0 and tap0 tunnels whatever their type. wg0 is one by its wireguard
// DEVTYPE and gre1 by its type number, while ppp0's type and a missing interface are not.
TEST(NetworkInspector, TunnelKinds) {
  Machine m;
  m.iface("eth0", 1);
  m.iface("wlan0", 1);
  m.iface("tun0", 65534, true);
  m.iface("tap0", 1, true);
  m.iface("wg0", 65534, false, "wireguard");
  m.iface("gre1", 778);
  m.iface("ppp0", 512);
  struct Case {
    const char* name;
    bool tunnel;
  } cases[] = {{"eth0", false}, {"wlan0", false}, {"tun0", true},  {"tap0", true},
               {"wg0", true},   {"gre1", true},   {"ppp0", false}, {"missing0", false}};
  for (const Case& c : cases) EXPECT_EQ(m.isTunnel(c.name), c.tunnel) << c.name;
}

TEST(NetworkInspector, DefaultRouteByMetricAndPhysicalBehindTheTunnel) {
  Machine m;
  m.iface("eth0", 1);
  m.iface("wg0", 65534, false, "wireguard");
  // wg0 wins by metric; a down route (flags 0) and a non-default route do not count.
  m.routes(
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "wg0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n"
      "eth9\t00000000\t00000000\t0000\t0\t0\t1\t00000000\t0\t0\t0\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n");
  const NetworkCheck n = m.inspect();
  // Of the remaining default routes wg0 has the lower metric. eth0 is reported as the physical
  // interface behind it, and a tunnel as the default path sets otherVpn here.
  EXPECT_EQ(n.defaultInterface, "wg0");
  EXPECT_EQ(n.physicalInterface, "eth0");
  EXPECT_TRUE(n.otherVpn);
}

TEST(NetworkInspector, Ipv6OnlyDefaultRouteAndNoRouteAtAll) {
  Machine m;
  m.iface("eth0", 1);
  m.routes("");
  // An empty route table, with no IPv6 route file yet, gives an all-default result.
  EXPECT_EQ(m.inspect(), NetworkCheck{});
  m.file("proc/net/ipv6_route",
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "fe800000000000000000000000000001 "
         "00000400 00000001 00000000 00000003     eth0\n"
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 "
         "ffffffff 00000001 00000000 00200200       lo\n");
  // Only the IPv6 file has a default route: eth0's row is taken rather than lo's, and eth0 is both
  // the default and the physical interface.
  const NetworkCheck n = m.inspect();
  EXPECT_EQ(n.defaultInterface, "eth0");
  EXPECT_EQ(n.physicalInterface, "eth0");
  EXPECT_FALSE(n.otherVpn);
}

TEST(NetworkInspector, RunningVpnProgramsByName) {
  Machine m;
  m.process(101, "openvpn");
  m.process(102, "bash");
  m.process(103, "openvpn");
  m.process(104, "tailscaled");
  m.file("proc/self/comm", "openconnect\n");  // not a process number
  // Process names map to display names, each listed once in the order found; bash is skipped, and
  // the openconnect under self is not listed.
  EXPECT_EQ(m.inspect().vpnApps, (QStringList{"OpenVPN", "Tailscale"}));
}
