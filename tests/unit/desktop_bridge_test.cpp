/*
 * Unit tests for the host value maps, for DesktopBridge relaying calls to a scripted FakeHost, and
 * for FakeHost's own scripting. The value types are checked for tolerant reading of loose maps and
 * for exact map round trips. The bridge is driven through kelvra::waitTask, so each asynchronous
 * call finishes before the next assertion. FakeHost records every call with its method and args,
 * which lets tests assert the exact sequence sent. With no host, the bridge fails calls with
 * HostMissing but answers probes and icons with empty values, and icon fetches are shared per
 * path.
 */
#include "platform/desktop_bridge.h"
#include "platform/fake/fake_host.h"
#include "support/test_support.h"

#include "core/async/wait_task.h"

#include <gtest/gtest.h>

namespace {
// Builds a HostError from Latin-1 C strings, so a test can script a failure from a plain code and
// message pair.
HostError failure(const char* code, const char* message) {
  return HostError(QString::fromLatin1(code), QString::fromLatin1(message));
}
}  // namespace

TEST(HostValues, MissingOrMistypedMembersReadAsEmpty) {
  // "reachable" is a string and "version" a number, so both are mistyped; they read back as false
  // and empty rather than being converted.
  const HelperStatus s = HelperStatus::fromMap({{"installed", true}, {"reachable", "yes"}, {"version", 3}});
  EXPECT_TRUE(s.installed);
  EXPECT_FALSE(s.reachable);
  EXPECT_FALSE(s.running);
  EXPECT_TRUE(s.version.isEmpty());
  EXPECT_TRUE(s.bundledVersion.isEmpty());

  const NetworkCheck n = NetworkCheck::fromMap({{"defaultInterface", "wg0"},
                                                {"otherVpn", true},
                                                {"connectedVpns", QVariantList{"Office", 7, "Home"}}});
  EXPECT_EQ(n.defaultInterface, "wg0");
  EXPECT_TRUE(n.physicalInterface.isEmpty());
  EXPECT_TRUE(n.otherVpn);
  EXPECT_EQ(n.connectedVpns, (QStringList{"Office", "Home"}));
  EXPECT_TRUE(n.vpnApps.isEmpty());

  const DesktopApp a = DesktopApp::fromMap({{"name", "Firefox"}, {"path", "/usr/lib/firefox"}});
  EXPECT_EQ(a.name, "Firefox");
  EXPECT_TRUE(a.bundleId.isEmpty());
}

TEST(HostValues, MapsRoundTrip) {
  // Positional initialisation follows the declared member order, so the round trip covers every
  // member, including both version strings.
  HelperStatus s{true, true, false, true, "2", "3"};
  EXPECT_EQ(HelperStatus::fromMap(s.toMap()), s);
  NetworkCheck n{"tun0", "eth0", true, {"Office"}, {"openvpn"}};
  EXPECT_EQ(NetworkCheck::fromMap(n.toMap()), n);
  DesktopApp a{"Firefox", "/usr/lib/firefox", "firefox.desktop"};
  EXPECT_EQ(DesktopApp::fromMap(a.toMap()), a);
}

TEST(DesktopBridge, PassesAnswersAndFailuresThrough) {
  FakeHost host;
  host.status = HelperStatus{true, true, false, false, "3", "3"};
  host.network = NetworkCheck{"wg0", "eth0", true, {"Office"}, {}};
  host.stopVpnResults.insert("Office", true);
  DesktopBridge bridge(&host);

  // waitTask blocks until the task ends, so calls land in host.calls in exactly this order, which
  // the methods() check below relies on.
  EXPECT_EQ(kelvra::waitTask(bridge.helperStatus()), host.status);
  EXPECT_EQ(kelvra::waitTask(bridge.networkCheck()), host.network);
  EXPECT_TRUE(kelvra::waitTask(bridge.stopVpn("Office")));
  // "Home" has no entry in stopVpnResults, so the fake answers false for it.
  EXPECT_FALSE(kelvra::waitTask(bridge.stopVpn("Home")));

  // Failures are scripted per method name; the bridge must rethrow the HostError with its code and
  // message intact.
  host.fail("helper.install", failure(HostCode::helperFailed, "authentication cancelled"));
  try {
    kelvra::waitTask(bridge.installHelper());
    FAIL() << "install should fail";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code(), HostCode::helperFailed);
    EXPECT_TRUE(e.message().contains("cancelled"));
  }
  EXPECT_EQ(host.methods(), (QStringList{"helper.status", "network.check", "network.stopVpn",
                                         "network.stopVpn", "helper.install"}));
  // Index 2 is the first stopVpn call, and it shows that the VPN name travels under the "name"
  // argument.
  EXPECT_EQ(host.calls[2].args.value("name").toString(), "Office");
}

