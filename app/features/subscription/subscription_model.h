#pragma once

#include "core/api/api_client.h"
#include "features/home/ui_context.h"
#include "features/subscription/subscription_view.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppFx;
class AuthState;

// One period chip of the plans tab. Kept for the screen's life; its values change in place.
class PeriodChipItem : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString period READ period CONSTANT)
  Q_PROPERTY(QString label READ label NOTIFY changed)
  Q_PROPERTY(QString discount READ discount NOTIFY changed)
  Q_PROPERTY(bool selected READ selected NOTIFY changed)
 public:
  PeriodChipItem(PlanPeriod period, QObject* parent) : QObject(parent), _period(period) {}
  QString period() const { return planPeriodName(_period); }
  QString label() const { return _chip.label; }
  QString discount() const { return _chip.discount; }
  bool selected() const { return _chip.selected; }
  void set(const SubscriptionView::Chip& chip);

 signals:
  void changed();

 private:
  PlanPeriod _period;
  SubscriptionView::Chip _chip;
};

// One plan card of the plans tab. Kept for the screen's life; its values change in place.
class PlanCardItem : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString planId READ planId CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString tag READ tag NOTIFY changed)
  Q_PROPERTY(bool current READ current NOTIFY changed)
  Q_PROPERTY(bool highlighted READ highlighted NOTIFY changed)
  Q_PROPERTY(QString price READ price NOTIFY changed)
  Q_PROPERTY(QString subLine READ subLine NOTIFY changed)
  Q_PROPERTY(QStringList features READ features NOTIFY changed)
  Q_PROPERTY(QString button READ button NOTIFY changed)
  Q_PROPERTY(bool solid READ solid NOTIFY changed)
  Q_PROPERTY(bool actionable READ actionable NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
 public:
  PlanCardItem(QString planId, QObject* parent) : QObject(parent), _id(std::move(planId)) {}
  QString planId() const { return _id; }
  QString title() const { return _card.title; }
  QString tag() const { return _card.tag; }
  bool current() const { return _card.current; }
  bool highlighted() const { return _card.highlighted; }
  QString price() const { return _card.price; }
  QString subLine() const { return _card.subLine; }
  QStringList features() const { return _card.features; }
  QString button() const { return _card.button; }
  bool solid() const { return _card.solid; }
  // The button has an action at all (an outline button without one is drawn dimmed).
  bool actionable() const { return _card.action != SubscriptionView::ButtonAction::none; }
  bool busy() const { return _card.busy; }
  bool enabled() const { return _card.enabled; }
  const SubscriptionView::Card& card() const { return _card; }
  void set(const SubscriptionView::Card& card);

 signals:
  void changed();

 private:
  QString _id;
  SubscriptionView::Card _card;
};

// The plans tab: the chosen period and day count, the cards derived from them and from the
// account, and the purchase. The screen makes one when it is first shown and keeps it; work
// that outlives the model (an invoice answering late) is dropped.
class SubscriptionModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString period READ period NOTIFY changed)
  Q_PROPERTY(int days READ days NOTIFY changed)
  Q_PROPERTY(int minDays READ minDays CONSTANT)
  Q_PROPERTY(int maxDays READ maxDays CONSTANT)
  Q_PROPERTY(bool daysPicker READ daysPicker NOTIFY changed)
  Q_PROPERTY(bool fewerEnabled READ fewerEnabled NOTIFY changed)
  Q_PROPERTY(bool moreEnabled READ moreEnabled NOTIFY changed)
  Q_PROPERTY(QList<QObject*> chips READ chips CONSTANT)
  Q_PROPERTY(QList<QObject*> cards READ cards CONSTANT)
 public:
  struct Deps {
    AuthState* auth = nullptr;
    AppFx* fx = nullptr;
    // Notices, the sign-in and registration screens, the browser.
    std::shared_ptr<UiContext> ui;
    ApiConfig api;
    QString webOrigin;               // the refund policy lives there
    std::function<QDateTime()> now;  // defaults to the system clock
  };

  explicit SubscriptionModel(Deps deps, QObject* parent = nullptr);
  ~SubscriptionModel() override;

  QString period() const { return planPeriodName(_period); }
  int days() const { return _days; }
  int minDays() const { return SubscriptionView::kMinDays; }
  int maxDays() const { return SubscriptionView::kMaxDays; }
  bool daysPicker() const { return _view.daysPicker; }
  bool fewerEnabled() const { return _view.fewerEnabled; }
  bool moreEnabled() const { return _view.moreEnabled; }
  QList<QObject*> chips() const { return _chips; }
  QList<QObject*> cards() const { return _cards; }
  const SubscriptionView::View& view() const { return _view; }

  // A chip was pressed: the selection sound, then the period.
  Q_INVOKABLE void selectPeriod(const QString& name);
  // Any change of the picker (buttons or slider); kept within 7…29.
  Q_INVOKABLE void setDays(int days);
  // The button of a card: registration for a guest's free card, the purchase for a paid one.
  Q_INVOKABLE void press(const QString& planId);
  Q_INVOKABLE void openRefundPolicy();
  // Derives again (days left move on with the clock; the screen asks when it is shown).
  Q_INVOKABLE void refresh();

  // The purchase of one paid plan; completes when it has ended either way.
  QCoro::Task<void> buy(QString planId);

 signals:
  void changed();

 private:
  std::optional<QString> _accountPlan() const;
  void _derive();

  Deps _deps;
  QPointer<AuthState> _auth;
  PlanPeriod _period = SubscriptionView::kInitialPeriod;
  int _days = SubscriptionView::kInitialDays;
  std::optional<QString> _buyingPlan;
  SubscriptionView::View _view;
  QList<QObject*> _chips;
  QList<QObject*> _cards;
  quint64 _authListener = 0;
};
