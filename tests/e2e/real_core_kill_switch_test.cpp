// The kill switch with the real core, as root, between a client and a world namespace: kelvractl
// connects in tunnel mode with the kill switch through the real helper (nftables guard) and the
// real core's TUN inbound. With the guard up, traffic through the tunnel works and nothing but
// the tunnel's own connection to the server crosses the link; when the core is killed, nothing
// crosses at all until the connection service's retry brings the core back; after the
// disconnect traffic goes direct again. Packets are counted on the world side of the link.
#include "real_core_world.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "helper_harness.h"
#include "netns.h"

using namespace e2e;
using kelvra::helper::test::LeakWorld;
using testsupport::waitUntil;

namespace {

// The world's web server, on the "other host": reached through the tunnel, it sees the proxy
// server as its caller; reached directly, it would be a leak.
const QString kTraceUrl =
    QStringLiteral("http://%1:%2/cdn-cgi/trace").arg(LeakWorld::kOther4).arg(LeakWorld::kOtherPort);

QString coreLog(const QString& workDir) {
  QFile f(workDir + "/core.log");
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(RealCoreKillSwitch, TheGuardLetsTheTunnelWorkAndHoldsEverythingWhileTheCoreIsDown) {
  namespace ht = kelvra::helper::test;
  if (!ht::isRoot()) GTEST_SKIP() << "needs root: it makes network namespaces and runs the helper";
  REQUIRE_REAL_CORE();
  LeakWorld world;
  ASSERT_TRUE(world.ready()) << "could not set up the network namespaces";
  world.client().etcFile("resolv.conf", std::string("nameserver ") + LeakWorld::kSystemResolver + "\n");
  QTemporaryDir dir;
  const Keys keys(dir);
  const QString fakes = testsupport::builtProgram("tests/fakes/bin");
  const QStringList worldPrefix{"netns", "exec", QString::fromStdString(world.world().name())};
  const QStringList clientPrefix{"netns", "exec", QString::fromStdString(world.client().name())};

  // The world: a web server and the VLESS server on the server's address and port.
  Server web("ip",
             worldPrefix + QStringList{fakes + "/fake-tunnel-check", "--listen", LeakWorld::kOther4, "--port",
                                       QString::number(LeakWorld::kOtherPort), "--loc", "SE"});
  ASSERT_TRUE(web.saw("listening on")) << web.output().toStdString();
  const json inbound = {{"type", "vless"},
                        {"tag", "in"},
                        {"listen", LeakWorld::kServer4},
                        {"listen_port", LeakWorld::kServerPort},
                        {"users", {{{"uuid", keys.uuid.toStdString()}}}}};
  const QString serverConfigPath = dir.filePath("server.json");
  Keys::write(serverConfigPath, QString::fromStdString(serverConfig(json::array({inbound})).dump(2)));
  Server server("ip", worldPrefix + QStringList{testsupport::realCore(), "run", "-c", serverConfigPath,
                                                "--disable-color"});
  ASSERT_TRUE(server.saw("sing-box started")) << server.output().toStdString();

  // The helper, "installed" under a private root, running the real core in the client.
  const auto installed = installHelper(dir);
  ASSERT_TRUE(installed);
  const QString &root = installed->root, &socket = installed->socket;
  const QString &binDir = installed->binDir, &workDir = installed->workDir;
  const QString& helperBinary = installed->binary;
  Server helper("ip", clientPrefix + QStringList{helperBinary, socket, binDir, workDir});
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, 10000)) << helper.output().toStdString();
  ASSERT_TRUE(helper.saw("nft at /usr/sbin/nft")) << helper.output().toStdString();

