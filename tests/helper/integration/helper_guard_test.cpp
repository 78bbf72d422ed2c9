// The guard against the scripted pfctl: which pf commands run, in which order, and what is left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "guard.h"
#include "helper_harness.h"

namespace kelvra::helper {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test gets a fresh temporary directory, a scripted pfctl inside it, settings that point the
// guard at both, and a log capture, so recorded pf calls and log lines never carry over between
// tests.
class GuardTest : public ::testing::Test {
 protected:
  std::string anchorFile() const { return settings.anchorFilePath(); }
  // The exact argument text the guard gives pfctl to load its anchor file; tests compare recorded
  // calls against it verbatim.
  std::string loadCall() const { return "-a com.apple/kelvravpn -f " + anchorFile(); }
  // Returns the message of the first std::exception the action throws, or "<no error>" if it
  // returns normally, so full error texts can be compared with EXPECT_EQ.
  static std::string errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<no error>";
  }

  test::TempDir dir;
  test::FakePfctl pfctl{dir / "pf"};
  // Members are initialised in declaration order, and settings reads dir and pfctl, so this line
  // must stay below both of them.
  Settings settings = test::testSettings(dir, pfctl);
  test::LogCapture logs;
  // The literal host needs no name lookup; tests copy this spec and change one field to get a spec
  // that differs from it.
  const GuardSpec literal{"203.0.113.7", 443, {"172.19.0.1/30", "fdfe:dcba:9876::1/126"}, {"10.0.0.0/8"}};
};

// Apply first reads pf state with -s info, takes an enable reference with -E, loads the anchor
// file, then reads the main rules with -s rules. Remove flushes the anchor and releases reference
// 1000 with -X, which leaves the scripted pfctl disabled.
TEST_F(GuardTest, ApplyAndRemoveWithAReference) {
  Guard guard(settings);
  guard.apply(literal);
  EXPECT_TRUE(guard.isUp());
  EXPECT_EQ(guard.heldToken(), "1000");
  EXPECT_THAT(pfctl.calls(), ElementsAre("-s info", "-E", loadCall(), "-s rules"));
  // The rules pfctl received equal the file on disk, so the guard loads exactly what it wrote.
  EXPECT_EQ(pfctl.anchorRules(), test::readText(anchorFile()));
  EXPECT_THAT(pfctl.anchorRules(), HasSubstr("to { 203.0.113.7 } port 443 keep state"));
  // A literal host triggers no name-server lookup, so no port 53 rule is written and the log
  // counts 0 dns servers.
  EXPECT_THAT(pfctl.anchorRules(), ::testing::Not(HasSubstr("port 53")));
  EXPECT_TRUE(logs.contains("kill switch up: 203.0.113.7:443, 1 server address(es), 0 dns server(s)"));

  pfctl.clearCalls();
  EXPECT_TRUE(guard.remove());
  EXPECT_FALSE(guard.isUp());
  EXPECT_THAT(pfctl.calls(), ElementsAre("-a com.apple/kelvravpn -F rules", "-X 1000"));
  EXPECT_FALSE(pfctl.enabled());
  EXPECT_TRUE(logs.contains("kill switch removed"));
}

// Applying an equal copy while up is a no-op: no pfctl call and no log line.
TEST_F(GuardTest, EqualGuardSpecRunsNothing) {
  Guard guard(settings);
  guard.apply(literal);
  pfctl.clearCalls();
  logs.clear();
  guard.apply(GuardSpec(literal));
  EXPECT_TRUE(pfctl.calls().empty());
  EXPECT_TRUE(logs.lines().empty());

  // Another server while up: the rules are replaced without a flush or a second reference.
  GuardSpec moved = literal;
  moved.host = "198.51.100.9";
  guard.apply(moved);
  // No -s info or -E either: the reference taken by the first apply is kept.
  EXPECT_THAT(pfctl.calls(), ElementsAre(loadCall(), "-s rules"));
  EXPECT_EQ(guard.current(), moved);
}

