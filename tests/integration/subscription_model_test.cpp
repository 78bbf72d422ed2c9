// The plans tab's purchase against the service emulator, where the window cannot easily go: a
// session the service no longer accepts, and a screen that is gone before the invoice answers.
#include "features/subscription/subscription_model.h"
#include "service_fixture.h"

#include <QPointer>

namespace {
// The screen's side of the purchase, recorded.
class RecordingUi : public UiContext {
 public:
  QStringList notices, routes, opened;
  bool isShown() const override { return true; }
  QCoro::Task<std::optional<QString>> choose(ChoiceDialog) override { co_return std::nullopt; }
  void showNotice(const QString& text, std::optional<NoticeAction>) override { notices << text; }
  QCoro::Task<void> pushRoute(QString route) override {
    routes << route;
    co_return;
  }
  void openUrl(const QString& url) override { opened << url; }
};

struct Purchase : ServiceFixture {
  std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
  LangGuard lang{AppLang::en};

  SubscriptionModel* model() {
    SubscriptionModel::Deps deps;
    deps.auth = auth.get();
    deps.ui = ui;
    deps.api = api();
    deps.webOrigin = "https://web.kelvra.test";
    return new SubscriptionModel(deps);
  }

  const SubscriptionView::Card& card(SubscriptionModel* m, const QString& id) {
    for (const auto& c : m->view().cards)
      if (c.id == id) return c;
    throw std::runtime_error("no card");
  }
};
}  // namespace

TEST_F(Purchase, ARefusedSessionSendsToSignInWithoutANotice) {
  signIn();
  std::unique_ptr<SubscriptionModel> m(model());
  service.expireAccessTokens();
  service.script("POST", "/auth/refresh", answer(401, R"({"error":"invalid refresh token"})"));

  kelvra::waitTask(m->buy("plus"));
  EXPECT_EQ(ui->routes, QStringList{"/login"});
  EXPECT_TRUE(ui->notices.isEmpty());
  EXPECT_TRUE(ui->opened.isEmpty());
  // The account is a guest now, and the cards say so.
  EXPECT_EQ(card(m.get(), "free").button, "Start for free");
  EXPECT_EQ(card(m.get(), "plus").button, "Get Plus");
  EXPECT_FALSE(card(m.get(), "plus").busy);
}

TEST_F(Purchase, AnInvoiceAnsweringAfterTheScreenWentAwayIsDropped) {
  signIn();
  QPointer<SubscriptionModel> m(model());
  service.script("POST", "/payments/create-invoice", delayed(300));

  QCoro::Task<void> running = m->buy("premium");
  EXPECT_TRUE(card(m.data(), "premium").busy);
  EXPECT_FALSE(card(m.data(), "plus").enabled);  // one invoice at a time
  delete m.data();
  kelvra::waitTask(std::move(running));
  EXPECT_EQ(service.count("POST", "/payments/create-invoice"), 1);
  EXPECT_TRUE(ui->notices.isEmpty());
  EXPECT_TRUE(ui->opened.isEmpty());
}

TEST_F(Purchase, ThePurchaseUsesThePeriodItStartedWith) {
  signIn();
  std::unique_ptr<SubscriptionModel> m(model());
  m->selectPeriod("days");
  m->setDays(40);  // beyond the picker: kept at 29
  EXPECT_EQ(m->days(), 29);
  service.script("POST", "/payments/create-invoice", delayed(200));
  QCoro::Task<void> running = m->buy("plus");
  m->selectPeriod("month");
  kelvra::waitTask(std::move(running));
  EXPECT_EQ(service.requests().last().json(),
            QJsonObject({{"plan", "plus"}, {"period", "days"}, {"days", 29}}));
  EXPECT_EQ(ui->notices, QStringList{"Invoice for $11.31 created — pay in the browser"});
  ASSERT_EQ(ui->opened.size(), 1);
  EXPECT_TRUE(ui->opened[0].startsWith(service.origin() + "/pay/"));
  EXPECT_TRUE(card(m.get(), "plus").enabled);
}