  // kelvractl connects with the kill switch from inside the client.
  const QString secureDir = dir.filePath("secure");
  QDir().mkpath(secureDir);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KELVRA_PREFS_FILE", dir.filePath("prefs.ini"));
  env.insert("KELVRA_SECURE_STORE", "file");
  env.insert("KELVRA_SECURE_DIR", secureDir);
  env.insert("KELVRA_HELPER_ROOT", root);
  env.insert("KELVRA_HELPER_SOCKET", socket);
  env.insert("KELVRA_HELPER_BUNDLE", helperBinary);
  env.insert("KELVRA_SINGBOX", testsupport::realCore());
  env.insert("KELVRA_API_ORIGIN", "http://127.0.0.1:9");
  env.insert("KELVRA_TRACE_URL", kTraceUrl);
  env.insert("KELVRA_CONNECTIVITY_URL",
             QStringLiteral("http://%1:%2/generate_204").arg(LeakWorld::kOther4).arg(LeakWorld::kOtherPort));
  env.insert("LC_ALL", "C.UTF-8");
  QProcess ctl;
  ctl.setProcessEnvironment(env);
  QString out;
  QObject::connect(&ctl, &QProcess::readyReadStandardOutput,
                   [&] { out += QString::fromUtf8(ctl.readAllStandardOutput()); });
  ctl.start("ip", clientPrefix + QStringList{testsupport::builtProgram("cli/kelvractl"), "connect",
                                             "--kill-switch", "--link", "-"});
  ctl.write(QStringLiteral("vless://%1@%2:%3?type=tcp#world\n")
                .arg(keys.uuid, LeakWorld::kServer4)
                .arg(LeakWorld::kServerPort)
                .toUtf8());
  ctl.closeWriteChannel();
  const auto cleanup = qScopeGuard([&] {
    if (ctl.state() != QProcess::NotRunning) {
      ctl.terminate();
      if (!ctl.waitForFinished(10000)) ctl.kill();
      ctl.waitForFinished(5000);
    }
  });
  auto details = [&] {
    return (out + "\nhelper:\n" + helper.output() + "\ncore log:\n" + coreLog(workDir)).toStdString();
  };
  ASSERT_TRUE(
      waitUntil([&] { return out.contains("check: internet works") || ctl.state() == QProcess::NotRunning; },
                60000) &&
      out.contains("check: internet works"))
      << details();
  EXPECT_TRUE(out.contains("+ tunnel: utun is up · bypassing vpn: 0 · kill switch guard")) << details();
  EXPECT_TRUE(
      helper.output().contains("kill switch up: 198.51.100.7:443, 1 server address(es), 0 dns server(s)"))
      << details();

  // The guard does not block the tunnel it protects: a plain request in the client arrives,
  // carried by the proxy, and only the tunnel's connection to the server crossed the link.
  world.resetCounters();
  auto fetch = [&] {
    const auto [code, answer] =
        world.client().exec({"curl", "-sS", "--noproxy", "*", "-m", "20", kTraceUrl.toStdString()}, false);
    return code == 0 ? answer : "curl failed: " + answer;
  };
  EXPECT_NE(fetch().find("loc=SE"), std::string::npos);
  auto seen = world.counters();
  EXPECT_EQ(seen.at("tcp4_other"), 0u) << "the request went around the tunnel";
  EXPECT_GT(seen.at("tcp4_server"), 0u) << "the request did not use the tunnel";

  // The core dies: the guard holds everything, the service waits to retry.
  const QString pid = [&] {
    QFile f(workDir + "/core.pid");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
  }();
  ASSERT_FALSE(pid.isEmpty());
  ASSERT_EQ(::kill(pid.toInt(), SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return out.contains("dropped: the core died"); }, 10000)) << details();
  world.resetCounters();
  world.probeAll();
  seen = world.counters();
  for (const char* name :
       {"tcp4_other", "udp4_other", "icmp4_other", "tcp6_other", "udp6_other", "icmp6_other", "dns_other",
        "dns_system", "tcp4_server_other_port", "tcp4_second_server"})
    EXPECT_EQ(seen.at(name), 0u) << name << " leaked while the core was down";

  // The retry brings the core back, and with it traffic through the tunnel.
  ASSERT_TRUE(waitUntil([&] { return out.contains("core is back · traffic flows"); }, 30000)) << details();
  world.resetCounters();
  EXPECT_NE(fetch().find("loc=SE"), std::string::npos);
  EXPECT_EQ(world.counters().at("tcp4_other"), 0u);

  // Disconnect: the guard is gone and traffic goes direct again.
  ::kill(static_cast<pid_t>(ctl.processId()), SIGINT);
  EXPECT_TRUE(ctl.waitForFinished(20000));
  EXPECT_TRUE(out.contains("~ protection off")) << details();
  EXPECT_TRUE(world.client().inetTables().empty());
  world.resetCounters();
  world.probeAll();
  EXPECT_GT(world.counters().at("tcp4_other"), 0u);
}
