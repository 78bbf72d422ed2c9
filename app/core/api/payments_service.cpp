/*
 * Sends one authorized request to create an invoice and turns the answer into an InvoiceResult.
 * The request goes through ApiClient::sendAuthorized with the session tokens held in a QPointer,
 * so _auth.data() is null once the tokens object is gone. The body is first decoded leniently, so
 * a non-200 status or an undecodable body still yields an error text; a success body is then
 * checked member by member.
 */
#include "payments_service.h"

#include "core/api/api_conventions.h"
#include "core/api/session_tokens.h"
#include "core/l10n/l.h"

namespace {
// Takes a pointer to a QJsonValue type test such as &QJsonValue::isString. A missing or null
// member passes, and a member of any other type throws FormatException.
void checkOptional(const QJsonObject& o, const char* name, bool (QJsonValue::*is)() const) {
  const QJsonValue v = o.value(QLatin1String(name));
  if (!v.isUndefined() && !v.isNull() && !(v.*is)())
    throw FormatException(QStringLiteral("\"%1\" has the wrong type").arg(QLatin1String(name)));
}
}  // namespace

QCoro::Task<InvoiceResult> PaymentsService::createInvoice(QString plan, PlanPeriod period,
                                                          std::optional<int> days) const {
  QJsonObject body{{QStringLiteral("plan"), plan}, {QStringLiteral("period"), planPeriodName(period)}};
  if (period == PlanPeriod::days && days) body.insert(QStringLiteral("days"), *days);
  ApiRequest req;
  req.method = "POST";
  req.path = QStringLiteral("/payments/create-invoice");
  req.json = body;
  req.timeoutMs = 15000;
  const ApiResponse r = co_await _client.sendAuthorized(_auth.data(), req);

  const auto decoded = ApiConventions::tryDecode(r.body);
  // A 200 whose body is not a JSON object is reported like a failed call, with the fallback text,
  // rather than as FormatException.
  if (r.status != 200 || !decoded) {
    throw ApiException(ApiConventions::errorText(decoded).value_or(
        L::t("Не удалось создать счёт, попробуйте позже", "Could not create an invoice, try again later")));
  }
  const QJsonValue link = decoded->value(QStringLiteral("paymentLink"));
  const QJsonValue amount = decoded->value(QStringLiteral("amountUsd"));
  if (!link.isString()) throw FormatException(QStringLiteral("\"paymentLink\" is missing or not a text"));
  if (!amount.isDouble()) throw FormatException(QStringLiteral("\"amountUsd\" is missing or not a number"));
  // These echoed members do not go into the result. They are only type-checked, so a malformed 200
  // body fails the call.
  checkOptional(*decoded, "plan", &QJsonValue::isString);
  checkOptional(*decoded, "period", &QJsonValue::isString);
  checkOptional(*decoded, "days", &QJsonValue::isDouble);
  co_return InvoiceResult{link.toString(), amount.toDouble()};
}
