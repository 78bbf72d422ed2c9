/*
 * Simulated connection helpers: a phase walk timed by the given clock, a random tunnel address,
 * and counters derived only from the elapsed time.
 */
#include "demo_connection.h"

#include "core/vpn/service_clock.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdint>

using namespace std::chrono_literals;

namespace {
constexpr auto kPhaseTime = 550ms;
constexpr std::int64_t kCap = 2147483648LL;
}  // namespace

QCoro::Task<bool> DemoConnection::walkPhases(ServiceClock* clock, std::function<void(ConnectPhase)> enter,
                                             std::function<bool()> current) {
  // Each phase sleeps kPhaseTime, then checks `current`, so an overtaken attempt stops before
  // entering the next phase; a full walk takes about 1.1 s.
  for (const ConnectPhase p : {ConnectPhase::core, ConnectPhase::handshake}) {
    enter(p);
    co_await clock->sleep(kPhaseTime);
    if (!current()) co_return false;
  }
  co_return true;
}

QString DemoConnection::newVirtualIp() {
  auto* rng = QRandomGenerator::global();
  // bounded(255) yields 0 to 254, one draw for each of the last two octets.
  return QStringLiteral("10.66.%1.%2").arg(rng->bounded(255)).arg(rng->bounded(255));
}

VpnSessionStats DemoConnection::stats(std::chrono::milliseconds elapsed, const QString& virtualIp) {
  VpnSessionStats s;
  s.elapsed = elapsed;
  // Only whole seconds count: 2500 ms gives 2 s, so 24576 bytes up and 81920 down; the clamp also
  // keeps a negative elapsed time at zero.
  const std::int64_t seconds = elapsed.count() / 1000;
  s.bytesUp = std::clamp<std::int64_t>(seconds * 12288, 0, kCap);
  s.bytesDown = std::clamp<std::int64_t>(seconds * 40960, 0, kCap);
  s.virtualIp = virtualIp;
  return s;
}
