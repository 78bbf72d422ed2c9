/*
 * Checks that SubscriptionView::daysLeft counts every started day until the end: 36 hours gives 2,
 * exactly one day gives 1, a day and a millisecond gives 2, and zero or past ends give 0.
 */
#include "features/subscription/subscription_view.h"

#include <gtest/gtest.h>

TEST(SubscriptionView, DaysLeftCountStartedDaysUntilTheEnd) {
  const QDateTime now = QDateTime::fromString("2025-03-10T12:00:00Z", Qt::ISODate);
  struct Case {
    qint64 msToEnd;
    int days;
  };
  for (const Case& c :
       {Case{36LL * 3600 * 1000, 2}, Case{60 * 1000, 1}, Case{1, 1}, Case{0, 0}, Case{-5LL * 86'400'000, 0},
        Case{86'400'000, 1}, Case{86'400'001, 2}, Case{30LL * 86'400'000 - 1000, 30}}) {
    EXPECT_EQ(SubscriptionView::daysLeft(now.addMSecs(c.msToEnd), now), c.days) << c.msToEnd;
  }
}
