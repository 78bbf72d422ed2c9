#pragma once

#include "core/storage/domain_routing_rule.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// The complete configuration of the sing-box core for one connection: the proxy outbound from
// the share link, one inbound (TUN for the whole computer, or a mixed proxy listener on
// 127.0.0.1:20808), DNS, routing (private networks, applications that bypass the VPN, the
// domain routing mode, remote rule sets) and the core's local control API.
//
// The control API listens on 127.0.0.1:20806 while the core may run as root, so every
// configuration carries a secret for it: the caller makes a fresh one per connection
// (newClashSecret()) and sends it as "Authorization: Bearer …" when it reads the counters.
class SingBoxConfigBuilder {
 public:
  // The configuration as a JSON object, members in the core's documented order.
  //   outboundInterface  physical interface to send through; absent or empty → let the core
  //                      detect it
  //   bypassAppPaths     application bundle paths whose processes go direct, in the order
  //                      given (the caller sorts them)
  //   rule               domain routing mode and its domains
  //   tunnel             TUN inbound when true, system-proxy listener when false
  //   link               the share link (a secret: never logged)
  //   clashSecret        the control API's secret
  // Throws KeyFormatError when the link does not parse.
  static nlohmann::ordered_json buildMap(const std::optional<QString>& outboundInterface,
                                         const QStringList& bypassAppPaths, const DomainRoutingRule& rule,
                                         bool tunnel, const QString& link, const QString& clashSecret);

  // buildMap written as JSON text with an indent of two spaces per level.
  static QString build(const std::optional<QString>& outboundInterface, const QStringList& bypassAppPaths,
                       const DomainRoutingRule& rule, bool tunnel, const QString& link,
                       const QString& clashSecret);

  // 32 lower-case hex digits from the system's random source.
  static QString newClashSecret();

  // "^" + the path with every regular-expression metacharacter escaped + "/": matches every
  // process inside that application bundle. A path that names a program file itself (on Linux,
  // a binary that sits directly in a shared bin directory has no directory of its own) ends
  // with "$" instead, as no process path lies below a file.
  static QString bypassPattern(const QString& appPath);
};
