/*
 * Integration tests of AuthState against the fake service of ServiceFixture, covering sign-in,
 * registration, two-factor codes, token refresh, retried authorised calls, session restore,
 * sign-out, guest mode, account deletion, password reset and the shared transport-failure texts.
 * Each test scripts the answer for a method and path, runs the coroutine to the end with
 * QCoro::waitFor, and then checks the state's fields, the secure store's keys and the requests the
 * service recorded. Tests that need a time-out build the client with api(200) and script a delayed
 * answer. Several AuthState objects share one store, so what one writes is what a later restore
 * reads.
 */
#include "service_fixture.h"

#include "core/api/api_conventions.h"
#include "core/api/vpn_link_service.h"

#include <QTcpServer>

using Auth = ServiceFixture;

namespace {
// The account and password the fake service accepts for an ordinary sign-in.
const QString kDemo = QStringLiteral("demo@kelvra.test");
const QString kPass = QString::fromLatin1(FakeService::kDemoPassword);

// One scripted login answer and what the state must show after it.
struct SignInCase {
  const char* name;
  int status;
  QByteArray body;
  // Whether status() must be signedIn after the answer.
  bool signedIn;
  const char* error;  // expected error text (English), null when signed in
  const char* email;  // expected e-mail afterwards (a failed status leaves it as it was)
};
}  // namespace

