/*
 * Fetches the signed-in account's connection link for one server with a single authorized GET,
 * then turns the service's refusals into distinct exceptions. The refusals are checked in a fixed
 * order, and the first match wins.
 */
#include "vpn_link_service.h"

#include "core/api/api_conventions.h"
#include "core/api/session_tokens.h"
#include "core/l10n/l.h"

QCoro::Task<VpnLinkResult> VpnLinkService::fetchLink(QString serverId) const {
  ApiRequest req;
  req.method = "GET";
  req.path = QStringLiteral("/vpn/link");
  req.query.addQueryItem(QStringLiteral("serverId"), QString::fromLatin1(QUrl::toPercentEncoding(serverId)));
  req.timeoutMs = 8000;
  const ApiResponse r = co_await _client.sendAuthorized(_auth.data(), req);

  // A 200 must carry a text "link" or the call fails; subscriptionUrl is optional, so its absence
  // is not an error.
  if (r.status == 200) {
    const QJsonObject obj = ApiConventions::decodeStrict(r.body);
    const QJsonValue link = obj.value(QStringLiteral("link"));
    if (!link.isString()) throw FormatException(QStringLiteral("\"link\" is missing or not a text"));
    co_return VpnLinkResult{link.toString(), ApiConventions::optionalText(obj, "subscriptionUrl")};
  }

  // Past this point the body may not be JSON at all, so decoding is tolerant. When body, error and
  // code are all absent, no 403/404 case matches and the fallback text is thrown.
  const auto body = ApiConventions::tryDecode(r.body);
  const std::optional<QString> error = ApiConventions::errorText(body);
  const QJsonValue code = body ? body->value(QStringLiteral("code")) : QJsonValue();
  if (r.status == 403 && code == QJsonValue(QStringLiteral("email_not_verified")))
    throw ApiException(QStringLiteral("email_not_verified"));
  if (r.status == 403 && error == QLatin1String("this server requires a paid plan"))
    throw PaidPlanRequiredException();
  if (r.status == 403 && error == QLatin1String("account is disabled"))
    throw ApiException(QStringLiteral("user_blocked"));
  if (r.status == 404 && error == QLatin1String("unknown or inactive server"))
    throw ApiException(QStringLiteral("server_inactive"));
  // Any other error text is passed through as is, including one sent with a 403 or 404 that
  // matched none of the cases above.
  if (error) throw ApiException(*error);
  throw ApiException(L::t("Не удалось получить ключ, попробуйте ещё раз", "Could not get a key, try again"));
}
