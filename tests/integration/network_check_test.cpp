// The network check against a network namespace whose default route goes through a tunnel:
// kelvractl runs inside it, as the application's host layer would on such a machine.
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

using testsupport::builtProgram;

namespace {
// Each test gets a fresh namespace named after this process's id, with a veth end that holds a
// default route of metric 200 and a tun device that is up but has no address or route until a test
// adds them.
class NetworkNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a network namespace";
    if (QStandardPaths::findExecutable("ip").isEmpty()) GTEST_SKIP() << "iproute2 is not installed";
    _name = QStringLiteral("kelvra-test-%1").arg(::getpid());
    // _made is set only once the namespace exists, so TearDown deletes only a namespace this run
    // created.
    if (!ip({"netns", "add", _name})) GTEST_SKIP() << "network namespaces are not available here";
    _made = true;
    // A physical-looking interface (one end of a veth pair) with a default route of metric
    // 200, and a tun device with a better default route: another VPN's tunnel.
    ASSERT_TRUE(inside({"ip", "link", "set", "lo", "up"}));
    // -n runs the ip command inside the namespace, while the tun device below is created through
    // netns exec instead.
    ASSERT_TRUE(ip({"-n", _name, "link", "add", "keth0", "type", "veth", "peer", "name", "keth1"}));
    ASSERT_TRUE(ip({"-n", _name, "addr", "add", "192.168.77.2/24", "dev", "keth0"}));
    ASSERT_TRUE(ip({"-n", _name, "link", "set", "keth1", "up"}));
    ASSERT_TRUE(ip({"-n", _name, "link", "set", "keth0", "up"}));
    ASSERT_TRUE(
        ip({"-n", _name, "route", "add", "default", "via", "192.168.77.1", "dev", "keth0", "metric", "200"}));
    ASSERT_TRUE(inside({"ip", "tuntap", "add", "dev", "ktun7", "mode", "tun"}));
    ASSERT_TRUE(ip({"-n", _name, "link", "set", "ktun7", "up"}));
  }

  void TearDown() override {
    if (_made) ip({"netns", "del", _name});
  }

  // Returns true only when the program ends normally with exit code 0 within 10 s.
  static bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  bool ip(const QStringList& args) { return run("ip", args); }
  bool inside(const QStringList& command) { return run("ip", QStringList{"netns", "exec", _name} + command); }

  // Runs kelvractl network --json inside the namespace; a timeout or unreadable output gives an
  // empty object, so the checks fail instead of hanging.
  QJsonObject check() {
    QProcess p;
    p.start("ip", {"netns", "exec", _name, builtProgram("cli/kelvractl"), "network", "--json"});
    if (!p.waitForFinished(15000)) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  }

  QString _name;
  bool _made = false;
};
}  // namespace

TEST_F(NetworkNamespace, DefaultRouteThroughAnotherTunnelIsAnotherVpn) {
  ASSERT_TRUE(ip({"-n", _name, "addr", "add", "10.7.0.2/24", "dev", "ktun7"}));
  // Metric 50 beats the veth's 200, so ktun7 becomes the default interface while keth0 stays the
  // physical one.
  ASSERT_TRUE(ip({"-n", _name, "route", "add", "default", "dev", "ktun7", "metric", "50"}));
  const QJsonObject n = check();
  EXPECT_EQ(n.value("defaultInterface").toString(), "ktun7");
  EXPECT_EQ(n.value("physicalInterface").toString(), "keth0");
  EXPECT_TRUE(n.value("otherVpn").toBool());
}

TEST_F(NetworkNamespace, OurOwnTunnelIsNotAnotherVpn) {
  // Only the tunnel's address differs from the test above, and the check takes this address as the
  // application's own tunnel.
  ASSERT_TRUE(ip({"-n", _name, "addr", "add", "172.19.0.1/30", "dev", "ktun7"}));
  ASSERT_TRUE(ip({"-n", _name, "route", "add", "default", "dev", "ktun7", "metric", "50"}));
  const QJsonObject n = check();
  EXPECT_EQ(n.value("defaultInterface").toString(), "ktun7");
  EXPECT_EQ(n.value("physicalInterface").toString(), "keth0");
  EXPECT_FALSE(n.value("otherVpn").toBool());
}

TEST_F(NetworkNamespace, PlainDefaultRouteIsNoVpn) {
  // No address or route is added to ktun7, so the only default route is the one through keth0.
  const QJsonObject n = check();
  EXPECT_EQ(n.value("defaultInterface").toString(), "keth0");
  EXPECT_EQ(n.value("physicalInterface").toString(), "keth0");
  EXPECT_FALSE(n.value("otherVpn").toBool());
}
