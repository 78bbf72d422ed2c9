/*
 * Holds the price list and derives every displayed amount from it. Prices are looked up by plan
 * id, with the PlanPeriod's underlying value used as the column index, so the enum order must
 * match the column order of kPrices. total turns cents into dollars, perMonth divides that by the
 * period's months, and discountPercent compares Plus's per-month price for a period with its
 * monthly price. The text functions give the period labels, the wire names and the Russian plural
 * forms for day counts.
 */
#include "plans_catalog.h"

#include "core/l10n/l.h"

#include <cmath>
#include <stdexcept>

namespace {
// Prices in whole cents, so that day totals are exact before rounding to cents.
struct PriceRow {
  const char* plan;
  // Indexed by static_cast<int>(PlanPeriod), so adding or reordering a period needs the same
  // change in every row.
  int cents[6];  // days (per day), month, quarter, half, year, year2
};
constexpr PriceRow kPrices[] = {
    {"plus", {39, 399, 999, 1899, 3588, 5799}},
    {"premium", {79, 799, 2099, 3899, 7188, 11499}},
};

// Only the two paid plans have rows; "free" or any other id throws std::invalid_argument.
int cents(const QString& plan, PlanPeriod period) {
  for (const auto& row : kPrices)
    if (plan == QLatin1String(row.plan)) return row.cents[static_cast<int>(period)];
  throw std::invalid_argument("unknown paid plan: " + plan.toStdString());
}

double roundCents(double dollars) {
  // std::round rounds halves away from zero, so 0.125 dollars becomes 12.5 cents, then 13, then
  // 0.13.
  return std::round(dollars * 100.0) / 100.0;
}
}  // namespace

double PlansCatalog::months(PlanPeriod period, int days) {
  switch (period) {
    case PlanPeriod::days:
      // Days count as 30-day months: 45 days give 1.5 months, and a day count of 0 gives 0.
      return days / 30.0;
    case PlanPeriod::month:
      return 1;
    case PlanPeriod::quarter:
      return 3;
    case PlanPeriod::half:
      return 6;
    case PlanPeriod::year:
      return 12;
    case PlanPeriod::year2:
      return 24;
  }
  // Reached only for a value outside the enumerators, which counts as one month.
  return 1;
}

QString planPeriodName(PlanPeriod period) {
  switch (period) {
    case PlanPeriod::days:
      return QStringLiteral("days");
    case PlanPeriod::month:
      return QStringLiteral("month");
    case PlanPeriod::quarter:
      return QStringLiteral("quarter");
    case PlanPeriod::half:
      return QStringLiteral("half");
    case PlanPeriod::year:
      return QStringLiteral("year");
    case PlanPeriod::year2:
      return QStringLiteral("year2");
  }
  return {};
}

std::optional<PlanPeriod> planPeriodFromName(const QString& name) {
  // Inverse of planPeriodName: "year2" gives PlanPeriod::year2, and an unknown name such as "week"
  // gives absent.
  for (PlanPeriod p : allPlanPeriods())
    if (planPeriodName(p) == name) return p;
  return std::nullopt;
}

QVector<PlanPeriod> allPlanPeriods() {
  return {PlanPeriod::days, PlanPeriod::month, PlanPeriod::quarter,
          PlanPeriod::half, PlanPeriod::year,  PlanPeriod::year2};
}

