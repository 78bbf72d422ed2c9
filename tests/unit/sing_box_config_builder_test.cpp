/*
 * Checks SingBoxConfigBuilder by comparing whole generated configurations with literal JSON
 * assembled from shared pieces, and probes its text output, its error path, its secret generator
 * and its bypass patterns. buildMap returns an ordered JSON tree and build returns its two-space
 * dump, so key order is compared along with content. Each whole-config case varies the outbound
 * interface, the bypass app list, the domain routing rule and the tunnel flag, against one fixed
 * link and secret. The bypass-pattern test compiles each pattern and matches it against process
 * paths, using a folder and a file created on disk.
 */
#include "core/vpn/sing_box_config_builder.h"
#include "core/config/build_settings.h"
#include "core/vpn/key_parser.h"
#include "core/vpn/rule_sets.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
using json = nlohmann::ordered_json;

// The link every whole-config case is built from; its tls, ws transport and path show up in
// kOutbounds.
const QString kLink = QStringLiteral("vless://uuid-1@v.example:443?security=tls&type=ws&path=/w#Mine");
// A fixed secret, so the expected experimental block can spell it out; fresh secrets are checked
// separately below.
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

// Pieces of literal configuration text shared by the cases below.
const std::string kHead = R"J(
  "log": {"level": "warn", "timestamp": true},
  "dns": {"servers": [{"type": "https", "tag": "remote", "server": "1.1.1.1", "detour": "proxy"},
                      {"type": "local", "tag": "local"}],
          "final": "remote", "strategy": "ipv4_only"},)J";
// Inbound expected when the tunnel flag is set; route_exclude_address keeps the private and
// link-local ranges off the tunnel.
const std::string kTun = R"J(
  "inbounds": [{"type": "tun", "tag": "tun-in", "address": ["172.19.0.1/30", "fdfe:dcba:9876::1/126"],
                "mtu": 1500, "auto_route": true, "strict_route": true,
                "route_exclude_address": ["10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16",
                                          "fc00::/7", "fe80::/10"]}],)J";
// Inbound expected without a tunnel: a local mixed listener for the system proxy.
const std::string kMixed = R"J(
  "inbounds": [{"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 20808}],)J";
// Outbounds derived from kLink: the proxy with its tls and ws transport, then a direct outbound
// that rules can name.
const std::string kOutbounds = R"J(
  "outbounds": [{"type": "vless", "tag": "proxy", "server": "v.example", "server_port": 443, "uuid": "uuid-1",
                 "packet_encoding": "xudp",
                 "tls": {"enabled": true, "server_name": "v.example", "insecure": false,
                         "utls": {"enabled": true, "fingerprint": "chrome"}},
                 "transport": {"type": "ws", "path": "/w", "headers": {"Host": "v.example"}},
                 "domain_resolver": "local"},
                {"type": "direct", "tag": "direct"}],)J";
// Rules every configuration starts with; bypass, domain and rule-set rules are appended after
// them.
const std::string kBaseRules = R"J(
    {"action": "sniff"}, {"protocol": "dns", "action": "hijack-dns"}, {"ip_is_private": true, "outbound": "direct"})J";
// Must agree with kSecret, which is what the builder is given.
const std::string kClash =
    R"J("clash_api": {"external_controller": "127.0.0.1:20806", "secret": "0123456789abcdef0123456789abcdef"})J";

// Replaces every six-character "{base}" placeholder with the rule-set base from BuildSettings,
// searching again from the start after each replacement. This way the expected rule-set URLs
// follow the build's setting rather than a fixed address.
std::string withRuleSetBase(std::string text) {
  const std::string base = BuildSettings::get().ruleSetBase.toStdString();
  for (std::size_t pos; (pos = text.find("{base}")) != std::string::npos;) text.replace(pos, 6, base);
  return text;
}