// Each row uses a new AuthState on the shared store and signs in with the typed address. A 200
// reply that includes a user takes the service's e-mail; a 201 reply without one keeps the typed
// address. A non-JSON 400 reply gives the generic text, a 401 reply shows the service's own
// message, and a two-factor reply with an empty challenge or a reply missing its refresh token
// counts as unexpected but still keeps the typed e-mail.
TEST_F(Auth, SignInAnswersEndInTheFields) {
  const SignInCase cases[] = {
      {"200 with tokens and user", 200,
       R"({"accessToken":"a1","refreshToken":"r1","user":{"email":"real@kelvra.test"}})", true, nullptr,
       "real@kelvra.test"},
      {"201 like 200", 201, R"({"accessToken":"a1","refreshToken":"r1"})", true, nullptr,
       "typed@kelvra.test"},
      {"400 with an HTML page", 400, "<html><body>Bad gateway</body></html>", false, "The request failed",
       ""},
      {"401 with the service's text", 401, R"({"error":"Invalid email or password"})", false,
       "Invalid email or password", ""},
      {"two-factor with an empty challenge", 200, R"({"twoFactorRequired":true,"challenge":""})", false,
       "The server returned an unexpected response. Try again later.", "typed@kelvra.test"},
      {"a refresh token missing", 200, R"({"accessToken":"a1"})", false,
       "The server returned an unexpected response. Try again later.", "typed@kelvra.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthState state(api(), store.get());
    service.script("POST", "/auth/login", answer(c.status, c.body));
    int notes = 0;
    state.addListener([&] { ++notes; });
    QCoro::waitFor(state.loginWithEmail(QStringLiteral("typed@kelvra.test"), kPass));
    EXPECT_EQ(state.status() == AuthStatus::signedIn, c.signedIn);
    EXPECT_EQ(state.errorOrEmpty(), c.error ? QString::fromUtf8(c.error) : QString());
    EXPECT_EQ(state.emailOrEmpty(), QString::fromUtf8(c.email));
    EXPECT_FALSE(state.loading());
    EXPECT_GE(notes, 2);  // busy, then the outcome
    if (c.signedIn) {
      EXPECT_EQ(stored(SecureKeys::accessToken).value_or(QString()), "a1");
      EXPECT_EQ(stored(SecureKeys::userEmail).value_or(QString()), QString::fromUtf8(c.email));
    }
  }
  // The first recorded login must send JSON with no Authorization or Cookie header, and its body
  // must hold exactly the e-mail and the password.
  const auto& login = service.requests().first();
  EXPECT_EQ(login.header("Content-Type"), "application/json");
  EXPECT_TRUE(login.header("Authorization").isEmpty());
  EXPECT_TRUE(login.header("Cookie").isEmpty());
  EXPECT_EQ(login.json(), QJsonObject({{"email", "typed@kelvra.test"}, {"password", kPass}}));
}

TEST_F(Auth, RealSignInFetchesThePlanAndRussianFallbackTexts) {
  // The plan arrives after sign-in completes, so the test polls for it; its expiry must lie more
  // than 29 days ahead.
  signIn(QStringLiteral("plus@kelvra.test"));
  EXPECT_TRUE(testsupport::waitUntil([&] { return auth->plan().has_value(); }));
  EXPECT_EQ(auth->planOrEmpty(), "plus");
  ASSERT_TRUE(auth->planExpiresAt().has_value());
  EXPECT_GT(*auth->planExpiresAt(), QDateTime::currentDateTimeUtc().addDays(29));

  // With the language set to Russian, an HTML 502 reply to registration gives the Russian form of
  // the generic failure text, and the request body carries locale "ru".
  LangGuard ru(AppLang::ru);
  AuthState other(api(), store.get());
  service.script("POST", "/auth/register", answer(502, "<html>proxy error</html>"));
  QCoro::waitFor(other.registerWithEmail(QStringLiteral("new@kelvra.test"), QStringLiteral("long-password")));
  EXPECT_EQ(other.errorOrEmpty(), QString::fromUtf8("Не удалось выполнить запрос"));
  EXPECT_EQ(service.requests().last().json().value("locale").toString(), "ru");
}

TEST_F(Auth, TransportFailuresShowTheServerUnavailableText) {
  // A time-out (the answer comes after the capped time-out) and a refused connection.
  AuthState slow(api(200), store.get());
  // The reply comes after the client's time-out, so it counts as a transport failure: the
  // unavailable text is shown and the status stays signedOut.
  service.script("POST", "/auth/login", delayed(1500));
  QCoro::waitFor(slow.loginWithEmail(kDemo, kPass));
  EXPECT_EQ(slow.errorOrEmpty(), "The server is unavailable right now. Try again later.");
  EXPECT_EQ(slow.status(), AuthStatus::signedOut);

  // The port is bound and then closed, so a connection to it is refused, and the result is the
  // same text as a time-out.
  QTcpServer probe;  // a port that nobody listens on
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
  probe.close();
  AuthState refused(ApiConfig(origin), store.get());
  QCoro::waitFor(refused.loginWithEmail(kDemo, kPass));
  EXPECT_EQ(refused.errorOrEmpty(), "The server is unavailable right now. Try again later.");
  EXPECT_FALSE(refused.loading());
}

// A wrong code sets "Invalid code" and keeps the challenge open for another try; the right code
// signs in, clears the challenge and keeps the e-mail from the login. The submission body holds
// only the challenge and the code.
TEST_F(Auth, TwoFactorKeepsTheChallengeUntilTheRightCode) {
  const QString email = QStringLiteral("twofa@kelvra.test");
  QCoro::waitFor(auth->loginWithEmail(email, kPass));
  ASSERT_TRUE(auth->twoFactorChallenge().has_value());
  EXPECT_NE(auth->status(), AuthStatus::signedIn);

  QCoro::waitFor(auth->submitTwoFactorCode(QStringLiteral("000000")));
  EXPECT_EQ(auth->errorOrEmpty(), "Invalid code");
  EXPECT_TRUE(auth->twoFactorChallenge().has_value());

  QCoro::waitFor(auth->submitTwoFactorCode(QString::fromLatin1(FakeService::kTwoFactorCode)));
  EXPECT_EQ(auth->status(), AuthStatus::signedIn);
  EXPECT_FALSE(auth->twoFactorChallenge().has_value());
  EXPECT_EQ(auth->emailOrEmpty(), email);
  const auto body = service.requests().last().json();
  EXPECT_EQ(body.keys(), QStringList({"challenge", "code"}));

  AuthState again(api(), store.get());
  QCoro::waitFor(again.loginWithEmail(email, kPass));
  ASSERT_TRUE(again.twoFactorPending());
  // Cancelling clears the pending challenge without setting an error.
  again.cancelTwoFactor();
  EXPECT_FALSE(again.twoFactorPending());
  EXPECT_FALSE(again.error().has_value());
}

TEST_F(Auth, RefreshOutcomes) {
  struct Case {
    const char* name;
    FakeService::Script script;
    bool rejected;
  };
  // 401 and 403 replies mark the refresh as rejected; a 500 reply or a 200 reply without both
  // tokens fails without rejecting. Because the rows run on the same state in sequence, the flag
  // is set anew by each answer.
  const Case cases[] = {
      {"401", answer(401, R"({"error":"invalid refresh token"})"), true},
      {"403", answer(403, R"({"error":"account is disabled"})"), true},
      {"500", answer(500, "oops"), false},
      {"200 without tokens", answer(200, R"({"accessToken":"only"})"), false},
  };
  signIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.script("POST", "/auth/refresh", c.script);
    EXPECT_FALSE(QCoro::waitFor(auth->refreshAccessToken()));
    EXPECT_EQ(auth->refreshRejected(), c.rejected);
  }
  // A time-out leaves refreshRejected as the last answer set it.
  AuthState slow(api(200), store.get());
  const auto [access, refresh] = service.issueSession(QStringLiteral("plus@kelvra.test"));
  // The session is handed to the slow state directly, so no login runs through its short time-out.
  QCoro::waitFor(slow.applySession(access, std::nullopt, refresh));
  service.script("POST", "/auth/refresh", answer(403, "{}"));
  EXPECT_FALSE(QCoro::waitFor(slow.refreshAccessToken()));
  ASSERT_TRUE(slow.refreshRejected());
  service.script("POST", "/auth/refresh", delayed(1500));
  EXPECT_FALSE(QCoro::waitFor(slow.refreshAccessToken()));
  EXPECT_TRUE(slow.refreshRejected());

  // A successful refresh clears the flag, replaces the refresh token and stores the new one.
  const QString oldRefresh = *auth->refreshToken();
  EXPECT_TRUE(QCoro::waitFor(auth->refreshAccessToken()));
  EXPECT_FALSE(auth->refreshRejected());
  EXPECT_NE(*auth->refreshToken(), oldRefresh);
  EXPECT_EQ(stored(SecureKeys::refreshToken), auth->refreshToken());
}

