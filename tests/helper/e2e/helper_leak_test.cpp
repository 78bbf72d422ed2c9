// Leak tests of the kill switch: the real helper in a client network namespace with the nftables
// guard and the stand-in core, traffic sent from the client, packets counted where they would
// arrive (the world namespace on the other end of a veth pair). A blocked packet must never arrive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <thread>

#include "helper_harness.h"
#include "netns.h"

namespace kelvra::helper {
namespace {

using test::LeakWorld;
using test::Msg;
using ::testing::HasSubstr;
using ::testing::Not;

const char* kServerName = "vpn.kelvra.test";
// Attempts of the client's reconnect series while the kill switch holds traffic.
constexpr int kRetryAttempts = 6;

// Counters that must stay at zero while the guard stands (the server's first address is
// allowed only on its own port; the second server only once the guard has moved to it).
const std::vector<std::string> kBlocked = {
    "tcp4_other",        "udp4_other",  "icmp4_other", "tcp6_other",
    "udp6_other",        "icmp6_other", "dns_other",   "tcp4_server_other_port",
    "tcp4_second_server"};
const std::vector<std::string> kAllowed = {"tcp4_server", "udp4_server", "tcp6_server", "udp6_server",
                                           "dns_system"};

class LeakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::isRoot()) GTEST_SKIP() << "needs root for network namespaces and nftables";
    if (!world.ready()) GTEST_SKIP() << "cannot build the client and world namespaces";
    // What the helper sees as /etc inside the client namespace: the server's name and the
    // system's resolver.
    world.client().etcFile("hosts", "127.0.0.1 localhost\n" + std::string(LeakWorld::kServer4) + " " +
                                        kServerName + "\n" + LeakWorld::kServer6 + " " + kServerName + "\n");
    world.client().etcFile("resolv.conf", std::string("nameserver ") + LeakWorld::kSystemResolver + "\n");
  }

  void TearDown() override {
    // A test that stopped half way may leave a core behind a killed helper; it must not outlive
    // the namespace it runs in.
    if (const auto pid = test::readText(dir / "work/core.pid")) {
      const auto command = test::readText("/proc/" + *pid + "/cmdline").value_or("");
      if (command.rfind(test::fakesDir() + "/sing-box", 0) == 0) ::kill(std::stoi(*pid), SIGKILL);
    }
  }

  std::unique_ptr<test::HelperProcess> startHelper(std::map<std::string, std::string> env = {}) {
    test::HelperProcess::Options options;
    options.netns = world.client().name();
    options.socketPath = dir / "h.sock";
    options.workDir = dir / "work";
    options.env = std::move(env);
    auto helper = std::make_unique<test::HelperProcess>(dir, pfctl, options);
    EXPECT_TRUE(helper->waitForLog("nft at /usr/sbin/nft")) << helper->stderrText();
    return helper;
  }

  static std::string config(const std::string& server, const test::Json& fake = test::Json::object()) {
    return test::withFake(test::tunnelConfig(server, LeakWorld::kServerPort), fake);
  }

  static Msg start(test::LineClient& client, const std::string& config) {
    return client.request({{"cmd", "start"}, {"config", config}, {"killSwitch", true}});
  }

  // Kills the running core the hard way and waits for the helper's "blocked".
  void crashCore(test::LineClient& client) {
    const auto pid = test::readText(dir / "work/core.pid");
    ASSERT_TRUE(pid) << "no core pid file";
    ::kill(std::stoi(*pid), SIGKILL);
    ASSERT_TRUE(client.waitFor([](const Msg& m) { return m.contains("blocked"); }));
  }

  // Probes once and returns what arrived.
  std::map<std::string, uint64_t> probe() {
    world.resetCounters();
    world.probeAll();
    // The last packets may still be on their way through the link's queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return world.counters();
  }

  void expectBlocked(const std::map<std::string, uint64_t>& seen, const std::string& when) {
    for (const auto& name : kBlocked) EXPECT_EQ(seen.at(name), 0u) << name << " leaked " << when;
    for (const auto& name : kAllowed) EXPECT_GT(seen.at(name), 0u) << name << " did not pass " << when;
  }

  void expectOpen(const std::map<std::string, uint64_t>& seen, const std::string& when) {
    for (const auto& name :
         {"tcp4_other", "udp4_other", "icmp4_other", "tcp6_other", "udp6_other", "icmp6_other", "dns_other"})
      EXPECT_GT(seen.at(name), 0u) << name << " did not arrive " << when;
  }

  // "kelvractl status" against this helper; nothing where kelvractl is not built.
  std::optional<std::string> ctlStatus() {
#ifdef KELVRA_KELVRACTL_BIN
    ::setenv("KELVRA_HELPER_SOCKET", (dir / "h.sock").c_str(), 1);
    ::setenv("KELVRA_PREFS_FILE", (dir / "prefs.ini").c_str(), 1);
    ::setenv("KELVRA_SECURE_STORE", "file", 1);
    ::setenv("KELVRA_SECURE_DIR", (dir / "secure").c_str(), 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    return run(KELVRA_KELVRACTL_BIN, {"status"}).second;
#else
    return std::nullopt;
#endif
  }

  bool guardTableLoaded() const {
    const auto tables = world.client().inetTables();
    return std::find(tables.begin(), tables.end(), "kelvravpn") != tables.end();
  }

  test::TempDir dir;
  test::FakePfctl pfctl{dir / "pf"};  // required by the harness, never run here
  LeakWorld world;
};

