/*
 * Integration tests of VpnLinkService::fetchLink against the service emulator. They cover how each
 * refusal's status and body become a failure text or an exception type, strict decoding of a
 * success, and query encoding of the server id. They also cover the guest path, the repeated-401
 * path, and the paid-plan refusal read through humanizeError in both interface languages. Every
 * test except the guest check signs in through the fixture first.
 */
#include "service_fixture.h"

#include "core/api/humanize_error.h"
#include "core/api/vpn_link_service.h"

using Link = ServiceFixture;

TEST_F(Link, StatusTable) {
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    const char* failure;  // text form
    bool paidPlan;
  };
  // A machine-readable code beats the error text, and a known English error text maps to a code.
  // Any other text is passed through, even one differing only in case, and a non-JSON body gets
  // the readable fallback. Only the paid-plan refusal has its own exception type, and its text has
  // no "Exception: " prefix.
  const Case cases[] = {
      {"email not verified wins over the paid-plan text", 403,
       R"({"code":"email_not_verified","error":"this server requires a paid plan"})",
       "Exception: email_not_verified", false},
      {"paid plan", 403, R"({"error":"this server requires a paid plan"})", "paid_plan_required", true},
      {"disabled account", 403, R"({"error":"account is disabled"})", "Exception: user_blocked", false},
      {"inactive server", 404, R"({"error":"unknown or inactive server"})", "Exception: server_inactive",
       false},
      {"404 with another text", 404, R"({"error":"no such route"})", "Exception: no such route", false},
      {"403 with another spelling", 403, R"({"error":"Account is disabled"})",
       "Exception: Account is disabled", false},
      {"500 that is not JSON", 500, "<html>Internal error</html>",
       "Exception: Could not get a key, try again", false},
  };
  signIn();
  VpnLinkService links(api(), auth.get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.script("GET", "/vpn/link", answer(c.status, c.body));
    const auto failure = failureOf(links.fetchLink(QStringLiteral("nl-ams-1")));
    EXPECT_EQ(textOf(failure), QString::fromUtf8(c.failure));
    EXPECT_EQ(isA<PaidPlanRequiredException>(failure), c.paidPlan);
  }
  // None of these refusals signs the user out.
  EXPECT_EQ(auth->status(), AuthStatus::signedIn);
}

TEST_F(Link, SuccessIsDecodedStrictly) {
  signIn();
  VpnLinkService links(api(), auth.get());
  // A body with only a link decodes and leaves subscriptionUrl empty.
  service.script("GET", "/vpn/link", answer(200, R"({"link":"vless://u@h:443#x"})"));
  const VpnLinkResult bare = kelvra::waitTask(links.fetchLink(QStringLiteral("nl-ams-1")));
  EXPECT_EQ(bare.link, "vless://u@h:443#x");
  EXPECT_FALSE(bare.subscriptionUrl.has_value());

  // A missing link, a non-JSON body, a JSON array and a non-string link all fail as
  // FormatException rather than giving an empty link.
  for (const QByteArray& body : {QByteArray(R"({"subscriptionUrl":"https://x"})"), QByteArray("not json"),
                                 QByteArray(R"(["vless://u@h:443"])"), QByteArray(R"({"link":7})")}) {
    SCOPED_TRACE(body.toStdString());
    service.script("GET", "/vpn/link", answer(200, body));
    EXPECT_TRUE(isA<FormatException>(failureOf(links.fetchLink(QStringLiteral("nl-ams-1")))));
  }

  // With no scripted answer left, the emulator's own answer carries a vless link and a
  // subscription address under its /sub/ path. The request carries the bearer token and, being a
  // GET, no Content-Type.
  const VpnLinkResult real = kelvra::waitTask(links.fetchLink(QStringLiteral("nl-ams-1")));
  EXPECT_TRUE(real.link.startsWith("vless://"));
  EXPECT_TRUE(real.subscriptionUrl.value_or(QString()).startsWith(service.origin() + "/sub/"));
  const auto& request = service.requests().last();
  EXPECT_TRUE(request.header("Authorization").startsWith("Bearer at_"));
  EXPECT_TRUE(request.header("Content-Type").isEmpty());
}

TEST_F(Link, ServerIdIsOneQueryComponent) {
  signIn();
  VpnLinkService links(api(), auth.get());
  // A space, an ampersand, an equals sign, a plus, a slash and a non-ASCII letter would each split
  // or change the query if sent raw. The emulator knows no such server, hence server_inactive.
  const QString odd = QStringLiteral("nl ams&x=1+2/ü");
  EXPECT_EQ(textOf(failureOf(links.fetchLink(odd))), "Exception: server_inactive");
  const auto& q = service.requests().last().query;
  EXPECT_EQ(q.queryItems(QUrl::FullyDecoded).size(), 1);
  EXPECT_EQ(q.queryItemValue(QStringLiteral("serverId"), QUrl::FullyDecoded), odd);
}

TEST_F(Link, GuestAndFinal401) {
  // A guest fails before any request is sent.
  VpnLinkService guestLinks(api(), auth.get());
  EXPECT_TRUE(isA<AuthRequiredException>(failureOf(guestLinks.fetchLink(QStringLiteral("nl-ams-1")))));
  EXPECT_TRUE(service.requests().isEmpty());

  signIn();
  VpnLinkService links(api(), auth.get());
  // The script gives two 401 answers. The first leads to one refresh and a single repeat, and the
  // second ends the call with AuthRequiredException. clearLog makes the counts cover only this
  // call.
  service.script("GET", "/vpn/link", answer(401, R"({"error":"unauthorized"})", 2));
  service.clearLog();
  EXPECT_TRUE(isA<AuthRequiredException>(failureOf(links.fetchLink(QStringLiteral("nl-ams-1")))));
  EXPECT_EQ(service.count("GET", "/vpn/link"), 2);  // one repeat, never more
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1);
  EXPECT_EQ(auth->status(), AuthStatus::signedIn);  // the refresh itself was accepted
}

TEST_F(Link, PaidPlanRefusalInBothLanguages) {
  signIn();
  VpnLinkService links(api(), auth.get());
  // The fixture's signed-in account is refused fi-hel-1. The same failure text reads as a plan
  // notice in English and, under the guard, in Russian.
  const auto failure = failureOf(links.fetchLink(QStringLiteral("fi-hel-1")));
  ASSERT_TRUE(isA<PaidPlanRequiredException>(failure));
  EXPECT_EQ(humanizeError(textOf(failure)), "This server is available on Plus and Premium plans.");
  LangGuard ru(AppLang::ru);
  EXPECT_EQ(humanizeError(textOf(failure)),
            QString::fromUtf8("Этот сервер доступен на тарифах Plus и Premium."));

  // A second AuthState on the same store, signed in as the plus account, gets the link without an
  // exception.
  AuthState plus(api(), store.get());
  kelvra::waitTask(plus.loginWithEmail(QStringLiteral("plus@kelvra.test"),
                                       QString::fromLatin1(FakeService::kDemoPassword)));
  EXPECT_NO_THROW(kelvra::waitTask(VpnLinkService(api(), &plus).fetchLink(QStringLiteral("fi-hel-1"))));
}