TEST_F(GuardTest, NamedHostReadsNameServersLiteralDoesNot) {
  // The scripted pfctl doubles as scutil here: it records "--dns" and fails it.
  settings.scutilPath = pfctl.path();
  // These resolv.conf entries are read only for a named host; the literal guard must not even run
  // scutil --dns.
  test::writeText(settings.resolvConfPath, "nameserver 192.0.2.53\nnameserver 2001:db8::53\n");
  Guard literalGuard(settings);
  literalGuard.apply(literal);
  EXPECT_THAT(pfctl.calls(), ::testing::Not(::testing::Contains("--dns")));
  literalGuard.remove();

  pfctl.clearCalls();
  // The resolver passed to the constructor gets the host name. Its IPv4 and IPv6 answers each get
  // their own pass rule, with inet or inet6.
  Guard named(settings, [](const std::string& host) {
    EXPECT_EQ(host, "vpn.example.com");
    return std::vector<std::string>{"198.51.100.1", "2001:db8::1"};
  });
  named.apply({"vpn.example.com", 443, {"172.19.0.1/30"}, {}});
  EXPECT_THAT(pfctl.calls(), ::testing::Contains("--dns"));
  const std::string rules = pfctl.anchorRules();
  EXPECT_THAT(rules,
              HasSubstr("pass out quick inet proto { tcp, udp } to { 198.51.100.1 } port 443 keep state\n"));
  EXPECT_THAT(rules,
              HasSubstr("pass out quick inet6 proto { tcp, udp } to { 2001:db8::1 } port 443 keep state\n"));
  // Both resolv.conf servers get a port 53 rule because the scutil query fails here and is
  // skipped.
  EXPECT_THAT(rules, HasSubstr("to { 192.0.2.53 } port 53 keep state\n"));
  EXPECT_THAT(rules, HasSubstr("to { 2001:db8::53 } port 53 keep state\n"));
  EXPECT_THAT(rules, ::testing::Not(HasSubstr("inet to { 10.")));
  EXPECT_TRUE(logs.contains("kill switch up: vpn.example.com:443, 2 server address(es), 2 dns server(s)"));
}

TEST_F(GuardTest, NameServersFromScutilThenResolvConf) {
  settings.scutilPath = dir / "scutil";
  test::writeText(settings.scutilPath,
                  "#!/bin/sh\n"
                  "[ \"$1\" = --dns ] || exit 2\n"
                  "cat <<'EOF'\n"
                  "DNS configuration\n"
                  "\n"
                  "resolver #1\n"
                  "  search domain[0] : lan\n"
                  "  nameserver[0] : 192.168.1.1\n"
                  "  nameserver[1] : fe80::1%en0\n"
                  "  if_index : 6 (en0)\n"
                  "resolver #2\n"
                  "  nameserver[0] : 192.168.1.1\n"
                  "  nameserver[1] : not-an-address\n"
                  "EOF\n");
  ::chmod(settings.scutilPath.c_str(), 0755);
  // The script must be executable for the guard to run it; it rejects any first argument other
  // than --dns with exit 2.
  test::writeText(settings.resolvConfPath, "nameserver 192.168.1.1\nnameserver 9.9.9.9\n");
  Guard guard(settings);
  EXPECT_EQ(guard.systemNameservers(), (std::vector<std::string>{"192.168.1.1", "fe80::1", "9.9.9.9"}));

  // A failing scutil is skipped; resolv.conf still counts.
  test::writeText(settings.scutilPath, "#!/bin/sh\necho 'nameserver[0] : 1.2.3.4'\nexit 1\n");
  EXPECT_EQ(guard.systemNameservers(), (std::vector<std::string>{"192.168.1.1", "9.9.9.9"}));
}

// If the -E output carries no token, the guard still comes up but holds nothing to release, so
// remove runs the flush and no -X, and pf stays enabled.
TEST_F(GuardTest, NoTokenInTheEnableOutput) {
  pfctl.stage("enable", "pf enabled\n");
  Guard guard(settings);
  guard.apply(literal);
  EXPECT_TRUE(guard.isUp());
  EXPECT_EQ(guard.heldToken(), std::nullopt);
  EXPECT_TRUE(logs.contains("pfctl -E gave no token, pf will stay enabled after the guard is removed"));
  pfctl.clearCalls();
  guard.remove();
  EXPECT_THAT(pfctl.calls(), ElementsAre("-a com.apple/kelvravpn -F rules"));
}

