// The kill switch as the connection service lives it on Linux: the service and the Linux host
// layer drive a real helper in a client network namespace (nftables guard, stand-in core that
// dies shortly after every start). The service goes blocked, retries on its schedule until the
// attempts run out, and through all of it no probe from the client reaches another host; after
// the disconnect traffic flows again. The schedule's delays pass on a manual clock, so the test
// takes seconds; each attempt is still a real start through the helper. Root only.
#include "features/connection/desktop_vless_service.h"
#include "platform/linux/linux_host.h"
#include "support/manual_clock.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "helper_harness.h"
#include "netns.h"

using namespace std::chrono_literals;
using kelvra::helper::test::LeakWorld;
using testsupport::waitUntil;

namespace {

const QString kLink = QStringLiteral(
    "vless://0f2a5a1e-3c4d-4e5f-8a9b-112233445566@vpn.kelvra.test:443?security=tls&sni=vpn.kelvra.test#KS");

VpnServerInfo keyServer() {
  VpnServerInfo s;
  s.id = QStringLiteral("key-ks");
  s.country = QStringLiteral("vpn.kelvra.test:443");
  s.countryCode = QStringLiteral("VL");
  s.city = QStringLiteral("KS");
  s.real = true;
  s.link = kLink;
  return s;
}

TEST(KillSwitchRetries, TheServiceRetriesBehindTheGuardUntilItGivesUpAndNothingLeaks) {
  namespace ht = kelvra::helper::test;
  if (!ht::isRoot()) GTEST_SKIP() << "needs root for network namespaces and nftables";
  LeakWorld world;
  if (!world.ready()) GTEST_SKIP() << "cannot build the client and world namespaces";
  world.client().etcFile("hosts",
                         std::string("127.0.0.1 localhost\n") + LeakWorld::kServer4 + " vpn.kelvra.test\n");
  world.client().etcFile("resolv.conf", std::string("nameserver ") + LeakWorld::kSystemResolver + "\n");

  ht::TempDir dir;
  ht::FakePfctl pfctl{dir / "pf"};  // required by the harness, never run here
  ht::HelperProcess::Options options;
  options.netns = world.client().name();
  options.socketPath = dir / "h.sock";
  // Every core dies 400 ms after it started, as a core that cannot reach its server would.
  options.env = {{"KELVRA_FAKE_CORE_EXIT_AFTER_MS", "400"}, {"KELVRA_FAKE_CORE_EXIT_CODE", "1"}};
  ht::HelperProcess helper(dir, pfctl, options);
  ASSERT_TRUE(helper.waitForLog("nft at /usr/sbin/nft")) << helper.stderrText();

  QTemporaryDir qdir;
  qputenv("KELVRA_HELPER_SOCKET", QByteArray::fromStdString(options.socketPath));
  qputenv("KELVRA_PROXY_STATE", qdir.filePath("proxy-state.json").toUtf8());
  qputenv("KELVRA_GSETTINGS_KEYFILE", "");
  LinuxHost host;
  testsupport::ManualClock clock;
  DesktopVlessService::Settings settings;
  settings.bypassApps = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
  settings.killSwitch = []() -> QCoro::Task<bool> { co_return true; };
  auto probe = [](bool) -> QCoro::Task<TunnelCheck> {
    TunnelCheck check;
    check.ok = true;
    co_return check;
  };
  DesktopVlessService svc(&host, &clock, settings, probe);

  // Probes at the other host from the client, all the way through.
  world.resetCounters();
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread stream([&] {
    world.client().within([&] {
      while (!stop) {
        kelvra::helper::test::sendUdp(LeakWorld::kOther4, LeakWorld::kOtherPort);
        kelvra::helper::test::sendUdp(LeakWorld::kOther6, LeakWorld::kOtherPort);
        kelvra::helper::test::sendUdp(LeakWorld::kOtherResolver, 53);
        ++sent;
        std::this_thread::sleep_for(5ms);
      }
    });
  });
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joiner() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } joiner{stop, stream};
  auto leaks = [&] {
    const auto seen = world.counters();
    return seen.at("udp4_other") + seen.at("udp6_other") + seen.at("dns_other");
  };

  // The service's own waits run on the manual clock, so its calls are not awaited here: the test
  // watches the state while the event loop runs.
  svc.connect(keyServer(), kLink);
  EXPECT_TRUE(waitUntil([&] { return svc.killSwitchRequested(); }, 10000));
  ASSERT_TRUE(waitUntil([&] { return svc.state() == VpnConnectionState::blocked; }, 10000))
      << svc.stateName().toStdString() << " " << svc.errorText().toStdString() << "\n"
      << helper.stderrText();
  // From here on the guard stands: nothing may arrive any more.
  world.resetCounters();
  ASSERT_EQ(svc.killSwitch(), (KillSwitchStatus{1, KillSwitchStatus::kMaxAttempts, false}));

  auto starts = [&] {
    const std::string text = helper.stderrText();
    int count = 0;
    for (size_t at = 0; (at = text.find("sing-box started, pid", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  for (int attempt = 1; attempt <= KillSwitchStatus::kMaxAttempts; ++attempt) {
    // The schedule's delay passes: the retry starts a core through the helper, the core dies
    // again and the service is back to blocked with the next attempt planned (or none left).
    clock.advance(kReconnectPolicy.delay(attempt));
    ASSERT_TRUE(waitUntil(
        [&] {
          const auto hold = svc.killSwitch();
          return starts() == attempt + 1 && svc.state() == VpnConnectionState::blocked && hold &&
                 (hold->attempt == attempt + 1 || hold->exhausted);
        },
        10000))
        << "attempt " << attempt << ": " << svc.stateName().toStdString() << " "
        << svc.errorText().toStdString() << " starts " << starts();
    EXPECT_EQ(leaks(), 0u) << "during attempt " << attempt;
  }
  EXPECT_EQ(svc.killSwitch(),
            (KillSwitchStatus{KillSwitchStatus::kMaxAttempts, KillSwitchStatus::kMaxAttempts, true}));
  // No further attempt comes, and the guard still holds.
  clock.advance(120s);
  waitUntil([] { return false; }, 500);
  EXPECT_EQ(starts(), KillSwitchStatus::kMaxAttempts + 1);
  EXPECT_EQ(svc.state(), VpnConnectionState::blocked);
  EXPECT_EQ(leaks(), 0u) << "after the attempts ran out";
  EXPECT_GT(sent.load(), 50);

  svc.disconnect();
  EXPECT_TRUE(waitUntil([&] { return svc.state() == VpnConnectionState::disconnected; }, 10000));
  EXPECT_TRUE(waitUntil([&] { return leaks() > 0; }, 5000)) << "traffic still held after the disconnect";
}

}  // namespace
