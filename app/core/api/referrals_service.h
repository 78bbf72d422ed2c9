#pragma once

#include "core/api/api_client.h"

#include <QPointer>

#include <optional>

class SessionTokens;

// The account's referral code and counters. Immutable.
struct ReferralInfo {
  std::optional<QString> code;
  int totalInvited = 0;
  int totalRewarded = 0;
  int daysEarned = 0;
  // The invitation link on the service's web site, absent without a code.
  std::optional<QString> link(const QString& webOrigin) const;
};

class ReferralsService {
 public:
  ReferralsService(ApiConfig api, SessionTokens* auth) : _client(std::move(api)), _auth(auth) {}

  // GET /referrals/me, bearer, 12 s, strict decoding. Fails with AuthRequiredException,
  // FormatException, ApiException(the body's "error" or "referrals_unavailable") or a
  // transport failure.
  QCoro::Task<ReferralInfo> fetch() const;

 private:
  ApiClient _client;
  QPointer<SessionTokens> _auth;
};
