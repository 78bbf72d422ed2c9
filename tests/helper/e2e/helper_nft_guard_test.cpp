// The nftables backend of the guard against the real nft, in a namespace of the test's own: what
// the kernel holds after each step, and what is logged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "guard.h"
#include "guard_nft.h"
#include "helper_harness.h"
#include "netns.h"

namespace kelvra::helper {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class NftGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::isRoot()) GTEST_SKIP() << "needs root for network namespaces";
    if (!ns.ready()) GTEST_SKIP() << "cannot create a network namespace";
    // nft run inside the test's namespace; each call recorded.
    test::writeText(dir / "nft", "#!/bin/sh\necho \"$*\" >> " + dir / "calls.log" +
                                     "\nexec /usr/sbin/ip netns exec " + ns.name() +
                                     " /usr/sbin/nft \"$@\"\n");
    ::chmod((dir / "nft").c_str(), 0755);
    settings.firewall = Firewall::nftables;
    settings.nftPath = dir / "nft";
    settings.scutilPath = "";
    settings.resolvConfPath = dir / "resolv.conf";
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    const std::string text = test::readText(dir / "calls.log").value_or("");
    size_t from = 0;
    for (size_t feed; (feed = text.find('\n', from)) != std::string::npos; from = feed + 1)
      lines.push_back(text.substr(from, feed - from));
    return lines;
  }
  void clearCalls() const { test::writeText(dir / "calls.log", ""); }
  std::string table() const {
    return ns.exec({"/usr/sbin/nft", "list", "table", "inet", "kelvravpn"}, false).second;
  }
  static std::string errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<no error>";
  }

  test::TempDir dir;
  test::Netns ns{test::uniqueName("kg")};
  Settings settings = Settings::forFolders(dir.path, dir / "work");
  test::LogCapture logs;
  const GuardSpec first{"198.51.100.7", 443, {"172.19.0.1/30", "fdfe:dcba:9876::1/126"}, {"10.0.0.0/8"}};
  const GuardSpec second{"198.51.100.8", 8443, {"172.19.0.1/30"}, {}};
};

TEST_F(NftGuardTest, RaiseMoveAndRemove) {
  Guard guard(settings);
  guard.apply(first);
  EXPECT_TRUE(guard.isUp());
  EXPECT_THAT(calls(), ElementsAre("-f " + dir / "work/killswitch.nft"));
  EXPECT_THAT(ns.inetTables(), ElementsAre("kelvravpn"));
  EXPECT_THAT(table(), HasSubstr("policy drop;"));
  EXPECT_THAT(table(), HasSubstr("ip daddr 198.51.100.7 meta l4proto { tcp, udp } th dport 443 accept"));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "work/killswitch.nft").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(logs.contains("kill switch up: 198.51.100.7:443, 1 server address(es), 0 dns server(s)"));
  const auto state = guard.state();
  EXPECT_TRUE(state.up);
  EXPECT_EQ(state.loaded, true);

  // Moving replaces the table in the one transaction: still one table, only the new server.
  clearCalls();
  guard.apply(second);
  EXPECT_THAT(calls(), ElementsAre("-f " + dir / "work/killswitch.nft"));
  EXPECT_THAT(ns.inetTables(), ElementsAre("kelvravpn"));
  EXPECT_THAT(table(), HasSubstr("ip daddr 198.51.100.8 meta l4proto { tcp, udp } th dport 8443 accept"));
  EXPECT_THAT(table(), ::testing::Not(HasSubstr("198.51.100.7")));
  EXPECT_THAT(table(), ::testing::Not(HasSubstr("ip6 saddr")));

  // The same guard spec again loads nothing: it only asks whether the table is still there.
  clearCalls();
  guard.apply(GuardSpec(second));
  EXPECT_THAT(calls(), ElementsAre("list tables inet"));

  clearCalls();
  EXPECT_TRUE(guard.remove());
  EXPECT_THAT(calls(), ElementsAre("delete table inet kelvravpn"));
  EXPECT_TRUE(ns.inetTables().empty());
  EXPECT_TRUE(logs.contains("kill switch removed"));
  EXPECT_EQ(guard.state().loaded, false);

  clearCalls();
  EXPECT_FALSE(guard.remove());
  EXPECT_TRUE(calls().empty());
}

