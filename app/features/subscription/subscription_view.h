#pragma once

#include "core/api/plans_catalog.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Everything the plans tab shows, derived from the chosen period and day count, the account's
// plan and the purchase under way. The QML only lays it out.
namespace SubscriptionView {

// The days picker's range.
constexpr int kMinDays = 7;
constexpr int kMaxDays = 29;
constexpr int kInitialDays = 7;
constexpr PlanPeriod kInitialPeriod = PlanPeriod::year;

struct Inputs {
  PlanPeriod period = kInitialPeriod;
  int days = kInitialDays;
  // The account's plan: absent for a guest, "free" for a signed-in account whose info has not
  // arrived.
  std::optional<QString> accountPlan;
  std::optional<QDateTime> planEnd;
  // The plan whose invoice is being created.
  std::optional<QString> buyingPlan;
  QDateTime now;
};

struct Chip {
  PlanPeriod period = PlanPeriod::month;
  QString label;     // as the catalogue names it; the chip draws it in capitals
  QString discount;  // "−17%", empty without a discount
  bool selected = false;
};

// What a card's button does when pressed.
enum class ButtonAction { none, signUp, buy };

struct Card {
  QString id;
  QString title;
  QString tag;  // "your plan", "popular" or empty
  bool current = false;
  bool highlighted = false;  // outlined in the accent colour (a highlighted plan that is not current)
  QString price;             // "$2.99"
  QString subLine;           // "/mo · $35.88 per year" (drawn in capitals)
  QStringList features;
  QString button;
  bool solid = true;  // solid or outline button
  ButtonAction action = ButtonAction::none;
  bool busy = false;     // this plan's purchase is running
  bool enabled = false;  // the button can be pressed
};

struct View {
  QVector<Chip> chips;
  bool daysPicker = false;
  int days = kInitialDays;
  bool fewerEnabled = false;
  bool moreEnabled = false;
  QVector<Card> cards;
};

View derive(const Inputs& in);

// Whole days from now to the end, rounded up; 0 when less than a millisecond is left.
int daysLeft(const QDateTime& end, const QDateTime& now);
// "$" and the amount with two decimals.
QString dollars(double amount);
// The price line and the sub-line (as written, before upper-casing) of a plan for a period.
QString priceLine(const QString& plan, PlanPeriod period, int days);
QString subLine(const QString& plan, PlanPeriod period, int days);
// The day count kept within the picker's range.
int clampDays(int days);

}  // namespace SubscriptionView
