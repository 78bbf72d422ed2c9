#pragma once

#include "core/api/api_client.h"
#include "core/vpn/vpn_server_info.h"

#include <QByteArray>
#include <QList>

#include <QCoro/QCoroTask>

// The service's server catalogue.
class ServersService {
 public:
  explicit ServersService(ApiConfig api) : _client(std::move(api)) {}

  // GET /servers (no headers, 12 s). A status other than 200 fails with ApiException
  // "GET /servers → {status}"; a body that does not decode strictly fails with FormatException;
  // transport failures pass unchanged.
  QCoro::Task<QList<VpnServerInfo>> fetch() const;

  // Strict reading of a 200 body: a JSON object whose "servers" is an array of objects (a
  // missing or null member counts as empty); "id" text; "country", "country_code", "city",
  // "region", "audience" text or missing; "tier" premium only when exactly "premium". A
  // member of the wrong type fails the whole list (FormatException).
  static QList<VpnServerInfo> decode(const QByteArray& body);

 private:
  ApiClient _client;
};
