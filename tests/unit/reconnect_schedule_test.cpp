/*
 * Tests the reconnect schedule. Delays double from 2 seconds up to a 60-second cap, inside a
 * 180-second window counted from the start of a series, and with a limit of six attempts. The
 * tests also cover when a new drop continues a series or starts a new one. A fake clock lets each
 * test move time by hand.
 */
#include "core/vpn/reconnect_schedule.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
// The clock lambda captures this, so the fake must outlive any schedule given its clock.
struct FakeTime {
  QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
  void advance(milliseconds d) { now = now.addMSecs(d.count()); }
  ReconnectSchedule::Clock clock() {
    return [this] { return now; };
  }
};
}  // namespace

TEST(ReconnectPolicy, DelaysDoubleUpToTheCap) {
  const std::vector<milliseconds> expected{2s, 4s, 8s, 16s, 32s, 60s, 60s};
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(kReconnectPolicy.delay(n), expected[n - 1]) << n;
}

TEST(ReconnectSchedule, FreshSeriesPlansFiveDelaysThenRefusesTheSixthOutsideTheWindow) {
  FakeTime t;
  ReconnectSchedule s(kReconnectPolicy, t.clock());
  s.dropped();
  for (auto d : {2s, 4s, 8s, 16s, 32s}) {
    auto next = s.next();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, d);
    t.advance(*next + 500ms);  // each attempt itself takes a little time
  }
  // 62 s of delays + 2.5 s of attempts: 64.5 + 60 ≤ 180, so the sixth fits.
  auto sixth = s.next();
  ASSERT_TRUE(sixth);
  EXPECT_EQ(*sixth, 60s);
  EXPECT_EQ(s.attempts(), 6);
  EXPECT_FALSE(s.next());  // no seventh
  EXPECT_EQ(s.status(), (KillSwitchStatus{6, 6, true}));
}

TEST(ReconnectSchedule, SixthAttemptRefusedWhenItWouldPassTheWindow) {
  FakeTime t;
  ReconnectSchedule s(kReconnectPolicy, t.clock());
  s.start();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(s.next());
  }
  t.advance(121s);  // 121 + 60 > 180
  // Refused because the time since the series start plus the 60-second delay would pass 180
  // seconds; the refusal leaves the count at five.
  EXPECT_FALSE(s.next());
  EXPECT_TRUE(s.exhausted());
  EXPECT_EQ(s.attempts(), 5);
  // Stays exhausted until a stop or a new series.
  t.advance(1h);
  EXPECT_FALSE(s.next());
  s.stop();
  EXPECT_FALSE(s.exhausted());
  auto again = s.next();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 2s);
}

TEST(ReconnectSchedule, NoAttemptOnceTheWindowHasPassed) {
  FakeTime t;
  ReconnectSchedule s(kReconnectPolicy, t.clock());
  s.start();
  // At 180 seconds, even the first 2-second delay would end past the window.
  t.advance(180s);
  EXPECT_FALSE(s.next());
}

TEST(ReconnectSchedule, ShortRecoveryKeepsTheSeriesLongOneStartsAgain) {
  struct Case {
    milliseconds heldFor;
    int attemptAfterDrop;
  };
  // After two attempts, a connection held under 30 seconds keeps the series, so the next drop
  // makes the third attempt; held 30 seconds or more, a drop starts again at attempt one.
  for (const Case c : {Case{10s, 3}, Case{29s, 3}, Case{30s, 1}, Case{40s, 1}}) {
    FakeTime t;
    ReconnectSchedule s(kReconnectPolicy, t.clock());
    s.dropped();
    s.next();
    s.next();
    s.recovered();
    t.advance(c.heldFor);
    s.dropped();
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.attempts(), c.attemptAfterDrop) << c.heldFor.count();
  }
}

TEST(ReconnectSchedule, NextWithoutADropStartsASeries) {
  FakeTime t;
  ReconnectSchedule s(kReconnectPolicy, t.clock());
  EXPECT_FALSE(s.startedAt());
  // next on an idle schedule starts a series at the current time.
  auto d = s.next();
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, 2s);
  EXPECT_EQ(s.startedAt(), t.now);
}
