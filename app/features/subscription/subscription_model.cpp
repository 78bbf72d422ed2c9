/*
 * Keeps the plans tab's inputs (period, day count, plan being bought) and turns them into display
 * values. Every change goes through _derive(), which reads the account from the auth state, calls
 * SubscriptionView::derive() and copies the results into long-lived chip and card items. Those
 * items emit only when their values differ, and then the model emits its own changed signal. buy()
 * is a coroutine: it marks a plan busy, awaits the invoice, and only touches the model again if it
 * still exists.
 */
#include "subscription_model.h"

#include "core/api/api_errors.h"
#include "core/api/humanize_error.h"
#include "core/api/payments_service.h"
#include "core/fx/app_fx.h"
#include "core/l10n/l.h"
#include "features/auth/auth_state.h"

#include <QDebug>
#include <QUrl>

void PeriodChipItem::set(const SubscriptionView::Chip& chip) {
  // Emits only when a shown value differs, so re-deriving with nothing changed leaves the QML
  // untouched; the period is fixed at construction and not compared.
  if (chip.label == _chip.label && chip.discount == _chip.discount && chip.selected == _chip.selected) return;
  _chip = chip;
  emit changed();
}

void PlanCardItem::set(const SubscriptionView::Card& c) {
  const SubscriptionView::Card& o = _card;
  // Every shown field plus the action is compared, so an unchanged card stays silent; the id
  // belongs to the item and is left out.
  if (c.title == o.title && c.tag == o.tag && c.current == o.current && c.highlighted == o.highlighted &&
      c.price == o.price && c.subLine == o.subLine && c.features == o.features && c.button == o.button &&
      c.solid == o.solid && c.action == o.action && c.busy == o.busy && c.enabled == o.enabled)
    return;
  _card = c;
  emit changed();
}

namespace {
// The service's payment page opens in the browser; any other kind of address (a file, a
// program's own scheme) coming back from the network is not handed to the desktop.
bool isWebAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}
}  // namespace