// One whole-configuration case: the label shown on failure, the arguments passed to buildMap, and
// the expected JSON text.
struct Case {
  const char* what;
  // Both nullopt and an empty string yield auto_detect_interface; a non-empty name such as "en0"
  // becomes default_interface.
  std::optional<QString> interface;
  QStringList bypass;
  DomainRoutingRule rule;
  bool tunnel;
  std::string expected;
};
}  // namespace

// The cases pin down how each argument shapes the result. A tunnel gives the tun inbound and a
// system proxy the mixed one. All traffic and exclude-selected end in proxy, while only-selected
// and only-blocked end in direct. Bypass apps add a process_path_regex rule to direct ahead of the
// domain rules, and only-blocked also adds three remote rule sets and turns on the cache file.
TEST(SingBoxConfigBuilder, BuildsWholeConfigurations) {
  const QStringList domains = {QStringLiteral("example.org"), QStringLiteral("news.example")};
  const Case cases[] = {
      {"tunnel, all traffic, nothing else", std::nullopt, {}, {}, true, "{" + kHead + kTun + kOutbounds + R"J(
  "route": {"auto_detect_interface": true, "default_domain_resolver": "local", "final": "proxy",
            "rules": [)J" + kBaseRules + R"J(]},
  "experimental": {)J" + kClash + "}}"},
      {"system proxy, bypass apps, interface, only selected",
       QStringLiteral("en0"),
       {QStringLiteral("/Applications/My App.app"), QStringLiteral("/Applications/C++ (beta)[1].app")},
       DomainRoutingRule(DomainRoutingMode::onlySelected, domains),
       false,
       "{" + kHead + kMixed + kOutbounds + R"J(
  "route": {"default_interface": "en0", "default_domain_resolver": "local", "final": "direct",
            "rules": [)J" +
           kBaseRules + R"J(,
              {"process_path_regex": ["^/Applications/My App\\.app/", "^/Applications/C\\+\\+ \\(beta\\)\\[1\\]\\.app/"],
               "outbound": "direct"},
              {"domain_suffix": ["example.org", "news.example"], "outbound": "proxy"}]},
  "experimental": {)J" +
           kClash + "}}"},
      {"exclude selected, empty interface means auto-detect",
       QStringLiteral(""),
       {},
       DomainRoutingRule(DomainRoutingMode::excludeSelected, domains),
       true,
       "{" + kHead + kTun + kOutbounds + R"J(
  "route": {"auto_detect_interface": true, "default_domain_resolver": "local", "final": "proxy",
            "rules": [)J" +
           kBaseRules + R"J(,
              {"domain_suffix": ["example.org", "news.example"], "outbound": "direct"}]},
  "experimental": {)J" +
           kClash + "}}"},
      {"only selected without domains routes nothing through the proxy",
       std::nullopt,
       {},
       DomainRoutingRule(DomainRoutingMode::onlySelected, {}),
       true,
       "{" + kHead + kTun + kOutbounds + R"J(
  "route": {"auto_detect_interface": true, "default_domain_resolver": "local", "final": "direct",
            "rules": [)J" +
           kBaseRules + R"J(]},
  "experimental": {)J" +
           kClash + "}}"},
      {"only blocked, no domains",
       std::nullopt,
       {},
       DomainRoutingRule(DomainRoutingMode::onlyBlocked, {}),
       true,
       withRuleSetBase("{" + kHead + kTun + kOutbounds + R"J(
  "route": {"auto_detect_interface": true, "default_domain_resolver": "local", "final": "direct",
            "rules": [)J" +
                       kBaseRules + R"J(,
              {"rule_set": ["geosite-ru-blocked"], "outbound": "proxy"},
              {"rule_set": ["geoip-ru-blocked", "geoip-ru-blocked-community"], "outbound": "proxy"}],
            "rule_set": [
              {"type": "remote", "tag": "geosite-ru-blocked", "format": "binary",
               "url": "{base}/rule-set-geosite/geosite-ru-blocked.srs", "http_client": {"detour": "proxy"}, "update_interval": "1d"},
              {"type": "remote", "tag": "geoip-ru-blocked", "format": "binary",
               "url": "{base}/rule-set-geoip/geoip-ru-blocked.srs", "http_client": {"detour": "proxy"}, "update_interval": "1d"},
              {"type": "remote", "tag": "geoip-ru-blocked-community", "format": "binary",
               "url": "{base}/rule-set-geoip/geoip-ru-blocked-community.srs", "http_client": {"detour": "proxy"},
               "update_interval": "1d"}]},
  "experimental": {)J" +
                       kClash + R"J(, "cache_file": {"enabled": true}}})J")},
      {"only blocked with domains and a bypass app, system proxy",
       std::nullopt,
       {QStringLiteral("/A.app")},
       DomainRoutingRule(DomainRoutingMode::onlyBlocked, {QStringLiteral("x.example")}),
       false,
       withRuleSetBase("{" + kHead + kMixed + kOutbounds + R"J(
  "route": {"auto_detect_interface": true, "default_domain_resolver": "local", "final": "direct",
            "rules": [)J" +
                       kBaseRules + R"J(,
              {"process_path_regex": ["^/A\\.app/"], "outbound": "direct"},
              {"domain_suffix": ["x.example"], "outbound": "proxy"},
              {"rule_set": ["geosite-ru-blocked"], "outbound": "proxy"},
              {"rule_set": ["geoip-ru-blocked", "geoip-ru-blocked-community"], "outbound": "proxy"}],
            "rule_set": [
              {"type": "remote", "tag": "geosite-ru-blocked", "format": "binary",
               "url": "{base}/rule-set-geosite/geosite-ru-blocked.srs", "http_client": {"detour": "proxy"}, "update_interval": "1d"},
              {"type": "remote", "tag": "geoip-ru-blocked", "format": "binary",
               "url": "{base}/rule-set-geoip/geoip-ru-blocked.srs", "http_client": {"detour": "proxy"}, "update_interval": "1d"},
              {"type": "remote", "tag": "geoip-ru-blocked-community", "format": "binary",
               "url": "{base}/rule-set-geoip/geoip-ru-blocked-community.srs", "http_client": {"detour": "proxy"},
               "update_interval": "1d"}]},
  "experimental": {)J" +
                       kClash + R"J(, "cache_file": {"enabled": true}}})J")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json built =
        SingBoxConfigBuilder::buildMap(c.interface, c.bypass, c.rule, c.tunnel, kLink, kSecret);
    // Both sides go through dump(2), so the layout of the literal text does not matter; only keys,
    // values and their order do.
    EXPECT_EQ(built.dump(2), json::parse(c.expected).dump(2));
  }
}

