/*
 * Integration tests for PaymentsService and ReferralsService against the service emulator held by
 * ServiceFixture, which records each request and lets a test script the reply for a method and
 * path. Each test signs in first, builds the service on the fixture's api() and auth object, and
 * waits on each task with kelvra::waitTask. It then checks both the request that went out (body,
 * headers) and the parsed result. Failure cases script one bad reply at a time and compare the
 * text of the exception the task ends with.
 */
#include "service_fixture.h"

#include "core/api/payments_service.h"
#include "core/api/referrals_service.h"

using Billing = ServiceFixture;

TEST_F(Billing, InvoiceBodiesAndAnswers) {
  signIn();
  PaymentsService payments(api(), auth.get());
  const InvoiceResult month =
      kelvra::waitTask(payments.createInvoice(QStringLiteral("plus"), PlanPeriod::month, 12));
  // The 12 passed for a monthly plan is not sent: the body carries only plan and period, and
  // "days" appears only for PlanPeriod::days, as the second invoice below shows.
  EXPECT_EQ(service.requests().last().json(), QJsonObject({{"plan", "plus"}, {"period", "month"}}));
  EXPECT_DOUBLE_EQ(month.amountUsd, 3.99);
  EXPECT_TRUE(month.paymentLink.startsWith(service.origin() + "/pay/INV-"));
  // The same recorded request is checked for its headers: a JSON content type and a bearer token
  // taken from the signed-in session.
  const auto& req = service.requests().last();
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_TRUE(req.header("Authorization").startsWith("Bearer "));

  const InvoiceResult days =
      kelvra::waitTask(payments.createInvoice(QStringLiteral("premium"), PlanPeriod::days, 45));
  EXPECT_EQ(service.requests().last().json(),
            QJsonObject({{"plan", "premium"}, {"period", "days"}, {"days", 45}}));
  // The emulator prices 45 days at 35.55, which is 45 × 0.79.
  EXPECT_DOUBLE_EQ(days.amountUsd, 35.55);

  // One scripted reply per case: HTTP status, raw body, and the exact text of the failure
  // createInvoice must end with.
  struct Case {
    int status;
    QByteArray body;
    const char* failure;
  };
  const Case cases[] = {
      {400, R"({"error":"unknown plan or period"})", "Exception: unknown plan or period"},
      {502, "<html>bad gateway</html>", "Exception: Could not create an invoice, try again later"},
      {200, "not json", "Exception: Could not create an invoice, try again later"},
      {200, R"({"amountUsd":3.99})", "FormatException: \"paymentLink\" is missing or not a text"},
      {200, R"({"paymentLink":"https://pay","amountUsd":"3.99"})",
       "FormatException: \"amountUsd\" is missing or not a number"},
      {200, R"({"paymentLink":"https://pay","amountUsd":3.99,"days":"7"})",
       "FormatException: \"days\" has the wrong type"},
  };
  // A JSON "error" field on a 4xx becomes the message. A 5xx or an unparsable body gives the
  // generic retry message. A parsable 200 with a missing or mistyped field gives a FormatException
  // naming that field.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    service.script("POST", "/payments/create-invoice", answer(c.status, c.body));
    EXPECT_EQ(textOf(failureOf(payments.createInvoice(QStringLiteral("plus"), PlanPeriod::year))),
              QString::fromUtf8(c.failure));
  }

  // A service built with no auth object must refuse with AuthRequiredException.
  PaymentsService guest(api(), nullptr);
  EXPECT_TRUE(
      isA<AuthRequiredException>(failureOf(guest.createInvoice(QStringLiteral("plus"), PlanPeriod::year))));
}

TEST_F(Billing, PayingTheInvoiceChangesThePlanSeenByTheAccountInfo) {
  signIn();
  PaymentsService payments(api(), auth.get());
  const InvoiceResult invoice =
      kelvra::waitTask(payments.createInvoice(QStringLiteral("plus"), PlanPeriod::quarter));
  // A separate client with a default config plays the browser that opens the payment link; the
  // test expects that visit alone to mark the invoice paid.
  const ApiClient browser{ApiConfig{}};
  ApiRequest visit;
  visit.method = "GET";
  visit.path = invoice.paymentLink;  // the full address stands in for origin + path
  EXPECT_EQ(kelvra::waitTask(browser.send(visit)).status, 200);
  // Account info is fetched again after paying, so the new plan and expiry come from the server,
  // not from the invoice.
  kelvra::waitTask(auth->fetchAccountInfo());
  EXPECT_EQ(auth->planOrEmpty(), "plus");
  ASSERT_TRUE(auth->planExpiresAt().has_value());
  // A quarterly plan must put the expiry more than 89 days past now.
  EXPECT_GT(*auth->planExpiresAt(), QDateTime::currentDateTimeUtc().addDays(89));
}

TEST_F(Billing, Referrals) {
  signIn();
  ReferralsService referrals(api(), auth.get());
  const ReferralInfo demo = kelvra::waitTask(referrals.fetch());
  // The signed-in demo account has a fixed referral record: code DEMO7Q, 3 invited, 14 days
  // earned.
  EXPECT_EQ(demo.code.value_or(QString()), "DEMO7Q");
  EXPECT_EQ(demo.totalInvited, 3);
  EXPECT_EQ(demo.daysEarned, 14);
  // link() joins the given origin, "/dashboard-login.html?ref=" and the code.
  EXPECT_EQ(demo.link(QStringLiteral("https://kelvra.net")).value_or(QString()),
            "https://kelvra.net/dashboard-login.html?ref=DEMO7Q");

  // Null fields and a whole number written as 3.0 must still parse: null code stays absent, 3.0
  // reads as 3, and null or missing counts read as 0.
  service.script("GET", "/referrals/me",
                 answer(200, R"({"code":null,"totalInvited":3.0,"daysEarned":null})"));
  const ReferralInfo bare = kelvra::waitTask(referrals.fetch());
  EXPECT_FALSE(bare.code.has_value());
  // With no code there is no link at all, not a link with an empty ref.
  EXPECT_FALSE(bare.link(QStringLiteral("https://kelvra.net")).has_value());
  EXPECT_EQ(bare.totalInvited, 3);
  EXPECT_EQ(bare.totalRewarded, 0);
  EXPECT_EQ(bare.daysEarned, 0);

  // A 5xx with JSON but no "error" falls back to "referrals_unavailable". An "error" field
  // supplies the message, as in the 503 case.
  service.script("GET", "/referrals/me", answer(500, "{}"));
  EXPECT_EQ(textOf(failureOf(referrals.fetch())), "Exception: referrals_unavailable");
  service.script("GET", "/referrals/me", answer(503, R"({"error":"maintenance"})"));
  EXPECT_EQ(textOf(failureOf(referrals.fetch())), "Exception: maintenance");
  service.script("GET", "/referrals/me", answer(500, "<html>"));
  // Unlike createInvoice, which gives the generic message for an HTML 502, a non-JSON error body
  // here gives a FormatException, and so does a code that is a number.
  EXPECT_TRUE(isA<FormatException>(failureOf(referrals.fetch())));
  service.script("GET", "/referrals/me", answer(200, R"({"code":5})"));
  EXPECT_TRUE(isA<FormatException>(failureOf(referrals.fetch())));
}