namespace PlansCatalog {

QVector<PlanInfo> plans() {
  return {
      {QStringLiteral("free"),
       QStringLiteral("Free"),
       {L::t("1 устройство", "1 device"), L::t("Базовые серверы", "Basic servers"),
        L::t("Средняя скорость", "Average speed"),
        L::t("Без рекламы, 2 ГБ трафика в день", "No ads, 2 GB of traffic per day")},
       false},
      {QStringLiteral("plus"),
       QStringLiteral("Plus"),
       {L::t("5 устройств одновременно", "5 devices at once"), L::t("Максимальная скорость", "Maximum speed"),
        L::t("Все серверы, включая новые", "All servers, including new ones"),
        L::t("Защита от DNS-утечек", "DNS leak protection"),
        L::t("Приоритетная поддержка", "Priority support")},
       true},
      {QStringLiteral("premium"),
       QStringLiteral("Premium"),
       {L::t("Всё из Plus, 10 устройств", "Everything in Plus, 10 devices"),
        L::t("Приоритет на новых локациях", "Priority on new locations"),
        L::t("Reality — для сетей с DPI", "Reality — for networks with DPI"),
        L::t("Личная поддержка в чате", "Personal chat support")},
       false},
  };
}

bool isPaidPlan(const QString& id) {
  return id == QLatin1String("plus") || id == QLatin1String("premium");
}

double total(const QString& plan, PlanPeriod period, int days) {
  const int price = cents(plan, period);
  // The day price is multiplied before dividing by 100, so the product stays exact: 7 Plus days
  // are 39 × 7 = 273 cents, or 2.73 dollars.
  if (period == PlanPeriod::days) return roundCents(static_cast<double>(price) * days / 100.0);
  // A fixed period ignores days: Plus half is 1899 cents, or 18.99.
  return price / 100.0;
}

double perMonth(const QString& plan, PlanPeriod period, int days) {
  // For example, Plus year gives 35.88 / 12 = 2.99 per month.
  return total(plan, period, days) / months(period, days);
}

int discountPercent(PlanPeriod period, int days) {
  if (period == PlanPeriod::days || period == PlanPeriod::month) return 0;
  // Only Plus prices are compared, whichever plan the caller is showing.
  const double monthly = cents(QStringLiteral("plus"), PlanPeriod::month) / 100.0;
  // Plus quarter: 9.99 / 3 = 3.33 a month, and 1 − 3.33 / 3.99 ≈ 0.165, so 17%. Plus year gives
  // 2.99 against 3.99, which is 25%.
  return static_cast<int>(
      std::round((1.0 - perMonth(QStringLiteral("plus"), period, days) / monthly) * 100.0));
}

QString label(PlanPeriod period) {
  switch (period) {
    case PlanPeriod::days:
      return L::t("По дням", "By days");
    case PlanPeriod::month:
      return L::t("Месяц", "Month");
    case PlanPeriod::quarter:
      return L::t("3 месяца", "3 months");
    case PlanPeriod::half:
      return L::t("6 месяцев", "6 months");
    case PlanPeriod::year:
      return L::t("Год", "Year");
    case PlanPeriod::year2:
      return L::t("2 года", "2 years");
  }
  return {};
}

QString russianDays(int n) {
  const int mod10 = n % 10;
  const int mod100 = n % 100;
  // 21 and 101 give "день", but 11 does not, because its mod100 is 11.
  if (mod10 == 1 && mod100 != 11) return QStringLiteral("день");
  // 22–24 give "дня", while 12–14 are excluded by the mod100 test. Those, 0, 5–20 and 25–30 all
  // fall through to "дней".
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return QStringLiteral("дня");
  return QStringLiteral("дней");
}

QString forPeriod(PlanPeriod period, int days) {
  switch (period) {
    case PlanPeriod::days:
      return L::t(QStringLiteral("за %1 %2").arg(days).arg(russianDays(days)),
                  QStringLiteral("for %1 days").arg(days));
    case PlanPeriod::month:
      return L::t("за месяц", "per month");
    case PlanPeriod::quarter:
      return L::t("за 3 месяца", "for 3 months");
    case PlanPeriod::half:
      return L::t("за 6 месяцев", "for 6 months");
    case PlanPeriod::year:
      return L::t("за год", "per year");
    case PlanPeriod::year2:
      return L::t("за 2 года", "for 2 years");
  }
  return {};
}

}  // namespace PlansCatalog
