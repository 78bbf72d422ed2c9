// The nftables kill switch's script and the settings that choose and point at it.
#include <gtest/gtest.h>

#include "guard.h"
#include "guard_nft.h"
#include "helper_harness.h"

namespace kelvra::helper {
namespace {

// Declaring the table first makes sure it exists, so the delete after it cannot fail on a missing
// table. The full table is then written fresh: output policy drop, with loopback let through
// first.
const std::string kHead =
    "# Kelvra VPN kill switch, written by vpnkelvra-helper into nftables table inet kelvravpn.\n"
    "# Stands while the tunnel is up and after the core dies; removed on disconnect.\n"
    "# Remove by hand:  sudo nft delete table inet kelvravpn\n"
    "table inet kelvravpn\n"
    "delete table inet kelvravpn\n"
    "table inet kelvravpn {\n"
    "\tchain output {\n"
    "\t\ttype filter hook output priority filter; policy drop;\n"
    "\t\toifname \"lo\" accept\n";
// These lines come after the tunnel and exclusion lines and before the server lines in both
// scripts. Neighbour-discovery ICMPv6 is accepted only with hop limit 255.
const std::string kLinkLocal =
    "\t\tip daddr { 224.0.0.0/24, 255.255.255.255 } accept\n"
    "\t\tip6 daddr ff02::/16 accept\n"
    "\t\ticmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } ip6 hoplimit 255 "
    "accept\n";
// Closes the output chain and the table.
const std::string kTail = "\t}\n}\n";

// Tunnel prefixes are accepted by source and exclusions by destination, each split by family.
// fe80::/10 goes into the ip6 set with fc00::/7. The server gets one rule covering TCP and UDP on
// its port.
TEST(NftRules, LiteralServerWithTheApplicationsTunnel) {
  const GuardSpec spec{"203.0.113.7",
                       443,
                       {"172.19.0.1/30", "fdfe:dcba:9876::1/126"},
                       {"10.0.0.0/8", "fc00::/7", "192.168.0.0/16", "fe80::/10"}};
  EXPECT_EQ(NftGuard::rules(spec, {"203.0.113.7"}, {}, "kelvravpn"),
            kHead +
                "\t\tip saddr { 172.19.0.1/30 } accept\n"
                "\t\tip6 saddr { fdfe:dcba:9876::1/126 } accept\n"
                "\t\tip daddr { 10.0.0.0/8, 192.168.0.0/16 } accept\n"
                "\t\tip6 daddr { fc00::/7, fe80::/10 } accept\n" +
                kLinkLocal + "\t\tip daddr { 203.0.113.7 } meta l4proto { tcp, udp } th dport 443 accept\n" +
                kTail);
}

// With no exclusions there are no destination lines, and with only an IPv4 tunnel prefix there is
// no ip6 saddr line. Resolved addresses are split by family in their given order. Name servers get
// the same shape of rule on port 53.
TEST(NftRules, NamedServerWithBothFamiliesAndNameServersNoExclusions) {
  const GuardSpec spec{"vpn.example.com", 8443, {"172.19.0.1/30"}, {}};
  EXPECT_EQ(NftGuard::rules(spec, {"198.51.100.1", "2001:db8::1", "198.51.100.2"},
                            {"192.0.2.53", "2001:db8::53"}, "kelvravpn"),
            kHead + "\t\tip saddr { 172.19.0.1/30 } accept\n" + kLinkLocal +
                "\t\tip daddr { 198.51.100.1, 198.51.100.2 } meta l4proto { tcp, udp } th dport 8443 accept\n"
                "\t\tip6 daddr { 2001:db8::1 } meta l4proto { tcp, udp } th dport 8443 accept\n"
                "\t\tip daddr { 192.0.2.53 } meta l4proto { tcp, udp } th dport 53 accept\n"
                "\t\tip6 daddr { 2001:db8::53 } meta l4proto { tcp, udp } th dport 53 accept\n" +
                kTail);
}

// raiseScript swaps the declare-then-delete pair for "create table". That fails when the table
// already exists, so raising never replaces a kill switch that is already in place. Every other
// line stays the same.
TEST(NftRules, ARaiseCreatesTheTableInsteadOfReplacingIt) {
  const std::string script =
      NftGuard::rules({"203.0.113.7", 443, {"172.19.0.1/30"}, {}}, {"203.0.113.7"}, {}, "kelvravpn");
  const std::string raise = NftGuard::raiseScript(script, "kelvravpn");
  EXPECT_EQ(raise.find("\ndelete table"), std::string::npos);
  std::string expected = script;
  // Only the first occurrence of the two-line pair is replaced. The header comments hold the table
  // name but not this exact sequence.
  expected.replace(expected.find("table inet kelvravpn\ndelete table inet kelvravpn\n"),
                   std::string("table inet kelvravpn\ndelete table inet kelvravpn\n").size(),
                   "create table inet kelvravpn\n");
  EXPECT_EQ(raise, expected);
}

// With no environment settings the daemon uses nftables at its default path, runs no scutil, and
// takes upstream name servers from systemd-resolved's file.
TEST(HelperSettingsFirewall, TheDaemonUsesNftablesUnlessAPfctlIsNamed) {
  const auto plain = Settings::fromCommandLine({"h"}, {});
  EXPECT_EQ(plain.firewall, Firewall::nftables);
  EXPECT_EQ(plain.nftPath, "/usr/sbin/nft");
  EXPECT_EQ(plain.firewallToolPath(), "/usr/sbin/nft");
  EXPECT_EQ(plain.scutilPath, "");
  EXPECT_EQ(plain.resolvedConfPath, "/run/systemd/resolve/resolv.conf");

  // Naming a pfctl switches the firewall to pf and brings in the default scutil path.
  const auto scripted = Settings::fromCommandLine({"h"}, {{"VPNKELVRA_PFCTL", "/x/pfctl"}});
  EXPECT_EQ(scripted.firewall, Firewall::pf);
  EXPECT_EQ(scripted.firewallToolPath(), "/x/pfctl");
  EXPECT_EQ(scripted.scutilPath, "/usr/sbin/scutil");

  // Like VPNKELVRA_PFCTL: an empty value is taken as it is (nft then fails to start).
  EXPECT_EQ(Settings::fromCommandLine({"h"}, {{"VPNKELVRA_NFT", "/x/nft"}}).nftPath, "/x/nft");
  EXPECT_EQ(Settings::fromCommandLine({"h"}, {{"VPNKELVRA_NFT", ""}}).nftPath, "");
  // The fourth argument is the work folder, and the script file is killswitch.nft inside it.
  EXPECT_EQ(Settings::fromCommandLine({"h", "/s", "/b", "/w"}, {}).nftFilePath(), "/w/killswitch.nft");

  // Settings made by hand stay on pf, so a test never reaches the machine's firewall by accident.
  EXPECT_EQ(Settings::forFolders("/b", "/w").firewall, Firewall::pf);
}

TEST(NftNameservers, UpstreamServersFollowResolvConfAndNoScutilRuns) {
  test::TempDir dir;
  Settings settings = Settings::forFolders(dir.path, dir / "work");
  settings.firewall = Firewall::nftables;
  // A path the test never creates, so no real nft is there.
  settings.nftPath = dir / "no-nft";
  settings.scutilPath = "";
  settings.resolvConfPath = dir / "resolv.conf";
  settings.resolvedConfPath = dir / "upstream.conf";
  test::writeText(settings.resolvConfPath, "nameserver 127.0.0.53\noptions edns0\n");
  test::writeText(settings.resolvedConfPath,
                  "nameserver 192.0.2.53\nnameserver 127.0.0.53\nnameserver 2001:db8::53\n");
  Guard guard(settings);
  EXPECT_EQ(guard.systemNameservers(),
            (std::vector<std::string>{"127.0.0.53", "192.0.2.53", "2001:db8::53"}));
}

}  // namespace
}  // namespace kelvra::helper
