// The plans tab as a person uses it: periods and day counts with their prices, the days
// picker's bounds, purchases against the service emulator (the invoice opened in the browser,
// failures as notices, guests sent to sign in), the current plan with its days left, and a plan
// reminder's "--open plans" landing on the tab.
#include "support/app_driver.h"
#include "support/fake_service_process.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
// Index of the plans tab: openPlans passes it to goTab, and the reminder test expects the screen's
// reported "tab" to equal it.
constexpr int kPlansTab = 2;

// The texts of one plan card in reading order: from its title up to the next card's title.
QStringList cardTexts(const QStringList& texts, const QString& title) {
  // Any text equal to one of these titles starts a card. Only the card whose title matches is
  // collected, so the texts of other cards are skipped.
  static const QStringList titles = {"FREE", "PLUS", "PREMIUM"};
  QStringList out;
  bool inside = false;
  for (const QString& t : texts) {
    if (titles.contains(t)) inside = t == title;
    // The refund link closes the last card.
    if (t.contains("REFUND") || t.contains(QString::fromUtf8("ВОЗВРАТ"))) inside = false;
    // The title itself is included, so a card's "YOUR PLAN" or "POPULAR" badge is found along with
    // its prices.
    if (inside) out << t;
  }
  return out;
}

std::string joined(const QStringList& texts) {
  // Used only in failure messages, so a wrong expectation prints the whole card, for example "PLUS
  // | $3.99 | /MO · MONTHLY, NO DISCOUNT".
  return texts.join(" | ").toStdString();
}

// The service emulator as its own process, with private preference and credential files that
// kelvractl and the application share.
class PlansScreen : public ::testing::Test {
 protected:
  // Holds the preference file, the file-based secure store and the runtime directory, so each test
  // starts signed out with default preferences.
  QTemporaryDir dir;
  FakeServiceProcess service;
  QString origin;

  void SetUp() override {
    ASSERT_TRUE(service.start());
    // Base URL of the emulator. The application calls it as its API origin, and invoice links are
    // expected to start with it.
    origin = service.origin();
  }

  QProcessEnvironment env() const {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("KELVRA_API_ORIGIN", origin);
    e.insert("KELVRA_WEB_ORIGIN", "https://web.kelvra.test");
    e.insert("KELVRA_PREFS_FILE", dir.filePath("prefs.ini"));
    // A file store under the temporary directory lets the command-line login and the application
    // read the same saved credentials.
    e.insert("KELVRA_SECURE_STORE", "file");
    e.insert("KELVRA_SECURE_DIR", dir.filePath("secure"));
    e.insert("XDG_RUNTIME_DIR", dir.path());
    // Removed so a developer's debug setting cannot change what the application shows or logs
    // during the test.
    e.remove("KELVRA_DEBUG");
    return e;
  }

  // Signs in the way a person at a terminal does; the application restores the session.
  void signIn(const QString& email) {
    QProcess cli;
    cli.setProcessEnvironment(env());
    cli.start(testsupport::builtProgram("cli/kelvractl"), {"login", "--email", email});
    ASSERT_TRUE(cli.waitForStarted(5000));
    // The password goes in on standard input. Closing the write channel ends that input so the
    // program does not wait for more.
    cli.write("demo-pass-1\n");
    cli.closeWriteChannel();
    ASSERT_TRUE(cli.waitForFinished(20000));
    // On a failed login, the program's error output is attached to the assertion message.
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  }

  void control(const QString& path, const QJsonObject& body) {
    // A fatal assertion here ends only this helper. The calling test keeps running unless it
    // checks for the failure.
    ASSERT_EQ(service.control(path, QJsonDocument(body).toJson(QJsonDocument::Compact)), 200)
        << path.toStdString();
  }

  // The bodies of the invoice requests the emulator received, oldest first.
  QList<QJsonObject> invoiceBodies() {
    QList<QJsonObject> out;
    // The emulator records every request it received. Only invoice-creation requests are kept, in
    // the order they arrived.
    for (const QJsonValue& r : service.requests()) {
      const QJsonObject o = r.toObject();
      if (o.value("path").toString() == "/payments/create-invoice")
        out << QJsonDocument::fromJson(o.value("body").toString().toUtf8()).object();
    }
    return out;
  }

  // The application on the plans tab.
  ::testing::AssertionResult openPlans(AppDriver& app, int width = 1280) {
    // Returning an AssertionResult lets callers write ASSERT_TRUE(openPlans(app)). The first
    // failed step is reported and the later steps are skipped.
    if (!app.start()) return ::testing::AssertionFailure() << "the application did not start";
    if (auto r = app.resize(width, 860); !r) return r;
    if (auto r = app.goTab(kPlansTab); !r) return r;
    // "PERIOD" is the heading above the period chips, so seeing it means the tab has rendered.
    return app.wait("PERIOD");
  }
};