TEST_F(Auth, AuthorisedCallRefreshesOnceAndRepeats) {
  signIn();
  VpnLinkService links(api(), auth.get());
  service.expireAccessTokens();
  service.clearLog();
  // The first GET meets a 401, one refresh runs, and the GET is sent again, which gives the counts
  // 2 and 1.
  const VpnLinkResult r = QCoro::waitFor(links.fetchLink(QStringLiteral("nl-ams-1")));
  EXPECT_TRUE(r.link.startsWith("vless://"));
  EXPECT_EQ(service.count("GET", "/vpn/link"), 2);
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1);

  // Two calls that both meet an expired token share one refresh (refresh tokens are
  // single-use: a second refresh with the same token would be rejected).
  service.expireAccessTokens();
  service.clearLog();
  // Both calls are started before either is awaited, so both meet the expired token at the same
  // time.
  auto a = links.fetchLink(QStringLiteral("nl-ams-1"));
  auto b = links.fetchLink(QStringLiteral("de-fra-2"));
  EXPECT_NO_THROW(QCoro::waitFor(std::move(a)));
  EXPECT_NO_THROW(QCoro::waitFor(std::move(b)));
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1);
  EXPECT_EQ(auth->status(), AuthStatus::signedIn);
}

TEST_F(Auth, RejectedRefreshExpiresTheSessionATimedOutOneDoesNot) {
  // The short time-out makes the delayed refresh fail by time-out rather than by answer.
  auth = std::make_unique<AuthState>(api(200), store.get());
  signIn();
  VpnLinkService links(api(), auth.get());
  service.expireAccessTokens();
  service.script("POST", "/auth/refresh", delayed(1000));
  // A timed-out refresh still fails the call as AuthRequiredException but leaves the session
  // signed in and not expired.
  const auto timedOut = failureOf(links.fetchLink(QStringLiteral("nl-ams-1")));
  EXPECT_TRUE(isA<AuthRequiredException>(timedOut)) << textOf(timedOut).toStdString();
  EXPECT_EQ(auth->status(), AuthStatus::signedIn);
  EXPECT_FALSE(auth->sessionExpired());

  // A refused refresh turns the user into a guest marked as expired, clears the stored e-mail and
  // access token, and keeps the e-mail in memory.
  service.script("POST", "/auth/refresh", answer(403, R"({"error":"account is disabled"})"));
  const auto failure = failureOf(links.fetchLink(QStringLiteral("nl-ams-1")));
  EXPECT_EQ(textOf(failure), "auth_required");
  EXPECT_EQ(auth->status(), AuthStatus::guest);
  EXPECT_TRUE(auth->sessionExpired());
  EXPECT_EQ(auth->emailOrEmpty(), kDemo);  // kept for the sign-in form
  EXPECT_FALSE(stored(SecureKeys::userEmail).has_value());
  EXPECT_FALSE(stored(SecureKeys::accessToken).has_value());
}

