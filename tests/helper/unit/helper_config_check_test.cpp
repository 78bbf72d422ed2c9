// What the helper lets the root core read: the strict reader, the allowlist and the canonical text.
// The builder-wide side (every configuration the client can make is accepted) is tested with the
// builder, in tests/unit/core_config_allowlist_test.cpp.
#include <gtest/gtest.h>

#include "config_check.h"
#include "helper_harness.h"

namespace kelvra::helper {
namespace {

using test::Json;

// The refusal text for `config`, or nothing when it is accepted.
std::optional<std::string> refusal(const std::string& config) {
  // canonicalText is called only so that it can throw: any text it returns is dropped, so an
  // accepted config gives nullopt and a refused one gives the exception's message. Only
  // std::runtime_error is caught, so any other exception escapes and fails the test.
  try {
    ConfigCheck::canonicalText(config);
    return std::nullopt;
  } catch (const std::runtime_error& e) {
    return std::string(e.what());
  }
}

// The tunnel config plus the "only blocked sites" setup: three remote rule sets fetched through
// the proxy outbound, a process-path rule that sends one application direct, direct as the final
// route, and the cache file enabled with no path of its own.
Json onlyBlocked() {
  Json config = test::tunnelConfig("vpn.example.com", 443);
  Json ruleSets = Json::array();
  for (const char* tag : {"geosite-ru-blocked", "geoip-ru-blocked", "geoip-ru-blocked-community"}) {
    ruleSets.push_back({{"type", "remote"},
                        {"tag", tag},
                        {"format", "binary"},
                        {"url", std::string("https://rules.example/rule-set/") + tag + ".srs"},
                        {"http_client", {{"detour", "proxy"}}},
                        {"update_interval", "1d"}});
  }
  config["route"]["final"] = "direct";
  config["route"]["rules"].push_back({{"process_path_regex", {"^/opt/Some\\.App/"}}, {"outbound", "direct"}});
  config["route"]["rules"].push_back({{"rule_set", {"geosite-ru-blocked"}}, {"outbound", "proxy"}});
  config["route"]["rule_set"] = ruleSets;
  // Enabling the cache file without a path is accepted. The "cache file path" case below shows
  // that adding any path, even a relative one, is refused.
  config["experimental"]["cache_file"] = {{"enabled", true}};
  return config;
}

// All three configurations the application makes must pass exactly as built.
TEST(ConfigCheck, ApplicationConfigurationsPass) {
  EXPECT_EQ(refusal(test::tunnelConfig().dump()), std::nullopt);
  EXPECT_EQ(refusal(test::proxyConfig().dump()), std::nullopt);
  EXPECT_EQ(refusal(onlyBlocked().dump()), std::nullopt);
}

// One case per kind of attack on the root core; each names the member that is refused.
TEST(ConfigCheck, UnsafeConfigurationsAreRefusedWithTheirMember) {
  // name labels a failure, edit changes a fresh tunnel config, and member is the path expected
  // after "unsafe config: ". Object members are joined by dots and array elements are written as
  // [i].
  struct Case {
    std::string name;
    std::function<void(Json&)> edit;
    std::string member;
  };
  const std::vector<Case> cases = {
      // Running a program: an outbound of any type but the four proxies and direct.
      {"program outbound",
       [](Json& c) {
         // The replacement keeps the tag "direct", so only the type makes the difference, and the
         // refusal names the type member.
         c["outbounds"][1] = {
             {"type", "exec"}, {"tag", "direct"}, {"command", "/tmp/x"}, {"args", {"-c", "id"}}};
       },
       "outbounds[1].type"},
      // Reading root's files and keys.
      {"tls certificate path", [](Json& c) { c["outbounds"][0]["tls"]["certificate_path"] = "/etc/shadow"; },
       "outbounds[0].tls.certificate_path"},
      {"tls client key",
       [](Json& c) { c["outbounds"][0]["tls"]["client_key_path"] = "/root/.ssh/id_ed25519"; },
       "outbounds[0].tls.client_key_path"},
      {"ssh private key",
       [](Json& c) {
         // The refusal names the type, not private_key_path, so an ssh outbound is turned down
         // before its key path matters.
         c["outbounds"][0] = {{"type", "ssh"},
                              {"tag", "proxy"},
                              {"server", "x"},
                              {"server_port", 22},
                              {"private_key_path", "/root/.ssh/id_rsa"}};
       },
       "outbounds[0].type"},
      {"hosts file server",
       [](Json& c) {
         // A hosts server is refused by its type, whatever path it carries.
         c["dns"]["servers"][1] = {{"type", "hosts"}, {"tag", "local"}, {"path", {"/etc/shadow"}}};
       },
       "dns.servers[1].type"},
      {"dns server tls files",
       [](Json& c) {
         // Any tls object on a DNS server is refused as a whole. The member named is tls itself,
         // not the certificate_path inside it.
         c["dns"]["servers"][0]["tls"] = {{"certificate_path", "/root/ca.pem"}};
       },
       "dns.servers[0].tls"},
      {"trusted certificate store",
       [](Json& c) {
         // The top-level certificate section is refused as a whole.
         c["certificate"] = {{"certificate_path", {"/root/ca.pem"}}};
       },
       "certificate"},
      {"plugin certificate file",
       [](Json& c) {
         // The certificate file sits inside the plugin's option string, so the check reads into
         // that text, and the refusal names plugin_opts.
         c["outbounds"][0] = {
             {"type", "shadowsocks"},    {"tag", "proxy"},
             {"server", "s.example"},    {"server_port", 8388},
             {"method", "aes-256-gcm"},  {"password", "p"},
             {"plugin", "v2ray-plugin"}, {"plugin_opts", "tls;host=h.example;cert=/etc/shadow"}};
       },
       "outbounds[0].plugin_opts"},
      {"plugin certificate file, escaped",
       [](Json& c) {
         // In the source, "c\\ert" is the text c\ert. A backslash inside the option name must not
         // hide the cert option, so this case is refused the same way.
         c["outbounds"][0] = {{"type", "shadowsocks"},    {"tag", "proxy"},
                              {"server", "s.example"},    {"server_port", 8388},
                              {"method", "aes-256-gcm"},  {"password", "p"},
                              {"plugin", "v2ray-plugin"}, {"plugin_opts", "tls;c\\ert=/etc/shadow"}};
       },
       "outbounds[0].plugin_opts"},
      {"local rule set",
       [](Json& c) {
         // A local rule set is refused by its type.
         c["route"]["rule_set"] = {{{"type", "local"}, {"tag", "x"}, {"path", "/etc/x"}}};
       },
       "route.rule_set[0].type"},
      {"rule set fetched with a client certificate",
       [](Json& c) {
         // An http_client holding only a detour passes in onlyBlocked. Adding tls to it is refused
         // at http_client.tls.
         c["route"]["rule_set"] = {
             {{"type", "remote"},
              {"tag", "b"},
              {"url", "https://x.example/b.srs"},
              {"http_client", {{"detour", "proxy"}, {"tls", {{"certificate_path", "/root/c"}}}}}}};
       },
       "route.rule_set[0].http_client.tls"},
      {"remote rule set kept at a path",
       [](Json& c) {
         // A remote rule set may not also name a path.
         c["route"]["rule_set"] = {
             {{"type", "remote"}, {"tag", "b"}, {"url", "https://x.example/b.srs"}, {"path", "/root/x"}}};
       },
       "route.rule_set[0].path"},
      // Serving or writing files.
      {"file-serving inbound",
       [](Json& c) {
         // Only the type changes against the mixed inbound the other cases use, and the type is
         // what is refused.
         c["inbounds"][0] = {{"type", "http"}, {"listen", "127.0.0.1"}, {"listen_port", 8080}};
       },
       "inbounds[0].type"},
      {"acme data folder",
       [](Json& c) {
         // A tls object on an inbound is refused as a whole, so the ACME folder is never reached.
         c["inbounds"][0] = {{"type", "mixed"},
                             {"listen", "127.0.0.1"},
                             {"listen_port", 20808},
                             {"tls", {{"acme", {{"data_directory", "/etc"}}}}}};
       },
       "inbounds[0].tls"},
      {"services with state",
       [](Json& c) {
         // Any services array is refused, whatever its entries.
         c["services"] = {{{"type", "ssm-api"}, {"cache_path", "/etc/x"}}};
       },
       "services"},
      {"log file", [](Json& c) { c["log"]["output"] = "/etc/cron.d/x"; }, "log.output"},
      {"cache file path",
       [](Json& c) {
         // Even a relative path is refused; only the default location passes.
         c["experimental"]["cache_file"] = {{"enabled", true}, {"path", "config.json"}};
       },
       "experimental.cache_file.path"},
      // Listening on every address.
      {"debug api",
       [](Json& c) {
         // debug is refused as a whole object, not for its listen address.
         c["experimental"]["debug"] = {{"listen", "0.0.0.0:6060"}};
       },
       "experimental.debug"},
      {"stats api",
       [](Json& c) {
         // The same holds for v2ray_api.
         c["experimental"]["v2ray_api"] = {{"listen", "0.0.0.0:8080"}};
       },
       "experimental.v2ray_api"},
      {"endpoint",
       [](Json& c) {
         // Any endpoints array is refused.
         c["endpoints"] = {{{"type", "wireguard"}, {"listen_port", 51820}}};
       },
       "endpoints"},
      {"proxy on all addresses",
       [](Json& c) {
         c["inbounds"][0] = {{"type", "mixed"}, {"listen", "0.0.0.0"}, {"listen_port", 20808}};
       },
       "inbounds[0].listen"},
      {"proxy on another port",
       [](Json& c) {
         // Only the port differs from an accepted inbound, so the refusal points at listen_port.
         c["inbounds"][0] = {{"type", "mixed"}, {"listen", "127.0.0.1"}, {"listen_port", 53}};
       },
       "inbounds[0].listen_port"},
      {"second inbound", [](Json& c) { c["inbounds"].push_back(c["inbounds"][0]); }, "inbounds"},
      {"controller on all addresses",
       [](Json& c) { c["experimental"]["clash_api"]["external_controller"] = "0.0.0.0:20806"; },
       "experimental.clash_api.external_controller"},
      {"controller without secret", [](Json& c) { c["experimental"]["clash_api"].erase("secret"); },
       "experimental.clash_api.secret"},
      {"controller with empty secret", [](Json& c) { c["experimental"]["clash_api"]["secret"] = ""; },
       "experimental.clash_api.secret"},
      {"controller web ui", [](Json& c) { c["experimental"]["clash_api"]["external_ui"] = "/"; },
       "experimental.clash_api.external_ui"},
      // Changing the clock.
      {"ntp",
       [](Json& c) {
         // ntp is refused as a whole object.
         c["ntp"] = {{"enabled", true}, {"write_to_system", true}};
       },
       "ntp"},
      // The core folds letter case; only the builder's own spelling is accepted.
      {"folded spelling",
       [](Json& c) {
         // log is erased first, so the only difference is the letter case of the name. The refusal
         // names "Log" as it was written.
         c.erase("log");
         c["Log"] = {{"level", "warn"}};
       },
       "Log"},
      {"control character", [](Json& c) { c["outbounds"][0]["uuid"] = "u\nFATAL forged"; },
       "outbounds[0].uuid"},
      {"not a number", [](Json& c) { c["outbounds"][0]["server_port"] = "443"; }, "outbounds[0].server_port"},
      // Names that are not plain words are quoted, so that none can vanish or pass for a path.
      {"empty name", [](Json& c) { c[""] = Json::object(); }, "\"\""},
      {"dotted name", [](Json& c) { c["log"]["output.x"] = 1; }, "log.\"output.x\""},
  };
  // Each case starts from its own fresh tunnelConfig, so one case's edit never carries into the
  // next.
  for (const auto& c : cases) {
    Json config = test::tunnelConfig();
    c.edit(config);
    // The whole message must match, prefix and member path both, not just the fact of a refusal.
    EXPECT_EQ(refusal(config.dump()), "unsafe config: " + c.member) << c.name;
  }
}

// Text the core's reader would take differently from ours: comments (which end at a line feed
// for the core, but at a carriage return or NUL for other readers), trailing commas, a byte-order
// mark, NUL, and member names given twice in any case the core folds together.
TEST(ConfigCheck, OnlyStrictJsonIsRead) {
  // hidden would send the log to a file. Each case below places it where one reader might see it
  // and another might not, next to the harmless safe member.
  const std::string safe = R"("log": {"level": "warn"})";
  const std::string hidden = R"("log": {"output": "/etc/x"})";
  // An empty expected value marks the one text that must be accepted; every other text must be
  // refused with exactly its message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{" + safe + "}", ""},
      {"{" + safe + ", // a comment\r" + hidden + "}", "not a JSON object"},
      {"{" + safe + std::string(", // a comment\0", 15) + hidden + "}", "not a JSON object"},
      {"{/* " + hidden + " */" + safe + "}", "not a JSON object"},
      {"{" + safe + ",}", "not a JSON object"},
      {"\xEF\xBB\xBF{" + safe + "}", "not a JSON object"},
      {"{" + safe + "}" + std::string("\0", 1), "not a JSON object"},
      {"{\"log\": {\"level\": \"warn\xC0\"}}", "not a JSON object"},
      {"[]", "not a JSON object"},
      {"", "not a JSON object"},
      {std::string(100, '[') + std::string(100, ']'), "not a JSON object"},
      {R"({"log": {"level": "warn"}, "log": {"level": "info"}})", "duplicate member log"},
      {R"({"log": {"level": "warn", "LEVEL": "info"}})", "duplicate member LEVEL"},
      // "ſ" (U+017F) folds to s for the core: "\u017Ferver" is a second "server".
      {"{\"outbounds\": [{\"type\": \"trojan\", \"server\": \"a\", \"\xC5\xBF"
       "erver\": \"b\", \"server_port\": 1}]}",
       "duplicate member \"\xC5\xBF"
       "erver\""},
  };
  // Texts with an empty expected value must pass; all others must give "unsafe config: " followed
  // by the expected text.
  for (const auto& [text, expected] : cases) {
    const auto got = refusal(text);
    if (expected.empty()) {
      EXPECT_EQ(got, std::nullopt) << text;
    } else {
      EXPECT_EQ(got, "unsafe config: " + expected) << text;
    }
  }
}

TEST(ConfigCheck, CanonicalTextIsWrittenFromTheCheckedTree) {
  const std::string odd =
      " {\"log\" :{\"timestamp\":true,\n\t\"level\":\"warn\"}  ,\"outbounds\":[ "
      "{\"type\":\"direct\",\"tag\":\"dir\\u0065ct\"} ] }\r\n";
  // The canonical text always ends with a line feed.
  EXPECT_EQ(ConfigCheck::canonicalText(odd),
            "{\n"
            "  \"log\": {\n"
            "    \"timestamp\": true,\n"
            "    \"level\": \"warn\"\n"
            "  },\n"
            "  \"outbounds\": [\n"
            "    {\n"
            "      \"type\": \"direct\",\n"
            "      \"tag\": \"direct\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

}  // namespace
}  // namespace kelvra::helper
