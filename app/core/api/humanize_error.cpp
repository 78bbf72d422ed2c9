/*
 * Turns a failure's text form into a message for the user by testing it against an ordered series
 * of cases: service codes by exact match, then the offline words, then the generic transport
 * prefixes, then the text's length. The order matters because an offline text such as
 * "SocketException: Failed host lookup" also holds "SocketException", so the offline test has to
 * run before the broader transport test to give the more specific message. The exception overload
 * only converts through failureText, and looksLikeNetworkFailure reuses the same substring helper.
 */
#include "humanize_error.h"

#include "core/api/api_conventions.h"
#include "core/api/api_errors.h"
#include "core/l10n/l.h"

namespace {
bool holdsAny(const QString& text, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (text.contains(QLatin1String(w))) return true;
  return false;
}
}  // namespace

QString humanizeError(const QString& failureText) {
  // Only the generic failure's own prefix goes. Stripping "Exception: " out of the middle of
  // "SocketException: Connection refused" would leave "SocketConnection refused", which no row
  // below recognises as a transport failure.
  QString text = failureText;
  // 11 is the length of "Exception: ", so "Exception: server_inactive" becomes "server_inactive"
  // and then matches a service code exactly.
  if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);

  if (text == QLatin1String("paid_plan_required"))
    return L::t("Этот сервер доступен на тарифах Plus и Premium.",
                "This server is available on Plus and Premium plans.");
  if (text == QLatin1String("server_not_found") || text == QLatin1String("server_inactive"))
    return L::t("Сервер сейчас недоступен. Попробуйте другой.",
                "This server is unavailable right now. Try another one.");
  if (text == QLatin1String("email_not_verified"))
    return L::t(
        "Подтвердите почту: откройте ссылку из письма. Новое письмо можно запросить в кабинете.",
        "Confirm your email: open the link from our message. You can request a new one in your account.");
  if (text == QLatin1String("user_blocked"))
    return L::t("Аккаунт заблокирован. Напишите в поддержку.", "Account is blocked. Contact support.");
  if (ApiConventions::isOffline(text)) return ApiTexts::noInternet();
  if (holdsAny(text, {"TimeoutException", "SocketException", "ClientException"}))
    return L::t("Нет связи с сервером Kelvra VPN. Проверьте интернет.",
                "No connection to the Kelvra VPN server. Check your internet.");
  // A text of up to 120 characters is shown as it is; anything longer is replaced by a generic
  // retry text.
  if (text.size() <= 120) return text;
  return L::t("Не удалось получить ключ, попробуйте ещё раз.", "Could not get a key, try again.");
}

QString humanizeError(const std::exception& failure) {
  return humanizeError(failureText(failure));
}

bool looksLikeNetworkFailure(const QString& text) {
  // Unlike humanizeError, this test matches "Connection closed" and "Failed host lookup" directly.
  // "Network is unreachable" is caught only through its "SocketException" prefix.
  return holdsAny(text, {"SocketException", "TimeoutException", "ClientException", "Failed host lookup",
                         "Connection closed"});
}
