/*
 * Wraps the two unauthenticated calls of the Telegram sign-in. start asks for a one-time code and
 * the bot link, and poll is then called again and again with that code until the service reports a
 * final status. Both calls decode strictly and read members with the shared text helpers, so a
 * member of the wrong type fails the whole call with FormatException.
 */
#include "telegram_login_service.h"

#include "core/api/api_conventions.h"

using ApiConventions::optionalText;
using ApiConventions::requiredText;

QCoro::Task<TelegramLoginStart> TelegramLoginService::start() const {
  ApiRequest req;
  req.method = "POST";
  req.path = QStringLiteral("/auth/telegram/login/start");
  req.emptyBody = true;
  req.timeoutMs = 12000;
  const ApiResponse r = co_await _client.send(req);
  const QJsonObject obj = ApiConventions::decodeStrict(r.body);
  if (r.status != 200)
    throw ApiException(optionalText(obj, "error").value_or(QStringLiteral("telegram_login_unavailable")));
  TelegramLoginStart s;
  // code and url must be present as texts; a 200 answer without either throws FormatException.
  s.code = requiredText(obj, "code");
  s.url = requiredText(obj, "url");
  s.botUsername = optionalText(obj, "botUsername").value_or(QString());
  // The result is discarded; the call only throws when expiresAt is present but not a text.
  optionalText(obj, "expiresAt");  // type-checked; the client keeps its own limit
  co_return s;
}

QCoro::Task<TelegramLoginResult> TelegramLoginService::poll(QString code) const {
  ApiRequest req;
  req.method = "POST";
  req.path = QStringLiteral("/auth/telegram/login/poll");
  req.json = QJsonObject{{QStringLiteral("code"), code}};
  req.timeoutMs = 12000;
  const ApiResponse r = co_await _client.send(req);
  const QJsonObject obj = ApiConventions::decodeStrict(r.body);
  if (r.status != 200)
    throw ApiException(optionalText(obj, "error").value_or(QStringLiteral("telegram_login_failed")));
  TelegramLoginResult result;
  // A missing or null status counts as "pending", so the waiting side keeps polling.
  result.status = optionalText(obj, "status").value_or(QStringLiteral("pending"));
  result.accessToken = optionalText(obj, "accessToken");
  result.refreshToken = optionalText(obj, "refreshToken");
  const QJsonValue user = obj.value(QStringLiteral("user"));
  // The email sits inside a nested "user" object. A missing or null user leaves email absent, and
  // a user of any other non-object type throws.
  if (user.isObject()) {
    result.email = optionalText(user.toObject(), "email");
  } else if (!user.isUndefined() && !user.isNull()) {
    throw FormatException(QStringLiteral("\"user\" is not an object"));
  }
  co_return result;
}
