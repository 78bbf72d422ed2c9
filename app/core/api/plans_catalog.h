#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Purchase periods, in the order the subscription screen lists them. The name of each value is
// also its wire form (the "period" of an invoice).
enum class PlanPeriod { days, month, quarter, half, year, year2 };

QString planPeriodName(PlanPeriod period);
std::optional<PlanPeriod> planPeriodFromName(const QString& name);
QVector<PlanPeriod> allPlanPeriods();

// One plan as the subscription screen describes it.
struct PlanInfo {
  QString id;            // "free", "plus", "premium" (the service's plan names)
  QString title;         // "Free", "Plus", "Premium"
  QStringList features;  // in the current language
  bool highlighted = false;
};

// The price list and its arithmetic (US dollars). Pure functions; an unknown plan id is a
// programming error (the paid ids are "plus" and "premium").
namespace PlansCatalog {
// The three plans, features chosen in the current language.
QVector<PlanInfo> plans();
bool isPaidPlan(const QString& id);
// `days`: the day price times the day count, rounded to whole cents (half away from zero);
// other periods: the listed price (the day count is ignored).
double total(const QString& plan, PlanPeriod period, int days = 0);
// How many months the period counts for (`days`: days / 30).
double months(PlanPeriod period, int days = 0);
// total divided by the months of the period (`days`: by days / 30).
double perMonth(const QString& plan, PlanPeriod period, int days = 0);
// The Plus plan's monthly saving against its monthly price, whole percent; 0 for days, month.
int discountPercent(PlanPeriod period, int days = 0);
// Short period name: "By days", "Month", "3 months", …
QString label(PlanPeriod period);
// "for 7 days", "per month", … (Russian: "за 21 день", "за 22 дня", "за 25 дней").
QString forPeriod(PlanPeriod period, int days = 0);
// The Russian word for n days: "день", "дня" or "дней".
QString russianDays(int n);
}  // namespace PlansCatalog
