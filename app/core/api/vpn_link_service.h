#pragma once

#include "core/api/api_client.h"

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class SessionTokens;

// The personal connection link for one catalogue server. Immutable.
struct VpnLinkResult {
  QString link;                            // a share link (never logged)
  std::optional<QString> subscriptionUrl;  // the account's subscription page, when sent
};

// Asks the service for the signed-in account's connection link to a server. The service's
// refusals become distinct failures that the callers turn into texts.
class VpnLinkService {
 public:
  VpnLinkService(ApiConfig api, SessionTokens* auth) : _client(std::move(api)), _auth(auth) {}

  // GET /vpn/link?serverId=…, bearer, 8 s. Fails with AuthRequiredException (no session, or a
  // final 401), PaidPlanRequiredException (403 "this server requires a paid plan"),
  // ApiException with "email_not_verified", "user_blocked", "server_inactive", the service's
  // "error" text or the fallback text, FormatException for an unusable 200 body, or the
  // transport failure unchanged.
  QCoro::Task<VpnLinkResult> fetchLink(QString serverId) const;

 private:
  ApiClient _client;
  QPointer<SessionTokens> _auth;
};