// An exclude-selected rule with no domains must give exactly the configuration of the default,
// all-traffic rule, bypass rule included.
TEST(SingBoxConfigBuilder, ExcludeSelectedWithoutDomainsIsAllTraffic) {
  const auto all =
      SingBoxConfigBuilder::buildMap(std::nullopt, {QStringLiteral("/A.app")}, {}, true, kLink, kSecret);
  const auto exclude = SingBoxConfigBuilder::buildMap(
      std::nullopt, {QStringLiteral("/A.app")}, DomainRoutingRule(DomainRoutingMode::excludeSelected, {}),
      true, kLink, kSecret);
  EXPECT_EQ(exclude.dump(2), all.dump(2));
}

// build must be the two-space dump of buildMap, starting with log and ending with experimental.
// The trojan link with security=none yields an outbound with only the checked fields in that
// order, so no tls block.
TEST(SingBoxConfigBuilder, BuildWritesTwoSpaceIndentedJsonInOrder) {
  const QString text = SingBoxConfigBuilder::build(
      std::nullopt, {}, {}, true, QStringLiteral("trojan://pw@t.example:443?security=none#Тест"), kSecret);
  EXPECT_TRUE(text.startsWith(
      QStringLiteral("{\n  \"log\": {\n    \"level\": \"warn\",\n    \"timestamp\": true\n  },\n")))
      << text.toStdString();
  EXPECT_TRUE(
      text.contains(QStringLiteral("  \"outbounds\": [\n    {\n      \"type\": \"trojan\",\n      \"tag\": "
                                   "\"proxy\",\n      \"server\": \"t.example\",\n"
                                   "      \"server_port\": 443,\n      \"password\": \"pw\",\n      "
                                   "\"domain_resolver\": \"local\"\n    },\n")))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral(
      "  \"experimental\": {\n    \"clash_api\": {\n      \"external_controller\": \"127.0.0.1:20806\",\n"
      "      \"secret\": \"0123456789abcdef0123456789abcdef\"\n    }\n  }\n}")))
      << text.toStdString();
  EXPECT_EQ(text.toStdString(), SingBoxConfigBuilder::buildMap(
                                    std::nullopt, {}, {}, true,
                                    QStringLiteral("trojan://pw@t.example:443?security=none#Тест"), kSecret)
                                    .dump(2));
}