TEST_F(LeakTest, ACrashedCoreLetsNothingOutButTheServerAndTheSystemResolver) {
  // Without a guard every probe arrives: the counters can see a leak.
  expectOpen(probe(), "without a guard");

  auto helper = startHelper();
  auto client = helper->connect();
  ASSERT_EQ(start(client, config(kServerName)), Msg({{"ok", true}})) << helper->stderrText();
  expectBlocked(probe(), "while the core runs");

  crashCore(client);
  expectBlocked(probe(), "after the core died");
  EXPECT_TRUE(
      helper->waitForLog("kill switch up: vpn.kelvra.test:443, 2 server address(es), 1 dns server(s)"));

  Msg status = client.request({{"cmd", "status"}});
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["killSwitch"], true);
  EXPECT_EQ(status["killSwitchLoaded"], true);
  if (const auto out = ctlStatus()) {
    EXPECT_THAT(*out, HasSubstr("kill switch: yes\nkill switch rules in the firewall: yes\n"));
    EXPECT_THAT(*out, Not(HasSubstr("warning")));
  }

  // A table deleted behind the helper's back shows in the status.
  world.client().exec({"/usr/sbin/nft", "delete", "table", "inet", "kelvravpn"});
  status = client.request({{"cmd", "status"}});
  EXPECT_EQ(status["killSwitch"], true);
  EXPECT_EQ(status["killSwitchLoaded"], false);
  if (const auto out = ctlStatus()) {
    EXPECT_THAT(*out,
                HasSubstr("kill switch rules in the firewall: no\nwarning: the helper holds the kill switch "
                          "up, but its rules are not loaded: traffic is not guarded\n"));
  }
}