struct PriceCase {
  const char* lang;
  const char* chip;
  // The day count starts at 7. For example, 3 presses give 10 days and 14 presses give 21.
  int moreDays;  // presses of "More days" after choosing the chip
  const char* plusPrice;
  const char* plusSub;
  const char* premiumPrice;
  const char* premiumSub;
};
}  // namespace

// Daily prices are the day count times the per-day rate, for example 10 × $0.39 = $3.90 and 7 ×
// $0.79 = $5.53. The yearly total is 12 × $2.99 = $35.88.
TEST_F(PlansScreen, PricesFollowThePeriodAndTheDayCount) {
  const std::vector<PriceCase> cases = {
      {"en", "Month", 0, "$3.99", "/MO · MONTHLY, NO DISCOUNT", "$7.99", "/MO · MONTHLY, NO DISCOUNT"},
      {"en", "3 months", 0, "$3.33", "/MO · $9.99 FOR 3 MONTHS", "$7.00", "/MO · $20.99 FOR 3 MONTHS"},
      {"en", "Year", 0, "$2.99", "/MO · $35.88 PER YEAR", "$5.99", "/MO · $71.88 PER YEAR"},
      {"en", "2 years", 0, "$2.42", "/MO · $57.99 FOR 2 YEARS", "$4.79", "/MO · $114.99 FOR 2 YEARS"},
      {"en", "By days", 0, "$2.73", "FOR 7 DAYS · $0.39 PER DAY", "$5.53", "FOR 7 DAYS · $0.79 PER DAY"},
      {"en", "By days", 3, "$3.90", "FOR 10 DAYS · $0.39 PER DAY", "$7.90", "FOR 10 DAYS · $0.79 PER DAY"},
      {"ru", "6 месяцев", 0, "$3.17", "/МЕС · $18.99 ЗА 6 МЕСЯЦЕВ", "$6.50", "/МЕС · $38.99 ЗА 6 МЕСЯЦЕВ"},
      {"ru", "По дням", 14, "$8.19", "ЗА 21 ДЕНЬ · $0.39 В ДЕНЬ", "$16.59", "ЗА 21 ДЕНЬ · $0.79 В ДЕНЬ"},
      {"ru", "По дням", 1, "$8.58", "ЗА 22 ДНЯ · $0.39 В ДЕНЬ", "$17.38", "ЗА 22 ДНЯ · $0.79 В ДЕНЬ"},
  };
  AppDriver app(env());
  ASSERT_TRUE(openPlans(app));
  // A guest starts on the year.
  EXPECT_TRUE(app.control("Year").value("checked").toBool());
  // Discounts only where a period saves money, the same for every plan.
  const QStringList chips = app.texts();
  // Each discounted chip must be followed directly by a badge that starts with the minus sign
  // U+2212.
  for (const char* chip : {"3 MONTHS", "6 MONTHS", "YEAR", "2 YEARS"}) {
    const qsizetype at = chips.indexOf(chip);
    ASSERT_GE(at, 0) << chip;
    EXPECT_TRUE(chips.value(at + 1).startsWith(QString::fromUtf8("\u2212"))) << chip;
  }
  // Three months costs $9.99 against 3 × $3.99 = $11.97, which is 83% of the price, so the badge
  // reads −17%. Two years costs $57.99 against 24 × $3.99 = $95.76, which gives −39%.
  EXPECT_EQ(chips.mid(chips.indexOf("3 MONTHS") + 1, 1), QStringList{QString::fromUtf8("−17%")});
  EXPECT_EQ(chips.mid(chips.indexOf("2 YEARS") + 1, 1), QStringList{QString::fromUtf8("−39%")});
  // By days and Month carry no badge, so the text after each of them is the next chip's label.
  EXPECT_EQ(chips.value(chips.indexOf("BY DAYS") + 1), "MONTH");
  EXPECT_EQ(chips.value(chips.indexOf("MONTH") + 1), "3 MONTHS");

  // The language is switched only when a row's language differs from the previous row's. The
  // Russian heading is then awaited before any chip is clicked.
  QString lang = "en";
  for (const PriceCase& c : cases) {
    const std::string where = std::string(c.lang) + " " + c.chip + " +" + std::to_string(c.moreDays);
    if (lang != c.lang) {
      ASSERT_TRUE(app.setLanguage(c.lang));
      lang = c.lang;
      ASSERT_TRUE(app.wait(QString::fromUtf8("ПЕРИОД")));
    }
    ASSERT_TRUE(app.click(QString::fromUtf8(c.chip))) << where;
    // The Russian rows expect 7 + 14 = 21 days and then 21 + 1 = 22. So the count set in English
    // is not carried over after the language switch, while the next Russian row adds to 21.
    for (int i = 0; i < c.moreDays; ++i)
      ASSERT_TRUE(app.click(lang == "en" ? "More days" : QString::fromUtf8("Больше дней")));
    const QStringList texts = app.texts();
    const QStringList plus = cardTexts(texts, "PLUS");
    const QStringList premium = cardTexts(texts, "PREMIUM");
    EXPECT_TRUE(plus.contains(c.plusPrice)) << where << ": " << joined(plus);
    EXPECT_TRUE(plus.contains(QString::fromUtf8(c.plusSub))) << where << ": " << joined(plus);
    EXPECT_TRUE(premium.contains(c.premiumPrice)) << where << ": " << joined(premium);
    EXPECT_TRUE(premium.contains(QString::fromUtf8(c.premiumSub))) << where << ": " << joined(premium);
  }
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(PlansScreen, TheDaysPickerStaysWithinSevenToTwentyNineDays) {
  AppDriver app(env());
  // At a width of 420 the picker and cards are checked in the narrow layout.
  ASSERT_TRUE(openPlans(app, 420));
  // The day buttons exist only while By days is chosen.
  EXPECT_FALSE(app.shows("Fewer days"));
  ASSERT_TRUE(app.click("By days"));
  ASSERT_TRUE(app.wait("The daily rate is above the monthly one"));
  // Using true as the default means a missing control fails this check instead of passing as
  // disabled.
  EXPECT_FALSE(app.control("Fewer days").value("enabled").toBool(true));
  EXPECT_TRUE(app.control("More days").value("enabled").toBool());
  // 7 + 22 = 29, the upper bound, where More days turns off.
  for (int i = 0; i < 22; ++i) ASSERT_TRUE(app.click("More days")) << i;
  EXPECT_FALSE(app.control("More days").value("enabled").toBool(true));
  EXPECT_TRUE(app.control("Fewer days").value("enabled").toBool());
  EXPECT_TRUE(cardTexts(app.texts(), "PLUS").contains("FOR 29 DAYS · $0.39 PER DAY"));
  // The count is kept while another period is shown.
  ASSERT_TRUE(app.click("Month"));
  // On Month the picker is not shown at all, so the control lookup comes back empty.
  EXPECT_TRUE(app.control("More days").isEmpty());
  ASSERT_TRUE(app.click("By days"));
  // 29 × $0.39 = $11.31, which shows the count of 29 survived the switch to Month and back.
  EXPECT_TRUE(cardTexts(app.texts(), "PLUS").contains("$11.31"));
  ASSERT_TRUE(app.click("Fewer days"));
  EXPECT_TRUE(cardTexts(app.texts(), "PLUS").contains("FOR 28 DAYS · $0.39 PER DAY"));
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(PlansScreen, AGuestIsSentToSignInAndThenBuys) {
  AppDriver app(env());
  ASSERT_TRUE(openPlans(app));
  EXPECT_TRUE(app.control("Start for free").value("enabled").toBool());
  EXPECT_FALSE(app.control("Get Plus").isEmpty());
  EXPECT_TRUE(cardTexts(app.texts(), "PLUS").contains("POPULAR"));

  ASSERT_TRUE(app.click("Start for free"));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return app.screen().value("route").toArray().last().toString() == "/register"; }, 3000));
  ASSERT_TRUE(app.pop());

  ASSERT_TRUE(app.click("Get Plus"));
  ASSERT_TRUE(app.wait("Sign in to get Plus"));
  // Get Plus sends a guest to sign in with a message naming the plan, and no invoice request
  // reaches the emulator.
  EXPECT_EQ(app.screen().value("route").toArray().last().toString(), "/login");
  EXPECT_TRUE(invoiceBodies().isEmpty());
  // Signed in, the guest is back on the plans and can buy.
  ASSERT_TRUE(app.type("email", "demo@kelvra.test"));
  ASSERT_TRUE(app.type("password", "demo-pass-1"));
  ASSERT_TRUE(app.key("Return"));
  ASSERT_TRUE(app.wait("Current plan"));
  // After signing in, the login screen is gone from the route stack, leaving only the tabs.
  EXPECT_EQ(app.screen().value("route").toArray().size(), 1);
  EXPECT_TRUE(cardTexts(app.texts(), "FREE").contains("YOUR PLAN"));
  ASSERT_TRUE(app.click("Get Plus"));
  ASSERT_TRUE(app.wait("Invoice for $35.88 created — pay in the browser"));
  // The year is still chosen, so the body is plus for a year, with no days field.
  EXPECT_EQ(invoiceBodies(), (QList<QJsonObject>{{{"plan", "plus"}, {"period", "year"}}}));
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(PlansScreen, ASignedInPurchaseOpensTheInvoiceAndFailuresAreTold) {
  // Signing in before the application starts makes it restore the saved session, with no login
  // screen.
  signIn("demo@kelvra.test");
  AppDriver app(env());
  ASSERT_TRUE(openPlans(app));
  // A free account: the free card is the current plan.
  ASSERT_TRUE(app.wait("YOUR PLAN"));
  EXPECT_TRUE(cardTexts(app.texts(), "FREE").contains("YOUR PLAN"));
  // The button on the current plan's card stays disabled.
  EXPECT_FALSE(app.control("Current plan").value("enabled").toBool(true));
  EXPECT_TRUE(cardTexts(app.texts(), "PLUS").contains("POPULAR"));

  ASSERT_TRUE(app.click("By days"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app.click("More days"));
  ASSERT_TRUE(app.click("Get Plus"));
  // By days with 3 presses gives 10 days, and 10 × $0.39 = $3.90.
  ASSERT_TRUE(app.wait("Invoice for $3.90 created — pay in the browser"));
  QStringList opened = app.opened();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].startsWith(origin + "/pay/INV-")) << opened[0].toStdString();

  ASSERT_TRUE(app.click("Month"));
  ASSERT_TRUE(app.click("Get Premium"));
  ASSERT_TRUE(app.wait("Invoice for $7.99 created"));
  EXPECT_EQ(app.opened().size(), 1);
  const QList<QJsonObject> bodies = invoiceBodies();
  ASSERT_EQ(bodies.size(), 2);
  // "days" is sent only with the days period. The month purchase has no such field.
  EXPECT_EQ(bodies[0], QJsonObject({{"plan", "plus"}, {"period", "days"}, {"days", 10}}));
  EXPECT_EQ(bodies[1], QJsonObject({{"plan", "premium"}, {"period", "month"}}));

  struct Failure {
    int status;
    const char* body;
    const char* shown;
  };
  // Each failure is scripted for one request only. The last one returns status 200 but with a file
  // URL as the payment link, and it must still be shown as a failure with nothing opened.
  for (const Failure& f :
       {Failure{400, R"({"error":"user_blocked"})", "Account is blocked. Contact support."},
        Failure{502, "<html>Bad gateway</html>", "Could not create an invoice, try again later"},
        Failure{200, R"({"paymentLink":"file:///etc/passwd","amountUsd":7.99})",
                "Could not create an invoice, try again later"}}) {
    control("/__fake/script", {{"method", "POST"},
                               {"path", "/payments/create-invoice"},
                               {"status", f.status},
                               {"body", f.body},
                               {"times", 1}});
    ASSERT_TRUE(app.click("Get Premium"));
    ASSERT_TRUE(app.wait(f.shown)) << f.body;
    EXPECT_TRUE(app.opened().isEmpty()) << f.body;
    // The button is back for another try.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return app.control("Get Premium").value("enabled").toBool(); }, 3000));
  }
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(PlansScreen, TheCurrentPaidPlanShowsTheDaysLeft) {
  control(
      "/__fake/account",
      {{"email", "plus@kelvra.test"},
       {"plan", "plus"},
       {"planExpiresAt", QDateTime::currentDateTimeUtc().addSecs(36 * 3600).toString(Qt::ISODateWithMs)}});
  signIn("plus@kelvra.test");
  AppDriver app(env());
  ASSERT_TRUE(openPlans(app, 420));
  ASSERT_TRUE(app.wait("Extend Plus · 2 days left"));
  EXPECT_TRUE(cardTexts(app.texts(), "PLUS").contains("YOUR PLAN"));
  // The POPULAR badge gives way to YOUR PLAN on the current plan's card.
  EXPECT_FALSE(cardTexts(app.texts(), "PLUS").contains("POPULAR"));
  // Basic plan, the free card's button, stays disabled while a paid plan is active.
  EXPECT_FALSE(app.control("Basic plan").value("enabled").toBool(true));
  EXPECT_FALSE(app.control("Get Premium").isEmpty());
  ASSERT_TRUE(app.setLanguage("ru"));
  ASSERT_TRUE(app.wait(QString::fromUtf8("Продлить Plus · осталось 2 дн.")));
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(PlansScreen, APlanReminderOpensThePlansTab) {
  // The same arguments a plan reminder passes on launch, with no tab switch made by the test.
  AppDriver app(env(), {"--open", "plans"});
  ASSERT_TRUE(app.start());
  // This line sits on the plans tab, so the test waits for it instead of the PERIOD heading.
  ASSERT_TRUE(app.wait("crypto payment · trybit · no auto-renewal"));
  EXPECT_EQ(app.screen().value("tab").toInt(), kPlansTab);
  EXPECT_EQ(app.quit(), 0);
}
