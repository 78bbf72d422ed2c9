/*
 * Assembles the sing-box configuration as an ordered JSON object whose member order carries into
 * the text. buildMap parses the share link, then adds log, DNS, one inbound, the proxy and direct
 * outbounds, routing and the control API, in that order. The anonymous helpers each build one
 * section, and rules() picks routing per domain mode, taking rule-set tags from RuleSets. build()
 * serialises buildMap. bypassPattern() turns bypass paths into process patterns for the rules, and
 * newClashSecret() makes the secret that the caller passes back in.
 */
#include "sing_box_config_builder.h"

#include "core/vpn/key_parser.h"
#include "core/vpn/rule_sets.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace {
using json = nlohmann::ordered_json;

// Converts each string to UTF-8 text; an empty list gives an empty array, not null.
json texts(const QStringList& list) {
  json out = json::array();
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

// The remote server, over HTTPS through the proxy, is the default for lookups; the local server is
// the one route and proxy use to resolve names. Only IPv4 answers are requested.
json dns() {
  json remote = json::object();
  remote["type"] = "https";
  remote["tag"] = "remote";
  remote["server"] = "1.1.1.1";
  remote["detour"] = "proxy";
  json local = json::object();
  local["type"] = "local";
  local["tag"] = "local";
  json out = json::object();
  out["servers"] = json::array({std::move(remote), std::move(local)});
  out["final"] = "remote";
  out["strategy"] = "ipv4_only";
  return out;
}

json inbound(bool tunnel) {
  json in = json::object();
  if (tunnel) {
    in["type"] = "tun";
    in["tag"] = "tun-in";
    // The TUN interface's own addresses, one small IPv4 and one small IPv6 network.
    in["address"] = json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"});
    in["mtu"] = 1500;
    in["auto_route"] = true;
    in["strict_route"] = true;
    // Private, unique-local and link-local ranges are left out of the tunnel's routes.
    in["route_exclude_address"] = json::array(
        {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16", "fc00::/7", "fe80::/10"});
  } else {
    // Without TUN, a mixed listener on loopback serves as the system proxy, reachable from this
    // machine only.
    in["type"] = "mixed";
    in["tag"] = "mixed-in";
    in["listen"] = "127.0.0.1";
    in["listen_port"] = 20808;
  }
  return in;
}

// Builds an object from the pairs in the order written, so each rule keeps its member order; a
// repeated key keeps its first position and takes the later value.
json rule(std::initializer_list<std::pair<const char*, json>> members) {
  json out = json::object();
  for (const auto& [key, value] : members) out[key] = value;
  return out;
}

// Tags of the catalogue sets of one kind, in catalogue order; empty when the catalogue has none of
// that kind.
json tagsOf(const QString& kind) {
  json tags = json::array();
  for (const RuleSet& set : RuleSets::all())
    if (set.kind == kind) tags.push_back(set.tag().toStdString());
  return tags;
}

json rules(const QStringList& bypassAppPaths, const DomainRoutingRule& routing) {
  json list = json::array();
  // Rules are matched in list order, so sniffing, DNS hijacking and private addresses come before
  // any routing by application or domain.
  list.push_back(rule({{"action", "sniff"}}));
  list.push_back(rule({{"protocol", "dns"}, {"action", "hijack-dns"}}));
  list.push_back(rule({{"ip_is_private", true}, {"outbound", "direct"}}));
  // Bypass applications go direct ahead of the domain rules, so their traffic stays direct even
  // for selected domains.
  if (!bypassAppPaths.isEmpty()) {
    json patterns = json::array();
    for (const QString& path : bypassAppPaths)
      patterns.push_back(SingBoxConfigBuilder::bypassPattern(path).toStdString());
    list.push_back(rule({{"process_path_regex", std::move(patterns)}, {"outbound", "direct"}}));
  }
  // With no domains, no domain rule is added in any mode; the mode then acts only through
  // route.final and, in the blocked mode, the rule sets.
  const bool haveDomains = !routing.domains().isEmpty();
  switch (routing.mode()) {
    case DomainRoutingMode::allTraffic:
      break;
    case DomainRoutingMode::onlySelected:
      if (haveDomains)
        list.push_back(rule({{"domain_suffix", texts(routing.domains())}, {"outbound", "proxy"}}));
      break;
    case DomainRoutingMode::excludeSelected:
      if (haveDomains)
        list.push_back(rule({{"domain_suffix", texts(routing.domains())}, {"outbound", "direct"}}));
      break;
    case DomainRoutingMode::onlyBlocked:
      if (haveDomains)
        list.push_back(rule({{"domain_suffix", texts(routing.domains())}, {"outbound", "proxy"}}));
      // Geosite tags come first, then geoip, and a kind with no catalogue entry adds no rule; the
      // current catalogue gives one geosite rule and one geoip rule with two tags.
      for (const char* kind : {"geosite", "geoip"}) {
        json tags = tagsOf(QString::fromLatin1(kind));
        if (!tags.empty()) list.push_back(rule({{"rule_set", std::move(tags)}, {"outbound", "proxy"}}));
      }
      break;
  }
  return list;
}
}  // namespace

QString SingBoxConfigBuilder::bypassPattern(const QString& appPath) {
  static const QString kMeta = QStringLiteral("\\.+*?()|[]{}^$");
  QString out;
  out.reserve(appPath.size() + 8);
  out += QLatin1Char('^');
  // Each metacharacter gets a backslash, e.g. /Applications/A.app becomes ^/Applications/A\.app/
  // when it is a directory.
  for (const QChar c : appPath) {
    if (kMeta.contains(c)) out += QLatin1Char('\\');
    out += c;
  }
  // isFile() looks at the disk when the configuration is built: a path that does not exist is
  // treated like a directory and gets the trailing slash.
  out += QFileInfo(appPath).isFile() ? QLatin1Char('$') : QLatin1Char('/');
  return out;
}

json SingBoxConfigBuilder::buildMap(const std::optional<QString>& outboundInterface,
                                    const QStringList& bypassAppPaths, const DomainRoutingRule& routing,
                                    bool tunnel, const QString& link, const QString& clashSecret) {
  // The link is parsed before anything else is built, so a bad link throws with no partial
  // configuration.
  const ParsedKey key = KeyParser::parse(link);
  const bool blockedMode = routing.mode() == DomainRoutingMode::onlyBlocked;

  json config = json::object();
  config["log"] = rule({{"level", "warn"}, {"timestamp", true}});
  config["dns"] = dns();
  config["inbounds"] = json::array({inbound(tunnel)});

  json proxy = key.outboundWithTag();
  // The proxy's server host is resolved by the local server, because the remote server itself is
  // reached through this proxy.
  proxy["domain_resolver"] = "local";
  json direct = rule({{"type", "direct"}, {"tag", "direct"}});
  config["outbounds"] = json::array({std::move(proxy), std::move(direct)});

  json route = json::object();
  // A given, non-empty interface name is pinned; otherwise the core detects the interface.
  if (outboundInterface && !outboundInterface->isEmpty())
    route["default_interface"] = outboundInterface->toStdString();
  else
    route["auto_detect_interface"] = true;
  route["default_domain_resolver"] = "local";
  // Only-selected and only-blocked send unmatched traffic direct; all-traffic and exclude-selected
  // send it to the proxy.
  const bool directByDefault =
      routing.mode() == DomainRoutingMode::onlySelected || routing.mode() == DomainRoutingMode::onlyBlocked;
  route["final"] = directByDefault ? "direct" : "proxy";
  route["rules"] = rules(bypassAppPaths, routing);
  // Rule sets, and below their cache file, are added only in the blocked mode, the only mode whose
  // rules refer to them.
  if (blockedMode) route["rule_set"] = RuleSets::singBox();
  config["route"] = std::move(route);

  json clash = json::object();
  clash["external_controller"] = "127.0.0.1:20806";
  clash["secret"] = clashSecret.toStdString();
  json experimental = json::object();
  experimental["clash_api"] = std::move(clash);
  if (blockedMode) experimental["cache_file"] = rule({{"enabled", true}});
  config["experimental"] = std::move(experimental);
  return config;
}

QString SingBoxConfigBuilder::build(const std::optional<QString>& outboundInterface,
                                    const QStringList& bypassAppPaths, const DomainRoutingRule& routing,
                                    bool tunnel, const QString& link, const QString& clashSecret) {
  const json config = buildMap(outboundInterface, bypassAppPaths, routing, tunnel, link, clashSecret);
  // Indent of two spaces and no ASCII escaping; invalid UTF-8 is replaced instead of throwing.
  return QString::fromStdString(config.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString SingBoxConfigBuilder::newClashSecret() {
  QString out;
  out.reserve(32);
  // Four 32-bit values, each padded to eight hex digits, make 32 characters; e.g. 0x1a2b becomes
  // 00001a2b.
  for (int i = 0; i < 4; ++i)
    out += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  return out;
}
