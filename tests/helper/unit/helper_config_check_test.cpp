#include <gtest/gtest.h>

#include "config_check.h"
#include "helper_harness.h"

namespace kelvra::helper {
namespace {

using test::Json;
const std::string kWork = "/var/lib/kelvra-vpn";

std::optional<std::string> check(const Json& config) {
  return ConfigCheck::unsafeMember(config.dump(), kWork);
}

Json onlyBlocked() {
  Json config = test::tunnelConfig("vpn.example.com", 443);
  Json ruleSets = Json::array();
  for (const char* tag : {"geosite-ru-blocked", "geoip-ru-blocked", "geoip-ru-blocked-community"}) {
    ruleSets.push_back({{"type", "remote"},
                        {"tag", tag},
                        {"format", "binary"},
                        {"url", std::string("https://rules.example/rule-set/") + tag + ".srs"},
                        {"download_detour", "proxy"},
                        {"update_interval", "1d"}});
  }
  config["route"]["final"] = "direct";
  config["route"]["rules"].push_back({{"process_path_regex", {"^/opt/Some\\.App/"}}, {"outbound", "direct"}});
  config["route"]["rule_set"] = ruleSets;
  config["experimental"]["cache_file"] = {{"enabled", true}};
  return config;
}

TEST(ConfigCheck, ApplicationConfigurationsPass) {
  EXPECT_EQ(check(test::tunnelConfig()), std::nullopt);
  EXPECT_EQ(check(test::proxyConfig()), std::nullopt);
  EXPECT_EQ(check(onlyBlocked()), std::nullopt);
  Json noSecret = test::tunnelConfig();
  noSecret["experimental"]["clash_api"].erase("secret");
  EXPECT_EQ(check(noSecret), std::nullopt);
}

TEST(ConfigCheck, UnsafeMembersAreNamed) {
  struct Case {
    std::string name;
    std::function<void(Json&)> edit;
    std::string member;
  };
  const std::vector<Case> cases = {
      {"log file", [](Json& c) { c["log"]["output"] = "/etc/cron.d/x"; }, "log.output"},
      {"log file in work dir", [](Json& c) { c["log"]["output"] = "core.txt"; }, "log.output"},
      {"cache outside",
       [](Json& c) {
         c["experimental"]["cache_file"] = {{"enabled", true}, {"path", "/etc/shadow"}};
       },
       "experimental.cache_file.path"},
      {"cache escapes", [](Json& c) { c["experimental"]["cache_file"]["path"] = "../../etc/x.db"; },
       "experimental.cache_file.path"},
      {"cache not text", [](Json& c) { c["experimental"]["cache_file"]["path"] = 5; },
       "experimental.cache_file.path"},
      {"web ui", [](Json& c) { c["experimental"]["clash_api"]["external_ui"] = "ui"; },
       "experimental.clash_api.external_ui"},
      {"web ui download",
       [](Json& c) {
         c["experimental"]["clash_api"]["external_ui_download_url"] = "https://x.example/ui.zip";
       },
       "experimental.clash_api.external_ui_download_url"},
      {"controller on all",
       [](Json& c) { c["experimental"]["clash_api"]["external_controller"] = "0.0.0.0:9090"; },
       "experimental.clash_api.external_controller"},
      {"controller no host", [](Json& c) { c["experimental"]["clash_api"]["external_controller"] = ":9090"; },
       "experimental.clash_api.external_controller"},
      {"controller by name",
       [](Json& c) { c["experimental"]["clash_api"]["external_controller"] = "localhost:9090"; },
       "experimental.clash_api.external_controller"},
      {"inbound on all",
       [](Json& c) {
         c["inbounds"][0] = {{"type", "mixed"}, {"listen", "0.0.0.0"}, {"listen_port", 1}};
       },
       "inbounds[0].listen"},
      {"inbound without listen",
       [](Json& c) {
         c["inbounds"].push_back({{"type", "socks"}, {"listen_port", 1080}});
       },
       "inbounds[1].listen"},
      {"inbound on ::",
       [](Json& c) {
         c["inbounds"].push_back({{"type", "http"}, {"listen", "::"}});
       },
       "inbounds[1].listen"},
      {"local rule set",
       [](Json& c) {
         c["route"]["rule_set"] = {{{"type", "local"}, {"tag", "x"}, {"path", "/etc/x"}}};
       },
       "route.rule_set[0].type"},
      {"remote rule set with path",
       [](Json& c) {
         c["route"]["rule_set"] = {
             {{"type", "remote"}, {"tag", "a"}, {"url", "https://x"}},
             {{"type", "remote"}, {"tag", "b"}, {"url", "https://x"}, {"path", "/root/x"}}};
       },
       "route.rule_set[1].path"},
      // The core matches member names without regard to case.
      {"case folded",
       [](Json& c) {
         c.erase("log");
         c["Log"] = {{"Output", "/etc/x"}};
       },
       "log.output"},
  };
  for (const auto& c : cases) {
    Json config = test::tunnelConfig();
    c.edit(config);
    EXPECT_EQ(check(config), c.member) << c.name;
  }
}

TEST(ConfigCheck, SafeVariants) {
  Json config = test::proxyConfig();
  config["experimental"]["clash_api"]["external_controller"] = "[::1]:20806";
  config["experimental"]["cache_file"] = {{"enabled", true}, {"path", "cache.db"}};
  config["inbounds"].push_back({{"type", "socks"}, {"listen", "::1"}, {"listen_port", 1080}});
  config["log"]["output"] = "";
  config["experimental"]["clash_api"]["external_ui"] = "";
  EXPECT_EQ(check(config), std::nullopt);
  config["experimental"]["cache_file"]["path"] = kWork + "/sub/cache.db";
  EXPECT_EQ(check(config), std::nullopt);
}

TEST(ConfigCheck, DuplicateMembersAreRefused) {
  // Which copy the core reads is its own business; neither may slip past the check.
  const std::string exact = R"({"log":{"output":"/etc/x"},"log":{"level":"warn"}})";
  EXPECT_EQ(ConfigCheck::unsafeMember(exact, kWork), "duplicate member log");
  const std::string folded = R"({"inbounds":[{"type":"mixed","listen":"127.0.0.1","LISTEN":"0.0.0.0"}]})";
  EXPECT_EQ(ConfigCheck::unsafeMember(folded, kWork), "duplicate member LISTEN");
  const std::string later = "{\"experimental\":{\"cache_file\":{\"path\":\"/etc/x\"}},\"experimental\":{}}";
  EXPECT_EQ(ConfigCheck::unsafeMember(later, kWork), "duplicate member experimental");
}

TEST(ConfigCheck, UnicodeFoldedNamesAreRecognised) {
  // "ſ" (U+017F) folds to s: "li\u017Ften" is the listen member to the core.
  const std::string config = "{\"inbounds\":[{\"type\":\"mixed\",\"li\xC5\xBFten\":\"0.0.0.0\"}]}";
  EXPECT_EQ(ConfigCheck::unsafeMember(config, kWork), "inbounds[0].listen");
  const std::string ruleSet =
      "{\"route\":{\"rule_\xC5\xBF"
      "et\":[{\"type\":\"remote\",\"path\":\"p\"}]}}";
  EXPECT_EQ(ConfigCheck::unsafeMember(ruleSet, kWork), "route.rule_set[0].path");
}

TEST(ConfigCheck, TextThatIsNotAJsonObject) {
  for (const std::string text : {"", "nonsense", "[]", "\"x\"", "{\"a\":"}) {
    EXPECT_EQ(ConfigCheck::unsafeMember(text, kWork), "not a JSON object") << text;
  }
  // Comments are accepted by the core's reader, so the check reads through them too.
  EXPECT_EQ(ConfigCheck::unsafeMember("{/* c */ \"log\": {\"output\": \"/x\"}}", kWork), "log.output");
  EXPECT_EQ(ConfigCheck::errorText("log.output"), "unsafe config: log.output");
}

}  // namespace
}  // namespace kelvra::helper
