/*
 * Fetches the account's referral code and counters with one authorized GET and decodes the answer
 * strictly, so a body that is not a JSON object fails before the status is looked at.
 * ReferralInfo::link then builds the invitation link from the code and a web origin that the
 * caller supplies.
 */
#include "referrals_service.h"

#include "core/api/api_conventions.h"
#include "core/api/session_tokens.h"

#include <cmath>

namespace {
// A counter: a number taken as a whole number; null or missing as 0.
int counter(const QJsonObject& o, const char* name) {
  const QJsonValue v = o.value(QLatin1String(name));
  if (v.isUndefined() || v.isNull()) return 0;
  if (!v.isDouble()) throw FormatException(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(name)));
  // A fractional count is cut toward zero: 2.9 gives 2, and -1.5 gives -1.
  return static_cast<int>(std::trunc(v.toDouble()));
}
}  // namespace

std::optional<QString> ReferralInfo::link(const QString& webOrigin) const {
  if (!code) return std::nullopt;
  // An origin O and the code ABC give O + "/dashboard-login.html?ref=ABC".
  return webOrigin + QStringLiteral("/dashboard-login.html?ref=") + *code;
}

QCoro::Task<ReferralInfo> ReferralsService::fetch() const {
  ApiRequest req;
  req.method = "GET";
  req.path = QStringLiteral("/referrals/me");
  req.timeoutMs = 12000;
  const ApiResponse r = co_await _client.sendAuthorized(_auth.data(), req);
  const QJsonObject obj = ApiConventions::decodeStrict(r.body);
  // Because decoding comes first, a non-200 answer with a non-JSON body surfaces as
  // FormatException, not ApiException.
  if (r.status != 200)
    throw ApiException(ApiConventions::errorText(obj).value_or(QStringLiteral("referrals_unavailable")));
  ReferralInfo info;
  info.code = ApiConventions::optionalText(obj, "code");
  info.totalInvited = counter(obj, "totalInvited");
  info.totalRewarded = counter(obj, "totalRewarded");
  info.daysEarned = counter(obj, "daysEarned");
  co_return info;
}