TEST_F(Auth, RestoreSignOutAndGuest) {
  const auto [access, refresh] = service.issueSession(kDemo);
  // The store is prefilled as a finished sign-in would leave it, including a custom keys entry.
  QCoro::waitFor(store->write(QString::fromLatin1(SecureKeys::accessToken), access));
  QCoro::waitFor(store->write(QString::fromLatin1(SecureKeys::refreshToken), refresh));
  QCoro::waitFor(store->write(QString::fromLatin1(SecureKeys::userEmail), kDemo));
  QCoro::waitFor(store->write(QString::fromLatin1(SecureKeys::customKeys), QStringLiteral("[]")));

  AuthState restored(api(), store.get());
  int notes = 0;
  restored.addListener([&] { ++notes; });
  // Restoring signs in without notifying listeners, and the plan is fetched afterwards.
  QCoro::waitFor(restored.restoreSession());
  EXPECT_EQ(restored.status(), AuthStatus::signedIn);
  EXPECT_EQ(restored.emailOrEmpty(), kDemo);
  EXPECT_EQ(notes, 0);
  EXPECT_TRUE(testsupport::waitUntil([&] { return restored.plan() == QStringLiteral("free"); }));

  service.clearLog();
  // Sign-out posts the stored refresh token to logout and removes the access token, but keeps the
  // custom keys.
  QCoro::waitFor(restored.signOut());
  EXPECT_EQ(restored.status(), AuthStatus::guest);
  ASSERT_EQ(service.count("POST", "/auth/logout"), 1);
  EXPECT_EQ(service.requests().last().json().value("refreshToken").toString(), refresh);
  EXPECT_FALSE(stored(SecureKeys::accessToken).has_value());
  EXPECT_EQ(stored(SecureKeys::customKeys).value_or(QString()), "[]");

  // Without a refresh token nothing is sent; a guest is never marked expired.
  service.clearLog();
  QCoro::waitFor(restored.signOut());
  EXPECT_TRUE(service.requests().isEmpty());
  notes = 0;
  QCoro::waitFor(restored.markSessionExpired());
  EXPECT_EQ(notes, 0);
  EXPECT_FALSE(restored.sessionExpired());

  // The store no longer holds tokens, so restoring ends in signedOut until continueAsGuest is
  // called.
  AuthState fresh(api(), store.get());
  QCoro::waitFor(fresh.restoreSession());
  EXPECT_EQ(fresh.status(), AuthStatus::signedOut);
  fresh.continueAsGuest();
  EXPECT_EQ(fresh.status(), AuthStatus::guest);
}