// An unparsable link makes build throw KeyFormatError carrying the key parser's own message;
// returning normally fails the test.
TEST(SingBoxConfigBuilder, UnparsableLinkFailsWithTheParsersMessage) {
  try {
    SingBoxConfigBuilder::build(std::nullopt, {}, {}, true, QStringLiteral("vless://@nohost"), kSecret);
    FAIL() << "built";
  } catch (const KeyFormatError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("vless: нет uuid или адреса"));
  }
}

// Each call gives 32 lowercase hex characters, and two calls in a row must differ.
TEST(SingBoxConfigBuilder, ClashSecretsAreFreshHex) {
  const QString a = SingBoxConfigBuilder::newClashSecret();
  const QString b = SingBoxConfigBuilder::newClashSecret();
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
  EXPECT_TRUE(hex.match(a).hasMatch()) << a.toStdString();
  EXPECT_TRUE(hex.match(b).hasMatch()) << b.toStdString();
  EXPECT_NE(a, b);
}

// An application folder takes every process below it past the VPN; a program file that sits
// directly in a shared bin directory can only be matched as itself. The patterns are checked
// the way the core uses them, against the process paths they must (not) match.
TEST(SingBoxConfigBuilder, BypassPatternsMatchTheProcessesOfTheirApplicationOnly) {
  // The folder and the file exist on disk so the two kinds of path can be told apart; the absent
  // bundle path below gets a folder-style pattern.
  QTemporaryDir root;
  // The space and the dots in the folder name exercise the escaping.
  ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("opt/My App.v2")));
  ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("bin")));
  QFile binary(root.filePath(QStringLiteral("bin/vim.basic")));
  ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
  binary.close();
  const QString folder = root.filePath(QStringLiteral("opt/My App.v2"));
  const QString file = binary.fileName();

  EXPECT_EQ(SingBoxConfigBuilder::bypassPattern(QStringLiteral("/Applications/My App.v2.app")),
            QStringLiteral("^/Applications/My App\\.v2\\.app/"));  // not on this machine: a bundle
  // The folder + "x" case checks the trailing slash: a sibling whose name merely starts with the
  // folder's must not match. For a file, neither a longer name nor a shorter sibling may match.
  struct Case {
    QString appPath;
    QString process;
    bool matches;
  } const cases[] = {
      {folder, folder + QStringLiteral("/bin/app"), true},
      {folder, folder + QStringLiteral("x/bin/app"), false},
      {file, file, true},
      {file, file + QStringLiteral(".other"), false},
      {file, root.filePath(QStringLiteral("bin/vim")), false},
  };
  for (const Case& c : cases) {
    const QRegularExpression re(SingBoxConfigBuilder::bypassPattern(c.appPath));
    // An invalid pattern would simply never match, so validity is asserted before the match
    // results are trusted.
    ASSERT_TRUE(re.isValid()) << re.pattern().toStdString();
    EXPECT_EQ(re.match(c.process).hasMatch(), c.matches)
        << re.pattern().toStdString() << " vs " << c.process.toStdString();
  }
}
