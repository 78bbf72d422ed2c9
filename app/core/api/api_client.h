#pragma once

#include "core/api/api_errors.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <optional>

class SessionTokens;

// What every client of the service API is constructed with: the API origin (scheme, host,
// port, no trailing slash) and, for tests only, a cap on the per-endpoint time-outs so that the
// time-out path can be reached in milliseconds.
struct ApiConfig {
  QString origin;
  std::optional<int> timeoutCapMs;

  ApiConfig() = default;
  ApiConfig(QString o) : origin(std::move(o)) {}              // NOLINT: an origin is a config
  ApiConfig(const char* o) : origin(QString::fromUtf8(o)) {}  // NOLINT
  // The build setting (KELVRA_API_ORIGIN overrides it).
  static ApiConfig fromBuildSettings();
};

// One request of the endpoint table. Headers are only the ones the table names: "JSON" adds
// Content-Type: application/json and the body; "bearer" adds Authorization: Bearer {token}.
struct ApiRequest {
  QByteArray method;                // "GET", "POST", "DELETE"
  QString path;                     // "/auth/login"
  QUrlQuery query;                  // e.g. serverId
  std::optional<QJsonObject> json;  // present: JSON headers and body
  bool emptyBody = false;           // POST with an empty body and no Content-Type
  int timeoutMs = 10000;            // covers the whole exchange up to the complete response
  // Used in debug lines ("GET /vpn/link"); never holds a secret.
  QString describe() const { return QString::fromLatin1(method) + QLatin1Char(' ') + path; }
};

struct ApiResponse {
  int status = 0;
  QByteArray body;
};

// Sends requests to the service. Every call uses a network client of its own, so no cookies,
// caches or connections are carried from one call to the next, and no header of our own (no
// user agent, no language) goes out besides the ones the request names.
class ApiClient {
 public:
  explicit ApiClient(ApiConfig config) : _config(std::move(config)) {}
  const ApiConfig& config() const { return _config; }

  // Sends and returns status and body. Throws TransportException when the exchange does not
  // complete (time-out included). `bearer`, when given, is sent as the Authorization header.
  QCoro::Task<ApiResponse> send(ApiRequest request, std::optional<QString> bearer = std::nullopt) const;

  // The authorised-call pattern: without an access token in `session` the call does not go out
  // (AuthRequiredException); a 401 buys one token refresh and one repeat; a final 401 marks the
  // session expired when the service rejected the refresh, then throws AuthRequiredException.
  // Any other status is returned to the caller.
  QCoro::Task<ApiResponse> sendAuthorized(SessionTokens* session, ApiRequest request) const;

 private:
  int _timeout(int endpointMs) const;
  ApiConfig _config;
};