// When pf is already on without references, the guard checks -s References instead of running -E.
// Remove leaves pf enabled and clears the flag.
TEST_F(GuardTest, PfEnabledWithoutReferencesIsLeftEnabled) {
  pfctl.enableWithoutReference();
  Guard guard(settings);
  guard.apply(literal);
  EXPECT_TRUE(guard.isUp());
  EXPECT_TRUE(guard.enabledWithoutReference());
  EXPECT_THAT(pfctl.calls(), ElementsAre("-s info", "-s References", loadCall(), "-s rules"));
  EXPECT_TRUE(logs.contains("pf is enabled without references (pfctl -e), leaving it as is"));
  guard.remove();
  EXPECT_TRUE(pfctl.enabled());
  EXPECT_FALSE(guard.enabledWithoutReference());
}

// The anchor is loaded before the main rules are checked, so a missing anchor point is found only
// afterwards. The guard then flushes its rules, releases reference 1000, ends down and throws with
// the restore command.
TEST_F(GuardTest, MissingAnchorPointFlushesAndEndsDown) {
  pfctl.stage("main-rules", "scrub in all fragment reassemble\nblock drop in all\n");
  Guard guard(settings);
  EXPECT_EQ(errorOf([&] { guard.apply(literal); }),
            "kill switch: the main pf ruleset has no \"com.apple/*\" anchor point, the guard would not be "
            "evaluated "
            "(restore it: sudo pfctl -f /etc/pf.conf)");
  EXPECT_FALSE(guard.isUp());
  EXPECT_EQ(pfctl.anchorRules(), "");
  EXPECT_THAT(pfctl.calls(), ElementsAre("-s info", "-E", loadCall(), "-s rules",
                                         "-a com.apple/kelvravpn -F rules", "-X 1000"));
  EXPECT_FALSE(pfctl.enabled());
}

// A -s rules query that exits 1 is not read as a missing anchor point; the check is skipped and
// the guard stays up.
TEST_F(GuardTest, FailingMainRulesetQuerySkipsTheCheck) {
  pfctl.stage("main-rules", "", 1);
  Guard guard(settings);
  guard.apply(literal);
  EXPECT_TRUE(guard.isUp());
}

TEST_F(GuardTest, LoadFailureKeepsThePreviousState) {
  Guard guard(settings);
  pfctl.stage("load", "pfctl: syntax error\nline 7\n", 1);
  EXPECT_EQ(errorOf([&] { guard.apply(literal); }),
            "kill switch: pfctl -f " + anchorFile() + " failed (code 1): pfctl: syntax error line 7");
  EXPECT_FALSE(guard.isUp());
  EXPECT_EQ(guard.heldToken(), std::nullopt);
  EXPECT_FALSE(pfctl.enabled());  // the reference taken for this attempt was given back

  ::unlink((pfctl.dir() + "/load.code").c_str());
  ::unlink((pfctl.dir() + "/load.out").c_str());
  guard.apply(literal);
  pfctl.stage("load", "bad", 2);
  GuardSpec other = literal;
  other.port = 8443;
  // A failed load while up keeps the previous spec and its reference. That reference is 1001
  // because 1000 was taken and given back during the failed first attempt.
  EXPECT_THAT(errorOf([&] { guard.apply(other); }), HasSubstr("failed (code 2): bad"));
  EXPECT_TRUE(guard.isUp());
  EXPECT_EQ(guard.current(), literal);
  EXPECT_EQ(guard.heldToken(), "1001");
}

TEST_F(GuardTest, EnableFailureAndUnwritableAnchorFile) {
  pfctl.stage("enable", "pfctl: permission denied", 1);
  Guard guard(settings);
  EXPECT_EQ(errorOf([&] { guard.apply(literal); }),
            "kill switch: pfctl -E failed (code 1): pfctl: permission denied");
  EXPECT_FALSE(guard.isUp());

  // VPNKELVRA_PFCTL set to an empty text: every pf command fails to start.
  Settings empty = settings;
  // With an empty tool path the process cannot start; this is reported as code -1 with the system
  // error text.
  empty.pfctlPath = "";
  Guard noTool(empty);
  EXPECT_EQ(errorOf([&] { noTool.apply(literal); }),
            "kill switch: pfctl -E failed (code -1): No such file or directory");

  Settings unwritable = settings;
  test::writeText(dir / "file", "");
  // A work directory that is a regular file makes writing the anchor file fail. That error text is
  // passed through bare, without the "kill switch:" prefix.
  unwritable.workDir = dir / "file";
  Guard blocked(unwritable);
  EXPECT_EQ(errorOf([&] { blocked.apply(literal); }), "Not a directory");
}

