/*
 * Checks ConsoleLog: a fresh log already holds one info line, the log keeps at most sixty entries
 * by dropping the oldest, each add calls every listener, tail returns the newest entries, and
 * entries keep the order they were added in.
 */
#include "core/net/console_log.h"

#include <gtest/gtest.h>

TEST(ConsoleLog, StartsWithItsFirstLine) {
  ConsoleLog log;
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].text, QStringLiteral("kelvra vpn 0.3.0 · linux"));
  EXPECT_EQ(entries[0].tone, ConsoleTone::info);
}

TEST(ConsoleLog, KeepsTheNewestSixtyInOrder) {
  ConsoleLog log;
  int notified = 0;
  log.addListener([&] { ++notified; });
  // One starting line plus 100 adds makes 101, so 41 are dropped (the starting line and 0 to 39),
  // leaving 40 to 99 with one notification per add.
  for (int i = 0; i < 100; ++i) log.add(QString::number(i));
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 60);
  EXPECT_EQ(entries.front().text, "40");
  EXPECT_EQ(entries.back().text, "99");
  EXPECT_EQ(notified, 100);
}

TEST(ConsoleLog, TailAndTones) {
  ConsoleLog log;
  log.ok(QStringLiteral("a"));
  log.warn(QStringLiteral("b"));
  auto tail = log.tail(10);
  // The starting line plus a and b make three, and asking for ten returns all of them.
  ASSERT_EQ(tail.size(), 3);
  tail = log.tail(2);
  ASSERT_EQ(tail.size(), 2);
  EXPECT_EQ(tail[0].text, "a");
  EXPECT_EQ(tail[0].tone, ConsoleTone::ok);
  EXPECT_EQ(tail[1].tone, ConsoleTone::warn);
  log.err(QStringLiteral("c"));
  EXPECT_EQ(log.tail(1)[0].tone, ConsoleTone::err);
  EXPECT_TRUE(log.tail(0).isEmpty());
}

TEST(ConsoleLog, SameMillisecondKeepsOrderOfAdding) {
  ConsoleLog log;
  for (int i = 0; i < 5; ++i) log.add(QString::number(i));
  const auto e = log.entries();
  // Index i + 1 because entry 0 is the starting line; the adds run back to back, so order must not
  // depend on distinct timestamps.
  for (int i = 1; i < 5; ++i) EXPECT_EQ(e[i + 1].text, QString::number(i));
}
