/*
 * Fetches the server catalogue through the API client and decodes it strictly into entries marked
 * as real. Any status other than 200, or any malformed member, throws, so a caller gets either a
 * whole list or an exception.
 */
#include "servers_service.h"

#include "core/api/api_conventions.h"

#include <QJsonArray>
#include <QJsonObject>

using ApiConventions::optionalText;

QList<VpnServerInfo> ServersService::decode(const QByteArray& body) {
  const QJsonObject root = ApiConventions::decodeStrict(body);
  const QJsonValue servers = root.value(QLatin1String("servers"));
  QList<VpnServerInfo> list;
  // A missing or null member gives an empty list, and ServersState::refresh then keeps its
  // previous list.
  if (servers.isUndefined() || servers.isNull()) return list;
  if (!servers.isArray()) throw FormatException(QStringLiteral("\"servers\" is not a list"));
  for (const QJsonValue& element : servers.toArray()) {
    if (!element.isObject()) throw FormatException(QStringLiteral("a server is not an object"));
    const QJsonObject o = element.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    if (!id.isString()) throw FormatException(QStringLiteral("\"id\" is not a text"));
    VpnServerInfo s;
    s.id = id.toString();
    s.country = optionalText(o, "country").value_or(QString());
    // Example: "nl" becomes "NL".
    s.countryCode = optionalText(o, "country_code").value_or(QString()).toUpper();
    s.city = optionalText(o, "city").value_or(QString());
    optionalText(o, "region");  // checked, not kept
    // The tier is compared as a JSON value, so only the exact text premium counts; "Premium", a
    // number or a missing tier all give free.
    s.tier = o.value(QLatin1String("tier")) == QJsonValue(QStringLiteral("premium")) ? ServerTier::premium
                                                                                     : ServerTier::free;
    s.audience = optionalText(o, "audience");
    s.real = true;
    list.append(std::move(s));
  }
  return list;
}

QCoro::Task<QList<VpnServerInfo>> ServersService::fetch() const {
  ApiRequest request;
  request.method = "GET";
  request.path = QStringLiteral("/servers");
  request.timeoutMs = 12000;
  const ApiResponse response = co_await _client.send(request);
  // The status is checked before decoding, so an error body is never parsed.
  if (response.status != 200) throw ApiException(QStringLiteral("GET /servers → %1").arg(response.status));
  co_return decode(response.body);
}