TEST_F(NftGuardTest, ARefusedLoadKeepsTheRulesInForce) {
  Guard guard(settings);
  guard.apply(first);
  // The guard spec's pattern lets this through; nft refuses it, and the old table stays whole.
  const GuardSpec bad{"198.51.100.8", 443, {"172.19.0.1/30"}, {"999.1.1.1"}};
  const std::string error = errorOf([&] { guard.apply(bad); });
  EXPECT_THAT(error, ::testing::StartsWith("kill switch: nft -f " + dir / "work/killswitch.nft" +
                                           " failed (code 1): "));
  EXPECT_THAT(error, ::testing::Not(HasSubstr("\n")));
  EXPECT_TRUE(guard.isUp());
  EXPECT_EQ(guard.current(), first);
  EXPECT_THAT(table(), HasSubstr("198.51.100.7"));

  // A first raise that fails leaves nothing behind and the guard down.
  guard.remove();
  EXPECT_THAT(errorOf([&] { guard.apply(bad); }), ::testing::StartsWith("kill switch: nft -f "));
  EXPECT_FALSE(guard.isUp());
  EXPECT_TRUE(ns.inetTables().empty());
}

TEST_F(NftGuardTest, MissingToolAndATableDeletedByHand) {
  Settings none = settings;
  none.nftPath = "";
  Guard noTool(none);
  EXPECT_EQ(errorOf([&] { noTool.apply(first); }), "kill switch: nft -f " + dir / "work/killswitch.nft" +
                                                       " failed (code -1): No such file or directory");
  EXPECT_FALSE(noTool.isUp());
  EXPECT_EQ(noTool.state().loaded, std::nullopt);

  // Someone deletes the table under the guard: status shows the disagreement, and removal
  // says how to finish by hand but still ends down.
  Guard guard(settings);
  guard.apply(first);
  ns.exec({"/usr/sbin/nft", "delete", "table", "inet", "kelvravpn"});
  const auto state = guard.state();
  EXPECT_TRUE(state.up);
  EXPECT_EQ(state.loaded, false);
  EXPECT_TRUE(guard.remove());
  EXPECT_TRUE(logs.contains(
      "kill switch: nft delete table failed (code 1), run by hand: sudo nft delete table inet kelvravpn"));
  EXPECT_FALSE(guard.isUp());
}

// Another firewall manager flushes the whole ruleset (a reload of the nftables service does) while
// the guard is up. The next start with the kill switch for the same server must load the table
// again rather than take the guard's own flag for rules in force.
TEST_F(NftGuardTest, ARaiseForTheSameServerAfterARulesetFlushLoadsTheTableAgain) {
  Guard guard(settings);
  guard.apply(first);
  ns.exec({"/usr/sbin/nft", "flush", "ruleset"});
  ASSERT_EQ(guard.state().loaded, false);
  guard.apply(first);
  EXPECT_EQ(guard.state().loaded, true);
  EXPECT_THAT(table(), HasSubstr("ip daddr 198.51.100.7 meta l4proto { tcp, udp } th dport 443 accept"));
  EXPECT_TRUE(logs.contains("kill switch: its rules were no longer in the firewall, loading them again"));
}

TEST_F(NftGuardTest, ARaiseOverAStrayTableReplacesItInsteadOfMergingIntoIt) {
  // A table the guard does not know of (say, loaded by hand from an old rules file).
  ns.nftScript(NftGuard::rules(second, {"198.51.100.8"}, {}, "kelvravpn"));
  Guard guard(settings);
  guard.apply(first);
  EXPECT_THAT(table(), HasSubstr("198.51.100.7"));
  EXPECT_THAT(table(), ::testing::Not(HasSubstr("198.51.100.8")));
  EXPECT_THAT(calls(), ElementsAre("-f " + dir / "work/killswitch.nft", "list tables inet",
                                   "-f " + dir / "work/killswitch.nft"));
  // What stays in the work folder is the replacing script, as written.
  EXPECT_EQ(test::readText(dir / "work/killswitch.nft"),
            NftGuard::rules(first, {"198.51.100.7"}, {}, "kelvravpn"));
}

TEST_F(NftGuardTest, LeftoverTableIsDeletedAtStartUpAndNothingElseIsTouched) {
  ns.nftScript(NftGuard::rules(first, {"198.51.100.7"}, {}, "kelvravpn"));
  ns.nftScript(
      "table inet someone_else {\n\tchain c {\n\t\ttype filter hook output priority 0; policy "
      "accept;\n\t}\n}\n");
  Guard guard(settings);
  guard.clearLeftover();
  EXPECT_THAT(ns.inetTables(), ElementsAre("someone_else"));
  EXPECT_TRUE(logs.contains("kill switch rules left over from a previous run, removed"));

  logs.clear();
  clearCalls();
  guard.clearLeftover();
  EXPECT_THAT(calls(), ElementsAre("list tables inet"));
  EXPECT_TRUE(logs.lines().empty());
}

}  // namespace
}  // namespace kelvra::helper