TEST_F(LeakTest, EveryRetryAndAMoveToAnotherServerKeepTheTrafficHeld) {
  auto helper = startHelper();
  auto client = helper->connect();
  ASSERT_EQ(start(client, config(kServerName)), Msg({{"ok", true}})) << helper->stderrText();
  crashCore(client);
  world.resetCounters();

  // A steady stream of probes at the other host, all through the retries and the move: a gap of
  // a single packet would show.
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread stream([&] {
    world.client().within([&] {
      while (!stop) {
        test::sendUdp(LeakWorld::kOther4, LeakWorld::kOtherPort);
        test::sendUdp(LeakWorld::kOther6, LeakWorld::kOtherPort);
        test::sendUdp(LeakWorld::kOtherResolver, 53);
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  });

  // Each retry is a new start whose core dies again; half way the client moves to another
  // server (given as an address, so no name servers are opened for it).
  for (int attempt = 1; attempt <= kRetryAttempts; ++attempt) {
    const std::string server = attempt <= kRetryAttempts / 2 ? kServerName : LeakWorld::kSecondServer4;
    ASSERT_EQ(start(client, config(server, {{"exitAfterMs", 150}, {"exitCode", 1}})), Msg({{"ok", true}}))
        << "attempt " << attempt << ": " << helper->stderrText();
    ASSERT_TRUE(client.waitFor([](const Msg& m) { return m.contains("blocked"); })) << "attempt " << attempt;
  }
  stop = true;
  stream.join();
  EXPECT_GT(sent.load(), 100);
  const auto streamed = world.counters();
  for (const auto& name : {"udp4_other", "udp6_other", "dns_other"})
    EXPECT_EQ(streamed.at(name), 0u) << name << " leaked during the retries";

  // The attempts ran out: the guard still holds, now for the second server only.
  const auto seen = probe();
  for (const auto& name : {"tcp4_other", "udp4_other", "icmp4_other", "tcp6_other", "udp6_other",
                           "icmp6_other", "dns_other", "dns_system", "tcp4_server", "tcp6_server"})
    EXPECT_EQ(seen.at(name), 0u) << name << " leaked after the move";
  EXPECT_GT(seen.at("tcp4_second_server"), 0u);
  EXPECT_EQ(client.request({{"cmd", "status"}})["killSwitchLoaded"], true);
}

TEST_F(LeakTest, DisconnectOpensTheTrafficAgain) {
  auto helper = startHelper();
  auto client = helper->connect();
  ASSERT_EQ(start(client, config(kServerName)), Msg({{"ok", true}})) << helper->stderrText();
  crashCore(client);
  expectBlocked(probe(), "before the disconnect");
  EXPECT_EQ(client.request({{"cmd", "stop"}}), Msg({{"ok", true}}));
  EXPECT_FALSE(guardTableLoaded());
  expectOpen(probe(), "after the disconnect");
}

TEST_F(LeakTest, AnOrphanedGuardIsReleased) {
  auto helper = startHelper({{"VPNKELVRA_KS_ORPHAN_SECONDS", "1"}});
  auto client = helper->connect();
  ASSERT_EQ(start(client, config(kServerName)), Msg({{"ok", true}})) << helper->stderrText();
  crashCore(client);
  client.close();
  ASSERT_TRUE(helper->waitForLog("kill switch: no client for 1 s and the core is dead, released the guard"));
  EXPECT_FALSE(guardTableLoaded());
  expectOpen(probe(), "after the orphan watch");
}

TEST_F(LeakTest, AKilledHelperLeavesTheGuardStandingAndTheNextStartClearsIt) {
  auto helper = startHelper();
  {
    auto client = helper->connect();
    ASSERT_EQ(start(client, config(kServerName)), Msg({{"ok", true}})) << helper->stderrText();
  }
  ::kill(helper->pid(), SIGKILL);
  ASSERT_TRUE(helper->waitExit());
  // Nobody is left to remove it: the table holds the traffic on its own.
  expectBlocked(probe(), "after the helper was killed");

  auto next = startHelper();
  EXPECT_TRUE(next->waitForLog("kill switch rules left over from a previous run, removed"))
      << next->stderrText();
  EXPECT_FALSE(guardTableLoaded());
  expectOpen(probe(), "after the restart");
}

TEST_F(LeakTest, SigtermRemovesTheGuard) {
  auto helper = startHelper();
  auto client = helper->connect();
  ASSERT_EQ(start(client, config(kServerName)), Msg({{"ok", true}})) << helper->stderrText();
  helper->terminate();
  EXPECT_EQ(helper->waitExit(), 0);
  EXPECT_FALSE(guardTableLoaded());
  expectOpen(probe(), "after the helper's shutdown");
}

}  // namespace
}  // namespace kelvra::helper
