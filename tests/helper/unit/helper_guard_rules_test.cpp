/*
 * Tests the pf side of the kill switch: Guard::rules turns a GuardSpec, the server's resolved
 * addresses and the name servers into anchor rule text, which is compared exactly, line order
 * included. The smaller helpers are also checked: pulling the token out of tool output, flattening
 * a message to one line, recognising numeric addresses, resolving a literal, and reading name
 * servers from resolv.conf. The settings are built with forFolders, and every path points inside a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include "guard.h"
#include "helper_harness.h"

namespace kelvra::helper {
namespace {

const std::string kAnchor = "com.apple/kelvravpn";
// Every expected script starts with this header and its loopback pass, and ends with a block drop
// rule. Because the rules are quick, the first rule that matches decides, so this order is the
// filter's logic.
const std::string kHeader =
    "# Kelvra VPN kill switch, written by vpnkelvra-helper into pf anchor com.apple/kelvravpn.\n"
    "# Stands while the tunnel is up and after the core dies; removed on disconnect.\n"
    "# Remove by hand:  sudo pfctl -a com.apple/kelvravpn -F rules\n"
    "pass out quick on lo0 all\n";

// Exclusions are split by family (fc00::/7 goes to inet6). The multicast and broadcast passes
// carry no keep state, unlike the other passes.
TEST(GuardRules, LiteralServerWithTheApplicationsTunnel) {
  const GuardSpec spec{"203.0.113.7",
                       443,
                       {"172.19.0.1/30", "fdfe:dcba:9876::1/126"},
                       {"10.0.0.0/8", "fc00::/7", "192.168.0.0/16"}};
  EXPECT_EQ(Guard::rules(spec, {"203.0.113.7"}, {}, kAnchor),
            kHeader +
                "pass out quick inet from { 172.19.0.1/30 } to any keep state\n"
                "pass out quick inet6 from { fdfe:dcba:9876::1/126 } to any keep state\n"
                "pass out quick inet to { 10.0.0.0/8, 192.168.0.0/16 } keep state\n"
                "pass out quick inet6 to { fc00::/7 } keep state\n"
                "pass out quick inet to { 224.0.0.0/24, 255.255.255.255 }\n"
                "pass out quick inet6 to ff02::/16\n"
                "pass out quick inet proto { tcp, udp } to { 203.0.113.7 } port 443 keep state\n"
                "block drop out quick all\n");
}

// With no exclusions the exclusion lines are left out. IPv4 and IPv6 server addresses get separate
// rules on the server port, and name servers get rules on port 53.
TEST(GuardRules, NamedServerWithBothFamiliesAndNameServers) {
  const GuardSpec spec{"vpn.example.com", 8443, {"172.19.0.1/30"}, {}};
  EXPECT_EQ(
      Guard::rules(spec, {"198.51.100.1", "2001:db8::1", "198.51.100.2"}, {"192.0.2.53", "2001:db8::53"},
                   kAnchor),
      kHeader +
          "pass out quick inet from { 172.19.0.1/30 } to any keep state\n"
          "pass out quick inet to { 224.0.0.0/24, 255.255.255.255 }\n"
          "pass out quick inet6 to ff02::/16\n"
          "pass out quick inet proto { tcp, udp } to { 198.51.100.1, 198.51.100.2 } port 8443 keep state\n"
          "pass out quick inet6 proto { tcp, udp } to { 2001:db8::1 } port 8443 keep state\n"
          "pass out quick inet proto { tcp, udp } to { 192.0.2.53 } port 53 keep state\n"
          "pass out quick inet6 proto { tcp, udp } to { 2001:db8::53 } port 53 keep state\n"
          "block drop out quick all\n");
}

// Only a line starting with "Token" in that exact case counts. Whitespace, including a line feed,
// may surround the colon, and only the digits after it are kept. A Token line without digits is
// skipped in favour of a later one, and no digits at all gives nullopt.
TEST(GuardToken, FirstMatchDigitsOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"pf enabled\nToken : 1844674407370955", "1844674407370955"},
      {"Token:42", "42"},
      {"Token \t:\n 7 trailing", "7"},
      {"Token : x\nToken : 9", "9"},
      {"pf enabled", std::nullopt},
      {"Token : ", std::nullopt},
      {"token : 5", std::nullopt},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(Guard::token(output), expected) << output;
}

TEST(GuardOneLine, FlattensTrimsAndCutsAtThreeHundredCharacters) {
  // Line feeds become spaces and the ends are trimmed: "  a\nb\n " gives "a b".
  EXPECT_EQ(Guard::oneLine("  a\nb\n "), "a b");
  EXPECT_EQ(Guard::oneLine(std::string(400, 'x')).size(), 300u);
  // Characters, not bytes: a cut never splits a UTF-8 sequence.
  std::string cyrillic;
  // Each appended pair of bytes is one two-byte character. Cutting 310 of them at 300 characters
  // leaves 600 bytes.
  for (int i = 0; i < 310; ++i) cyrillic += "\xD0\xB6";
  EXPECT_EQ(Guard::oneLine(cyrillic).size(), 600u);
}

// Only a bare numeric address counts: no prefix length, no host name, and not the empty string.
TEST(GuardLiteral, NumericAddressesOnly) {
  EXPECT_TRUE(Guard::isLiteral("203.0.113.7"));
  EXPECT_TRUE(Guard::isLiteral("2001:db8::1"));
  EXPECT_FALSE(Guard::isLiteral("vpn.example.com"));
  EXPECT_FALSE(Guard::isLiteral("203.0.113.7/32"));
  EXPECT_FALSE(Guard::isLiteral(""));
}

// A literal address comes back as a one-element list holding the same text.
TEST(GuardResolve, LiteralResolvesToItself) {
  EXPECT_EQ(Guard::resolve("203.0.113.7"), std::vector<std::string>{"203.0.113.7"});
  EXPECT_EQ(Guard::resolve("2001:db8::1"), std::vector<std::string>{"2001:db8::1"});
}

// Comments, search lines, a bare "nameserver" and non-addresses are skipped. Repeats are dropped
// with first order kept, the %eth0 zone is stripped, and leading blanks and a trailing comment are
// tolerated.
TEST(GuardNameservers, ResolvConfInOrderWithoutDuplicatesOrZones) {
  test::TempDir dir;
  Settings settings = Settings::forFolders(dir.path, dir / "work");
  // scutil points at a file that does not exist, so the list must come from resolv.conf alone.
  settings.scutilPath = dir / "no-scutil";
  settings.resolvConfPath = dir / "resolv.conf";
  test::writeText(settings.resolvConfPath,
                  "# generated\n"
                  "nameserver 192.0.2.53\n"
                  "nameserver\t2001:db8::53\n"
                  "nameserver fe80::1%eth0\n"
                  "nameserver 192.0.2.53\n"
                  "nameserver not-an-address\n"
                  "nameserver\n"
                  "search example.com\n"
                  "  nameserver   198.51.100.53  # trailing\n");
  Guard guard(settings);
  EXPECT_EQ(guard.systemNameservers(),
            (std::vector<std::string>{"192.0.2.53", "2001:db8::53", "fe80::1", "198.51.100.53"}));
}

}  // namespace
}  // namespace kelvra::helper
