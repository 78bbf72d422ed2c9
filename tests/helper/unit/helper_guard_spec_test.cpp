/*
 * Checks that GuardSpec::parse turns a JSON tunnel config into a host, a port, the tun addresses
 * and the excluded routes, and that every malformed config ends in a GuardError carrying one of a
 * fixed set of messages. The two helpers build inputs and flatten outcomes, so each error case is
 * one row of a single table. The last test checks that equality compares every field, and the
 * order of the lists as well.
 */
#include <gtest/gtest.h>

#include "guard_spec.h"
#include "helper_harness.h"

namespace kelvra::helper {
namespace {

using test::Json;

// Returns the exception text so outcomes can be compared as strings; "<parsed>" matches no
// expected message, so a config that parses makes its row fail.
std::string parseError(const std::string& config) {
  try {
    GuardSpec::parse(config);
  } catch (const GuardError& e) {
    return e.what();
  }
  return "<parsed>";
}

// Builds the smallest config the parser reads: a single inbound of type "tun" and an outbounds
// array that defaults to one "proxy" outbound. For example, tunFields {"address":["a/1"]} gives
// inbounds [{"type":"tun","address":["a/1"]}].
Json tunWith(Json tunFields, Json outbounds = Json::array(
                                 {{{"tag", "proxy"}, {"server", "a.example"}, {"server_port", 443}}})) {
  Json tun = {{"type", "tun"}};
  // Fields are copied after "type", so a "type" key in tunFields would replace "tun".
  for (auto& [k, v] : tunFields.items()) tun[k] = v;
  return Json{{"inbounds", Json::array({tun})}, {"outbounds", outbounds}};
}

TEST(GuardSpecParse, ApplicationTunnelConfig) {
  const auto spec = GuardSpec::parse(test::tunnelConfig("vpn.example.com", 8443).dump());
  EXPECT_EQ(spec.host, "vpn.example.com");
  EXPECT_EQ(spec.port, 8443);
  EXPECT_EQ(spec.tunAddresses, (std::vector<std::string>{"172.19.0.1/30", "fdfe:dcba:9876::1/126"}));
  EXPECT_EQ(spec.excludes.size(), 6u);
  EXPECT_EQ(spec.excludes.front(), "10.0.0.0/8");
}

TEST(GuardSpecParse, Errors) {
  const std::string noServer = "kill switch: no server/server_port in the config";
  const std::string noTun =
      "kill switch: no tun inbound in the config (the kill switch works in tunnel mode only)";
  const std::string badTun = "kill switch: unexpected tun address in the config";
  const std::string badExclude = "kill switch: unexpected route_exclude_address in the config";
  const std::string notJson = "kill switch: config is not JSON";
  // A valid tun field set, so rows that use it can fail only because of their outbounds.
  const Json ok = {{"address", {"172.19.0.1/30"}}};
  // Rows by message: text that is not JSON (including a top-level array and an invalid UTF-8
  // byte); server or port unusable (empty host, port given as a string, zero, negative or
  // fractional); no tun inbound; a tun address that is not an array of clean CIDR strings; an
  // exclusion array with a bad entry.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", notJson},
      {"[1,2]", notJson},
      {"{\"a\":\"\xff\"}", notJson},
      {"{}", noServer},
      {Json{{"outbounds", "proxy"}}.dump(), noServer},
      {tunWith(ok, Json::array({{{"tag", "proxy"}, {"server", ""}, {"server_port", 443}}})).dump(), noServer},
      {tunWith(ok, Json::array({{{"tag", "proxy"}, {"server", "h"}, {"server_port", "443"}}})).dump(),
       noServer},
      {tunWith(ok, Json::array({{{"tag", "proxy"}, {"server", "h"}, {"server_port", 0}}})).dump(), noServer},
      {tunWith(ok, Json::array({{{"tag", "proxy"}, {"server", "h"}, {"server_port", -1}}})).dump(), noServer},
      {tunWith(ok, Json::array({{{"tag", "proxy"}, {"server", "h"}, {"server_port", 443.5}}})).dump(),
       noServer},
      // Without a "proxy" tag the first outbound is taken, even without a server.
      {tunWith(ok,
               Json::array({{{"tag", "direct"}}, {{"tag", "other"}, {"server", "h"}, {"server_port", 1}}}))
           .dump(),
       noServer},
      {test::proxyConfig().dump(), noTun},
      {tunWith({{"address", "172.19.0.1/30"}}).dump(), badTun},
      {tunWith({{"address", Json::array()}}).dump(), badTun},
      {tunWith({{"address", {"172.19.0.1"}}}).dump(), badTun},
      {tunWith({{"address", {"172.19.0.1/30", 5}}}).dump(), badTun},
      {tunWith({{"address", {"172.19.0.1/30 "}}}).dump(), badTun},
      {tunWith({{"address", {"g::1/64"}}}).dump(), badTun},
      {tunWith({{"address", {"172.19.0.1/30"}}, {"route_exclude_address", {"10.0.0.0/8", "evil host"}}})
           .dump(),
       badExclude},
      {tunWith({{"address", {"172.19.0.1/30"}}, {"route_exclude_address", {"10.0.0.0/"}}}).dump(),
       badExclude},
  };
  // Streaming the config into the failure names the row that went wrong.
  for (const auto& [config, expected] : cases) EXPECT_EQ(parseError(config), expected) << config;
}

TEST(GuardSpecParse, ChoosesTheProxyTaggedOutbound) {
  const auto config =
      tunWith({{"address", {"172.19.0.1/30"}}},
              Json::array({{{"tag", "direct"}, {"server", "first"}, {"server_port", 1}},
                           {{"tag", "proxy"}, {"server", "second"}, {"server_port", 70000}}}));
  // The "proxy" tag wins over list position, so the second outbound is read.
  const auto spec = GuardSpec::parse(config.dump());
  EXPECT_EQ(spec.host, "second");
  EXPECT_EQ(spec.port, 70000);  // ports above 65535 are not this parser's business
  EXPECT_TRUE(spec.excludes.empty());
}

TEST(GuardSpecParse, MalformedExclusionListCountsAsEmpty) {
  const auto spec =
      GuardSpec::parse(tunWith({{"address", {"10.0.0.1/32"}}, {"route_exclude_address", "x y"}}).dump());
  EXPECT_TRUE(spec.excludes.empty());
}

TEST(GuardSpecEquality, AllFieldsInOrder) {
  // Aggregate order is host, port, tunAddresses, excludes.
  const GuardSpec a{"h", 443, {"172.19.0.1/30", "fdfe::1/126"}, {"10.0.0.0/8"}};
  GuardSpec b = a;
  EXPECT_EQ(a, b);
  // The same two addresses in swapped order compare unequal.
  b.tunAddresses = {"fdfe::1/126", "172.19.0.1/30"};
  EXPECT_NE(a, b);
  b = a;
  b.port = 444;
  EXPECT_NE(a, b);
  b = a;
  b.excludes.clear();
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kelvra::helper
