/*
 * Pure functions that turn the tab's Inputs into a View. derive() makes one chip per plan period,
 * with its discount text and selection, then sets the day picker's flags and builds one card per
 * catalogue plan through card(). The card's price, sub-line, tag and button come from the
 * account's plan, the purchase under way and the clock. The money helpers format catalogue totals
 * as dollar strings.
 */
#include "subscription_view.h"

#include "core/l10n/l.h"

#include <algorithm>
#include <cmath>

namespace SubscriptionView {

int daysLeft(const QDateTime& end, const QDateTime& now) {
  const qint64 ms = now.msecsTo(end);
  if (ms < 1) return 0;
  constexpr qint64 kDay = 86'400'000;
  // Rounds up by whole days: 1 ms left gives 1, exactly 86,400,000 ms gives 1, and one more
  // millisecond gives 2.
  return static_cast<int>((ms + kDay - 1) / kDay);
}

QString dollars(double amount) {
  return QLatin1Char('$') + QString::number(amount, 'f', 2);
}

int clampDays(int days) {
  return std::clamp(days, kMinDays, kMaxDays);
}

namespace {

// The monthly equivalent of a fixed period to the cent, rounded half away from zero on the
// exact value: $18.99 over six months is $3.165, shown as $3.17, where dividing the dollar
// amount in binary floating point gives 3.16499… and $3.16.
QString monthlyEquivalent(const QString& plan, PlanPeriod period) {
  const qint64 totalCents = std::llround(PlansCatalog::total(plan, period) * 100.0);
  // The total is rounded to whole cents first, so only the division's result is rounded again.
  const qint64 cents = std::llround(static_cast<double>(totalCents) / PlansCatalog::months(period));
  return QStringLiteral("$%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}
}  // namespace

QString priceLine(const QString& plan, PlanPeriod period, int days) {
  if (!PlansCatalog::isPaidPlan(plan)) return QStringLiteral("$0");
  // For the daily period the price is the whole total for the chosen day count, not a monthly
  // figure.
  if (period == PlanPeriod::days) return dollars(PlansCatalog::total(plan, period, days));
  return monthlyEquivalent(plan, period);
}

QString subLine(const QString& plan, PlanPeriod period, int days) {
  if (!PlansCatalog::isPaidPlan(plan)) return L::t("навсегда · карта не нужна", "forever · no card needed");
  switch (period) {
    case PlanPeriod::days:
      // Prices a single day by asking the catalogue for the total of one day.
      return PlansCatalog::forPeriod(period, days) + QStringLiteral(" · ") +
             dollars(PlansCatalog::total(plan, period, 1)) + L::t(" в день", " per day");
    case PlanPeriod::month:
      return L::t("/мес · помесячно, без скидки", "/mo · monthly, no discount");
    default:
      return L::t("/мес · ", "/mo · ") + dollars(PlansCatalog::total(plan, period, days)) + QLatin1Char(' ') +
             PlansCatalog::forPeriod(period, days);
  }
}

namespace {
Card card(const PlanInfo& plan, const Inputs& in) {
  Card c;
  c.id = plan.id;
  c.title = plan.title;
  c.features = plan.features;
  c.current = in.accountPlan && *in.accountPlan == plan.id;
  // A highlighted plan that is current loses the accent outline, and its tag reads "your plan"
  // instead of "popular".
  c.highlighted = plan.highlighted && !c.current;
  if (c.current)
    c.tag = L::t("ваш тариф", "your plan");
  else if (plan.highlighted)
    c.tag = L::t("популярный", "popular");
  c.price = priceLine(plan.id, in.period, in.days);
  c.subLine = subLine(plan.id, in.period, in.days);

  const bool signedIn = in.accountPlan.has_value();
  if (!PlansCatalog::isPaidPlan(plan.id)) {
    if (!signedIn) {
      c.button = L::t("Начать бесплатно", "Start for free");
      c.action = ButtonAction::signUp;
      c.enabled = true;
    } else {
      c.button = c.current ? L::t("Текущий тариф", "Current plan") : L::t("Базовый тариф", "Basic plan");
      // A signed-in account's free card gets an outline button with no action, and it stays
      // disabled by default.
      c.solid = false;
    }
    return c;
  }
  if (c.current) {
    c.button = L::t("Продлить ", "Extend ") + plan.title;
    if (in.planEnd) {
      const int n = daysLeft(*in.planEnd, in.now);
      c.button += QStringLiteral(" · ") +
                  L::t(QStringLiteral("осталось %1 дн.").arg(n), QStringLiteral("%1 days left").arg(n));
    }
  } else {
    c.button = L::t("Оформить ", "Get ") + plan.title;
  }
  c.action = ButtonAction::buy;
  c.busy = in.buyingPlan == plan.id;
  // One invoice at a time: while one is being created the other plan's button waits too.
  c.enabled = !in.buyingPlan.has_value();
  return c;
}
}  // namespace

View derive(const Inputs& in) {
  View v;
  for (PlanPeriod p : allPlanPeriods()) {
    Chip chip;
    chip.period = p;
    chip.label = PlansCatalog::label(p);
    // The discount is looked up with the chosen day count for every period, and a zero or negative
    // result leaves the text empty.
    const int discount = PlansCatalog::discountPercent(p, in.days);
    if (discount > 0) chip.discount = QStringLiteral("\u2212%1%").arg(discount);
    chip.selected = p == in.period;
    v.chips.append(chip);
  }
  v.daysPicker = in.period == PlanPeriod::days;
  v.days = in.days;
  // At 7 days the fewer button is off, and at 29 the more button is off.
  v.fewerEnabled = in.days > kMinDays;
  v.moreEnabled = in.days < kMaxDays;
  for (const PlanInfo& plan : PlansCatalog::plans()) v.cards.append(card(plan, in));
  return v;
}

}  // namespace SubscriptionView