SubscriptionModel::SubscriptionModel(Deps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _auth(_deps.auth) {
  if (!_deps.now) _deps.now = [] { return QDateTime::currentDateTimeUtc(); };
  // The items are made once, in the same order derive() lists its chips and cards, so _derive()
  // can update them by index.
  for (PlanPeriod p : allPlanPeriods()) _chips.append(new PeriodChipItem(p, this));
  for (const PlanInfo& plan : PlansCatalog::plans()) _cards.append(new PlanCardItem(plan.id, this));
  if (_auth) _authListener = _auth->addListener([this] { _derive(); });
  _derive();
}

SubscriptionModel::~SubscriptionModel() {
  if (_auth) _auth->removeListener(_authListener);
}

std::optional<QString> SubscriptionModel::_accountPlan() const {
  if (!_auth || _auth->status() != AuthStatus::signedIn) return std::nullopt;
  return _auth->plan().value_or(QStringLiteral("free"));
}

void SubscriptionModel::_derive() {
  SubscriptionView::Inputs in;
  in.period = _period;
  in.days = _days;
  in.accountPlan = _accountPlan();
  if (in.accountPlan && _auth) in.planEnd = _auth->planExpiresAt();
  in.buyingPlan = _buyingPlan;
  in.now = _deps.now();
  _view = SubscriptionView::derive(in);
  // Each loop stops at the smaller of the two sizes, so a length mismatch updates only the common
  // leading items.
  for (int i = 0; i < _chips.size() && i < _view.chips.size(); ++i)
    static_cast<PeriodChipItem*>(_chips[i])->set(_view.chips[i]);
  for (int i = 0; i < _cards.size() && i < _view.cards.size(); ++i)
    static_cast<PlanCardItem*>(_cards[i])->set(_view.cards[i]);
  emit changed();
}

void SubscriptionModel::refresh() {
  _derive();
}

void SubscriptionModel::selectPeriod(const QString& name) {
  const auto period = planPeriodFromName(name);
  if (!period) return;
  // The sound plays for any known name, even the chip already selected; an unknown name is ignored
  // with no sound.
  if (_deps.fx) _deps.fx->select();
  if (*period == _period) return;
  _period = *period;
  _derive();
}

void SubscriptionModel::setDays(int days) {
  // Clamping comes first: 3 becomes 7 and 40 becomes 29, so an overshoot still moves the count to
  // the edge once.
  days = SubscriptionView::clampDays(days);
  if (days == _days) return;
  _days = days;
  _derive();
}

void SubscriptionModel::press(const QString& planId) {
  for (const SubscriptionView::Card& card : _view.cards) {
    // A disabled card ignores the press, such as a paid card while another invoice is being
    // created; a card with no action simply returns.
    if (card.id != planId || !card.enabled) continue;
    if (card.action == SubscriptionView::ButtonAction::signUp && _deps.ui) {
      _deps.ui->pushRoute(QStringLiteral("/register"));
    } else if (card.action == SubscriptionView::ButtonAction::buy) {
      buy(planId);
    }
    return;
  }
}

void SubscriptionModel::openRefundPolicy() {
  if (_deps.ui) _deps.ui->openUrl(_deps.webOrigin + QStringLiteral("/refund-policy.html"));
}

QCoro::Task<void> SubscriptionModel::buy(QString planId) {
  QString title = planId;
  for (const PlanInfo& plan : PlansCatalog::plans())
    if (plan.id == planId) title = plan.title;
  std::shared_ptr<UiContext> ui = _deps.ui;

  if (!_auth || _auth->status() != AuthStatus::signedIn) {
    if (ui) {
      ui->showNotice(L::t(QStringLiteral("Войдите в аккаунт, чтобы оформить %1").arg(title),
                          QStringLiteral("Sign in to get %1").arg(title)));
      ui->pushRoute(QStringLiteral("/login"));
    }
    co_return;
  }
  if (_buyingPlan) co_return;  // one invoice at a time

  // Marking the plan and deriving before the await shows its card busy and disables the other paid
  // buttons while the request runs.
  _buyingPlan = planId;
  _derive();
  // The period and day count are taken now, so a chip change during the request does not alter
  // what is invoiced.
  const PlanPeriod period = _period;
  const std::optional<int> days = period == PlanPeriod::days ? std::optional<int>(_days) : std::nullopt;
  // Watches this model across the await; after resuming, members are touched only if it still
  // exists.
  QPointer<SubscriptionModel> self(this);
  AppFx* fx = _deps.fx;

  std::optional<InvoiceResult> invoice;
  std::optional<QString> failure;
  bool needsSignIn = false;
  try {
    PaymentsService payments(_deps.api, _auth.data());
    invoice = co_await payments.createInvoice(planId, period, days);
    // A link that is not an http(s) address with a host counts as a failure, so the browser is
    // never asked to open it.
    if (!isWebAddress(invoice->paymentLink)) {
      qDebug().noquote() << "[KelvraVPN] invoice: the payment link is not a web address";
      invoice.reset();
      failure =
          L::t("Не удалось создать счёт, попробуйте позже", "Could not create an invoice, try again later");
    }
  } catch (const AuthRequiredException&) {
    needsSignIn = true;
  } catch (const std::exception& e) {
    qDebug().noquote() << "[KelvraVPN] invoice failed:" << failureText(e);
    failure = humanizeError(e);
  }

  // The screen went away meanwhile: nothing more to show.
  if (!self) co_return;
  if (invoice) {
    if (fx) fx->select();
    if (ui) {
      ui->showNotice(L::t(QStringLiteral("Счёт на %1 создан — оплата в браузере")
                              .arg(SubscriptionView::dollars(invoice->amountUsd)),
                          QStringLiteral("Invoice for %1 created — pay in the browser")
                              .arg(SubscriptionView::dollars(invoice->amountUsd))));
      ui->openUrl(invoice->paymentLink);
    }
  } else if (needsSignIn) {
    if (ui) ui->pushRoute(QStringLiteral("/login"));
  } else if (failure) {
    if (fx) fx->error();
    if (ui) ui->showNotice(*failure);
  }
  // Reached on every outcome while the model exists, re-enabling the buttons.
  _buyingPlan.reset();
  _derive();
}