TEST_F(GuardTest, ResolverFailureMentionsTheRaisedGuard) {
  // The resolver returns the literal address as its own answer and throws for any other host.
  Guard guard(settings, [](const std::string& host) -> std::vector<std::string> {
    if (host == "203.0.113.7") return {host};
    throw GuardError("cannot resolve " + host + " (Name or service not known)");
  });
  EXPECT_EQ(errorOf([&] {
              guard.apply({"nowhere.invalid", 443, {"172.19.0.1/30"}, {}});
            }),
            "kill switch: cannot resolve nowhere.invalid (Name or service not known)");
  guard.apply(literal);
  // While the guard is up, the same resolver error gets advice to disconnect first, and the
  // current spec is left unchanged.
  EXPECT_EQ(
      errorOf([&] {
        guard.apply({"nowhere.invalid", 443, {"172.19.0.1/30"}, {}});
      }),
      "kill switch: cannot resolve nowhere.invalid (Name or service not known) while the kill switch is up: "
      "disconnect first, then connect to the new server");
  EXPECT_EQ(guard.current(), literal);
}

// The orphan watch decides to release the guard, then removes it; a start in between that raises
// the guard, or finds it up for its own server, must keep it.
TEST_F(GuardTest, ARaiseAfterTheOrphanWatchDecidedKeepsTheGuard) {
  Guard guard(settings);
  guard.apply(literal);
  // raises() counts applies, including ones that load nothing. removeUnlessRaisedSince(n) takes
  // the guard down only if no apply has happened since n was read.
  const uint64_t decided = guard.raises();
  guard.apply(literal);  // the same server: nothing to load, but the guard is wanted again
  pfctl.clearCalls();
  EXPECT_FALSE(guard.removeUnlessRaisedSince(decided));
  EXPECT_TRUE(guard.isUp());
  EXPECT_TRUE(pfctl.calls().empty());
  // Nobody came after the decision: it takes the guard down.
  EXPECT_TRUE(guard.removeUnlessRaisedSince(guard.raises()));
  EXPECT_FALSE(guard.isUp());
}

// Removing a guard that was never raised returns false and runs no pfctl command.
TEST_F(GuardTest, RemoveWhileDownRunsNothing) {
  Guard guard(settings);
  EXPECT_FALSE(guard.remove());
  EXPECT_TRUE(pfctl.calls().empty());
}

TEST_F(GuardTest, LeftoverRulesAreFlushedAtStartUp) {
  Guard guard(settings);
  // Start-up cleanup first lists the anchor; an empty list means nothing more is run and nothing
  // is logged.
  guard.clearLeftover();
  EXPECT_THAT(pfctl.calls(), ElementsAre("-a com.apple/kelvravpn -s rules"));
  EXPECT_TRUE(logs.lines().empty());

  pfctl.clearCalls();
  // This file seeds the scripted pfctl's anchor contents, so the listing comes back non-empty and
  // a flush follows.
  test::writeText(pfctl.dir() + "/anchor.rules", "block drop out quick all\n");
  guard.clearLeftover();
  EXPECT_THAT(pfctl.calls(),
              ElementsAre("-a com.apple/kelvravpn -s rules", "-a com.apple/kelvravpn -F rules"));
  EXPECT_TRUE(logs.contains("kill switch rules left over from a previous run, removed"));

  test::writeText(pfctl.dir() + "/anchor.rules", "block drop out quick all\n");
  pfctl.stage("flush", "busy", 1);
  // A failing flush does not throw here; it is only logged, together with the command to run by
  // hand.
  guard.clearLeftover();
  EXPECT_TRUE(
      logs.contains("kill switch rules left over from a previous run and could not be removed: sudo pfctl -a "
                    "com.apple/kelvravpn -F rules"));
}

// A failed flush and a failed release are only logged. Remove still returns true and the guard
// counts as down.
TEST_F(GuardTest, FailedFlushStillCountsAsDown) {
  Guard guard(settings);
  guard.apply(literal);
  pfctl.stage("flush", "busy", 1);
  pfctl.stage("release", "nope", 3);
  EXPECT_TRUE(guard.remove());
  EXPECT_FALSE(guard.isUp());
  EXPECT_TRUE(logs.contains(
      "kill switch: pfctl -F failed (code 1), run by hand: sudo pfctl -a com.apple/kelvravpn -F rules"));
  EXPECT_TRUE(logs.contains("pfctl -X 1000 failed (code 3): nope"));
}

}  // namespace
}  // namespace kelvra::helper
