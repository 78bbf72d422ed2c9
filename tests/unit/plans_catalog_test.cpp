/*
 * Tests the plan catalogue: totals and per-month prices for each period, discount percentages, and
 * the wording of periods, labels and features in English and Russian. The language is switched
 * through a scoped guard, so each block sees one language and the previous one returns afterwards.
 */
#include "core/api/plans_catalog.h"
#include "core/l10n/l.h"

#include <gtest/gtest.h>

namespace {
// Saves the global language when built, sets the given one, and puts the saved one back when
// destroyed.
struct Lang {
  AppLang saved = L::lang;
  explicit Lang(AppLang l) { L::lang = l; }
  ~Lang() { L::lang = saved; }
};
const QString kPlus = QStringLiteral("plus");
const QString kPremium = QStringLiteral("premium");
}  // namespace

TEST(PlansCatalog, Arithmetic) {
  struct Case {
    const QString& plan;
    PlanPeriod period;
    int days;
    double total;
    double perMonth;
  };
  // Per-month is the total divided by the period in months, where a day plan counts days/30
  // months: 7 days at 2.73 gives 2.73 / (7/30) ≈ 11.70, and 45 days is 1.5 months.
  const Case cases[] = {
      {kPlus, PlanPeriod::days, 7, 2.73, 2.73 / (7 / 30.0)},
      {kPremium, PlanPeriod::days, 45, 35.55, 35.55 / 1.5},
      {kPlus, PlanPeriod::days, 30, 11.7, 11.7},
      {kPlus, PlanPeriod::month, 12, 3.99, 3.99},  // the day count is ignored
      {kPlus, PlanPeriod::year, 0, 35.88, 2.99},
      {kPremium, PlanPeriod::year2, 0, 114.99, 114.99 / 24},
      {kPremium, PlanPeriod::quarter, 0, 20.99, 20.99 / 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(planPeriodName(c.period).toStdString() + " " + std::to_string(c.days));
    EXPECT_DOUBLE_EQ(PlansCatalog::total(c.plan, c.period, c.days), c.total);
    EXPECT_NEAR(PlansCatalog::perMonth(c.plan, c.period, c.days), c.perMonth, 1e-9);
  }
  // Day totals are whole cents however many days.
  for (int d = 1; d <= 400; ++d) {
    // Prices every day count from 1 to 400 and requires the total times 100 to be an integer
    // within 1e-6.
    const double t = PlansCatalog::total(kPremium, PlanPeriod::days, d);
    EXPECT_NEAR(t * 100, std::round(t * 100), 1e-6);
  }
}

TEST(PlansCatalog, Discounts) {
  // Day plans carry no discount at any length.
  EXPECT_EQ(PlansCatalog::discountPercent(PlanPeriod::days, 7), 0);
  EXPECT_EQ(PlansCatalog::discountPercent(PlanPeriod::days, 300), 0);
  EXPECT_EQ(PlansCatalog::discountPercent(PlanPeriod::month), 0);
  EXPECT_EQ(PlansCatalog::discountPercent(PlanPeriod::quarter), 17);
  EXPECT_EQ(PlansCatalog::discountPercent(PlanPeriod::half), 21);
  EXPECT_EQ(PlansCatalog::discountPercent(PlanPeriod::year), 25);
  EXPECT_EQ(PlansCatalog::discountPercent(PlanPeriod::year2), 39);
}

TEST(PlansCatalog, Wording) {
  {
    Lang en(AppLang::en);
    EXPECT_EQ(PlansCatalog::forPeriod(PlanPeriod::days, 21), "for 21 days");
    EXPECT_EQ(PlansCatalog::forPeriod(PlanPeriod::year), "per year");
    EXPECT_EQ(PlansCatalog::label(PlanPeriod::days), "By days");
    EXPECT_EQ(PlansCatalog::plans().at(1).features.first(), "5 devices at once");
  }
  Lang ru(AppLang::ru);
  // Russian picks the noun by the number. A number ending in 1, but not 11, takes день. One ending
  // in 2 to 4, but not 12 to 14, takes дня. All others, including 0, take дней. The cases 101, 111
  // and 112 check that the rule holds past 100.
  const std::pair<int, const char*> days[] = {
      {1, "за 1 день"},     {21, "за 21 день"},   {22, "за 22 дня"},    {24, "за 24 дня"},
      {25, "за 25 дней"},   {11, "за 11 дней"},   {12, "за 12 дней"},   {14, "за 14 дней"},
      {111, "за 111 дней"}, {112, "за 112 дней"}, {101, "за 101 день"}, {0, "за 0 дней"}};
  for (const auto& [n, text] : days)
    EXPECT_EQ(PlansCatalog::forPeriod(PlanPeriod::days, n), QString::fromUtf8(text));
  EXPECT_EQ(PlansCatalog::forPeriod(PlanPeriod::half), QString::fromUtf8("за 6 месяцев"));
  EXPECT_EQ(PlansCatalog::label(PlanPeriod::year2), QString::fromUtf8("2 года"));
  const auto plans = PlansCatalog::plans();
  // Three plans: the free one first, the second highlighted.
  ASSERT_EQ(plans.size(), 3);
  EXPECT_EQ(plans[0].id, "free");
  EXPECT_TRUE(plans[1].highlighted);
  EXPECT_EQ(plans[2].features.at(2), QString::fromUtf8("Reality — для сетей с DPI"));
  // An unknown period name gives no value.
  EXPECT_EQ(planPeriodFromName(QStringLiteral("year2")), PlanPeriod::year2);
  EXPECT_FALSE(planPeriodFromName(QStringLiteral("week")).has_value());
}
