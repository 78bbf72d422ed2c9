/*
 * Checks that humanizeError maps raw failure texts and exception objects to user-facing messages,
 * and that looksLikeNetworkFailure tells transport failures from API refusals. Known API codes get
 * fixed sentences. Lookup, timeout, refused and closed-connection failures get connectivity
 * messages. Other texts pass through when they are short enough.
 */
#include "core/api/humanize_error.h"
#include "core/api/api_errors.h"
#include "core/l10n/l.h"

#include <gtest/gtest.h>

namespace {
struct Lang {
  // Sets L::lang for one scope and restores the saved value on destruction, so the Russian checks
  // cannot leak into later tests.
  AppLang saved = L::lang;
  explicit Lang(AppLang l) { L::lang = l; }
  ~Lang() { L::lang = saved; }
};
}  // namespace

TEST(HumanizeError, Table) {
  const QString noConnection = QStringLiteral("No connection to the Kelvra VPN server. Check your internet.");
  // Length rule: 120 characters pass through, while 121 and 150 give the generic retry message.
  // The ApiException code is 109 characters long and the bare code comes back, so a leading
  // Exception: prefix is stripped. The last row shows that only one such prefix is removed.
  const std::pair<QString, QString> cases[] = {
      {PaidPlanRequiredException().text(), "This server is available on Plus and Premium plans."},
      {ApiException("server_inactive").text(), "This server is unavailable right now. Try another one."},
      {"Exception: server_not_found", "This server is unavailable right now. Try another one."},
      {ApiException("email_not_verified").text(),
       "Confirm your email: open the link from our message. You can request a new one in your account."},
      {ApiException("user_blocked").text(), "Account is blocked. Contact support."},
      {"SocketException: Failed host lookup: 'api.kelvra.net'",
       QString::fromUtf8("No internet on this phone. Turn on Wi\u2011Fi or mobile data.")},
      {"TimeoutException after 8000 ms: GET /vpn/link", noConnection},
      {"SocketException: Connection refused (127.0.0.1:8443)", noConnection},
      {"ClientException: Connection closed before the full response was received", noConnection},
      {ApiException(QString(120 - 11, 'x')).text(), QString(109, 'x')},
      {QString(120, 'y'), QString(120, 'y')},
      {QString(150, 'z'), "Could not get a key, try again."},
      {"Exception: Exception: twice", "Exception: twice"},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(humanizeError(failure), text) << failure.toStdString();

  Lang ru(AppLang::ru);
  EXPECT_EQ(humanizeError(PaidPlanRequiredException()),
            QString::fromUtf8("Этот сервер доступен на тарифах Plus и Premium."));
  EXPECT_EQ(humanizeError(QString(121, 'q')),
            QString::fromUtf8("Не удалось получить ключ, попробуйте ещё раз."));
}

TEST(HumanizeError, NetworkLikeFailures) {
  EXPECT_TRUE(looksLikeNetworkFailure("TimeoutException after 8000 ms: GET /vpn/link"));
  EXPECT_TRUE(
      looksLikeNetworkFailure("ClientException: Connection closed before the full response was received"));
  EXPECT_FALSE(looksLikeNetworkFailure(ApiException("server_inactive").text()));
  EXPECT_FALSE(looksLikeNetworkFailure(AuthRequiredException().text()));
}