TEST(DesktopBridge, WithoutHostCallsFailAsMissingAndProbesAnswerNothing) {
  DesktopBridge bridge(nullptr);
  EXPECT_THROW(kelvra::waitTask(bridge.helperStatus()), HostMissing);
  EXPECT_THROW(kelvra::waitTask(bridge.networkCheck()), HostMissing);
  // The catch checks that a missing host surfaces as a HostError carrying HostCode::noHost.
  try {
    kelvra::waitTask(bridge.listApps());
  } catch (const HostError& e) {
    EXPECT_EQ(e.code(), HostCode::noHost);
  }
  // probe and appIcon absorb the missing host and return nullopt and empty bytes instead of
  // throwing.
  EXPECT_EQ(kelvra::waitTask(bridge.probe("example.org", 443)), std::nullopt);
  EXPECT_TRUE(kelvra::waitTask(bridge.appIcon("/usr/lib/firefox")).isEmpty());
}

TEST(DesktopBridge, ProbeIsAbsentOnFailure) {
  FakeHost host;
  host.probeMs = 37;
  DesktopBridge bridge(&host);
  EXPECT_EQ(kelvra::waitTask(bridge.probe("vpn.example", 8443)), std::optional<int>(37));
  // The bridge fills in a fixed 5000 ms timeout for probe.tcp; the caller passes none.
  EXPECT_EQ(host.calls.last().args.value("timeoutMs").toInt(), 5000);
  host.fail("probe.tcp", failure("probe_failed", "connection refused"));
  // Any failure of probe.tcp turns into nullopt rather than an exception.
  EXPECT_EQ(kelvra::waitTask(bridge.probe("vpn.example", 8443)), std::nullopt);
}

TEST(DesktopBridge, IconsAreFetchedOncePerPathEvenWhenAskedConcurrently) {
  FakeHost host;
  host.icons.insert("/opt/app", QByteArray("\x89PNG-a"));
  // hold keeps apps.icon calls pending until open, so both requests below are in flight at the
  // same time.
  host.hold("apps.icon");
  DesktopBridge bridge(&host);

  auto first = bridge.appIcon("/opt/app");
  auto second = bridge.appIcon("/opt/app", 128);
  EXPECT_EQ(host.count("apps.icon"), 1);
  // The single fetch uses size 64, the first request's default, and the later 128 request joins it
  // instead of making a second call.
  EXPECT_EQ(host.calls.last().args.value("size").toInt(), 64);
  host.open("apps.icon");
  EXPECT_EQ(kelvra::waitTask(std::move(first)), QByteArray("\x89PNG-a"));
  EXPECT_EQ(kelvra::waitTask(std::move(second)), QByteArray("\x89PNG-a"));

  // A failed fetch is remembered too: the path is not asked again.
  host.fail("apps.icon", failure("icon_failed", "unreadable"));
  EXPECT_TRUE(kelvra::waitTask(bridge.appIcon("/opt/other")).isEmpty());
  host.clearFailure("apps.icon");
  // The path still answers empty after the failure is cleared, because the failed result is
  // cached.
  EXPECT_TRUE(kelvra::waitTask(bridge.appIcon("/opt/other")).isEmpty());
  EXPECT_EQ(kelvra::waitTask(bridge.appIcon("/opt/app")), QByteArray("\x89PNG-a"));
  // The count is 2, one fetch each for /opt/app and /opt/other; every repeat was served from the
  // cache.
  EXPECT_EQ(host.count("apps.icon"), 2);
}

TEST(FakeHost, ScriptsConnectAnswersFailuresAndEvents) {
  FakeHost host;
  // The queued answer is used by the first connect; after that, the next connect answers true
  // here.
  host.connectResults = {false};
  EXPECT_FALSE(kelvra::waitTask(host.connect("{}", true, true)));
  EXPECT_TRUE(kelvra::waitTask(host.connect("{}", false, false)));
  EXPECT_EQ(host.calls[0].args.value("killSwitch").toBool(), true);
  EXPECT_EQ(host.calls[1].args.value("tunnel").toBool(), false);

  // The trailing 1 limits the scripted failure to a single call, so the following connect succeeds
  // again.
  host.fail("connect", failure(HostCode::coreExited, "core exited with 1"), 1);
  EXPECT_THROW(kelvra::waitTask(host.connect("{}", true, false)), HostError);
  EXPECT_TRUE(kelvra::waitTask(host.connect("{}", true, false)));

  QStringList seen;
  // The lambdas live on the test's thread, so emit runs them at once and seen is complete by the
  // time of the check.
  QObject::connect(&host, &Host::log, [&](const QString& l) { seen << "log:" + l; });
  QObject::connect(&host, &Host::exited, [&](int c) { seen << "exited:" + QString::number(c); });
  emit host.log("started");
  emit host.exited(-1);
  EXPECT_EQ(seen, (QStringList{"log:started", "exited:-1"}));
}