TEST_F(Auth, DeleteAccountTexts) {
  signIn();
  // An empty or wrong password is reported with its own text; a 500 reply with an HTML body gives
  // the generic deletion failure.
  EXPECT_EQ(QCoro::waitFor(auth->deleteAccount(QStringLiteral("wrong"))).value_or(QString()),
            "Wrong password.");
  EXPECT_EQ(QCoro::waitFor(auth->deleteAccount(QString())).value_or(QString()), "Enter a password.");
  service.script("DELETE", "/auth/me", answer(500, "<html></html>"));
  EXPECT_EQ(QCoro::waitFor(auth->deleteAccount(kPass)).value_or(QString()),
            "Could not delete the account. Try again later.");

  // 401, refresh refused: not repeated, not expired, the 401 body's text.
  service.expireAccessTokens();
  service.script("POST", "/auth/refresh", answer(403, "{}"));
  service.clearLog();
  EXPECT_EQ(QCoro::waitFor(auth->deleteAccount(kPass)).value_or(QString()), "unauthorized");
  EXPECT_EQ(service.count("DELETE", "/auth/me"), 1);
  EXPECT_EQ(auth->status(), AuthStatus::signedIn);

  const auto del = service.requests().first();
  EXPECT_EQ(del.header("Content-Type"), "application/json");
  EXPECT_TRUE(del.header("Authorization").startsWith("Bearer "));

  AuthState second(api(), store.get());
  QCoro::waitFor(second.loginWithEmail(kDemo, kPass));
  // A successful deletion returns no text and leaves the state as a guest; a state that never
  // signed in gets the sign-in prompt.
  EXPECT_FALSE(QCoro::waitFor(second.deleteAccount(kPass)).has_value());
  EXPECT_EQ(second.status(), AuthStatus::guest);
  AuthState guest(api(), store.get());
  EXPECT_EQ(QCoro::waitFor(guest.deleteAccount(kPass)).value_or(QString()), "Please sign in again.");
}

TEST_F(Auth, PasswordResetTrimsAndReportsFailures) {
  // Surrounding spaces and tabs are trimmed from the e-mail before it is sent, and the request
  // carries the locale.
  EXPECT_FALSE(
      QCoro::waitFor(auth->requestPasswordReset(QStringLiteral("  demo@kelvra.test \t"))).has_value());
  EXPECT_EQ(service.requests().last().json(), QJsonObject({{"email", "demo@kelvra.test"}, {"locale", "ru"}}));
  // A non-JSON failure gives the generic text, while a JSON error body is shown as it stands;
  // neither changes the status.
  service.script("POST", "/auth/forgot", answer(500, "not json"));
  EXPECT_EQ(QCoro::waitFor(auth->requestPasswordReset(kDemo)).value_or(QString()),
            "Could not send the email. Try again later.");
  service.script("POST", "/auth/forgot", answer(429, R"({"error":"Too many attempts"})"));
  EXPECT_EQ(QCoro::waitFor(auth->requestPasswordReset(kDemo)).value_or(QString()), "Too many attempts");
  EXPECT_EQ(auth->status(), AuthStatus::signedOut);  // no field changes
}

TEST(AuthTexts, OfflineTestPicksTheSharedText) {
  // A failed host lookup maps to the offline text and a time-out to the unavailable text;
  // isOffline also recognises an unreachable network and a host with no address.
  EXPECT_EQ(ApiConventions::transportFailureText("SocketException: Failed host lookup: 'api.kelvra.net'"),
            QString::fromUtf8("No internet on this phone. Turn on Wi\u2011Fi or mobile data."));
  EXPECT_EQ(ApiConventions::transportFailureText("TimeoutException after 10000 ms: POST /auth/login"),
            "The server is unavailable right now. Try again later.");
  EXPECT_TRUE(ApiConventions::isOffline("SocketException: Network is unreachable"));
  EXPECT_TRUE(ApiConventions::isOffline("No address associated with hostname"));
}
