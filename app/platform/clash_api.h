#pragma once

// The core's local control API ("clash API"): whether the core answers, and its cumulative
// traffic counters. The address and the bearer secret come from the configuration the core
// was started with.

#include "host.h"

#include <QString>

#include <optional>

struct ClashEndpoint {
  QString controller;  // "host:port" of the API
  QString secret;      // sent as a bearer token when not empty

  // The endpoint a configuration sets up (experimental.clash_api), if any.
  static std::optional<ClashEndpoint> fromConfig(const QString& config);
};

namespace ClashApi {
// True when the API answered at all (any HTTP status): the core is up.
QCoro::Task<bool> answers(ClashEndpoint endpoint, int timeoutMs);
// True when the API's port accepts a TCP connection. Cheap enough to ask every few
// milliseconds while a core starts (a refused connection on loopback costs next to nothing,
// and no HTTP machinery is set up); the core opens the port in its last start stage. Only a
// guess that something listens there: `answers` tells.
QCoro::Task<bool> listening(ClashEndpoint endpoint, int timeoutMs);
// uploadTotal and downloadTotal of GET /connections. Fails with a HostError when the API does
// not answer, refuses the secret or sends something else.
QCoro::Task<TrafficCounters> totals(ClashEndpoint endpoint, int timeoutMs);
}  // namespace ClashApi
