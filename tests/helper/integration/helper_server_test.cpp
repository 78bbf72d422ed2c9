// The helper binary itself: command line, socket set-up, leftovers, peer check and shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "helper_harness.h"

namespace kelvra::helper {
namespace {

using test::HelperProcess;
using test::Json;
using test::Msg;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Each test gets its own temporary directory and scripted pfctl. options() sets the socket path,
// and wait=false suits helpers expected to exit before they listen.
class ServerTest : public ::testing::Test {
 protected:
  static HelperProcess::Options options(const std::string& socketPath, bool wait = true) {
    HelperProcess::Options o;
    o.socketPath = socketPath;
    o.waitUntilListening = wait;
    return o;
  }

  test::TempDir dir;
  test::FakePfctl pfctl{dir / "pf"};
};

TEST_F(ServerTest, VersionFlag) {
  // The helper prints 3, the same version that status replies carry, and exits 0.
  EXPECT_EQ(run(test::helperBinary(), {"--version"}), std::make_pair(0, std::string("3\n")));
}

TEST_F(ServerTest, ListensAndLogsItsSetup) {
  HelperProcess helper(dir, pfctl, {});
  auto client = helper.connect();
  ASSERT_TRUE(client.valid());
  EXPECT_EQ(client.request({{"cmd", "status"}}),
            Msg({{"ok", true}, {"version", "3"}, {"running", false}, {"killSwitch", false}}));
  EXPECT_THAT(helper.stderrText(),
              HasSubstr("[vpnkelvra-helper] listening on " + helper.socketPath() + ", sing-box at " +
                        test::fakesDir() + ", pfctl at " + pfctl.path() + "\n"));
  // A 0666 socket lets any local user connect; who is answered is then decided by the peer check
  // tested further down.
  struct stat st {};
  ::stat(helper.socketPath().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// The path plus its terminating NUL must fit the socket address. These two starts pin the limit at
// 103 characters: 103 binds, 104 makes the helper exit with code 1.
TEST_F(ServerTest, SocketPathOf103BytesFitsAnd104DoNot) {
  const std::string base = dir.path + "/";
  // Pads the temporary directory prefix with 'a' to exactly 103 bytes; this needs the prefix to be
  // shorter than 103.
  const std::string fits = base + std::string(103 - base.size(), 'a');
  const std::string tooLong = base + std::string(104 - base.size(), 'b');
  ASSERT_EQ(fits.size(), 103u);
  {
    HelperProcess helper(dir, pfctl, options(fits));
    EXPECT_TRUE(helper.connect().valid());
  }
  HelperProcess helper(dir, pfctl, options(tooLong, false));
  EXPECT_EQ(helper.waitExit(), 1);
  EXPECT_THAT(helper.stderrText(), HasSubstr("[vpnkelvra-helper] socket path too long\n"));
}

TEST_F(ServerTest, BindFailureEndsStartUp) {
  HelperProcess helper(dir, pfctl, options(dir / "missing/s.sock", false));
  EXPECT_EQ(helper.waitExit(), 1);
  // The missing parent directory makes bind fail with errno 2, which is logged as a bare number.
  EXPECT_THAT(helper.stderrText(), HasSubstr("[vpnkelvra-helper] bind() failed: 2\n"));
}

TEST_F(ServerTest, StaleSocketFileIsReplaced) {
  const std::string path = dir / "s.sock";
  // A socket left bound by a crashed run: the file stays, nobody listens.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  // The stale file refuses connections, which proves nobody listens on it before the helper
  // starts.
  ASSERT_FALSE(test::LineClient::connectTo(path).valid());

  // Start-up succeeds although the socket file already exists, so the helper replaces it.
  HelperProcess helper(dir, pfctl, {});
  auto client = helper.connect();
  EXPECT_EQ(client.request({{"cmd", "version"}}).value("version", ""), "3");
}

TEST_F(ServerTest, LeftoverAnchorRulesAreFlushedAtStartUp) {
  test::writeText(pfctl.dir() + "/anchor.rules", "block drop out quick all\n");
  HelperProcess helper(dir, pfctl, {});
  EXPECT_TRUE(helper.waitForLog("kill switch rules left over from a previous run, removed"));
  EXPECT_EQ(pfctl.anchorRules(), "");
}

TEST_F(ServerTest, SigtermStopsTheCoreRemovesTheGuardAndTheSocket) {
  HelperProcess helper(dir, pfctl, {});
  auto client = helper.connect();
  // With killSwitch set, start raises the guard, so shutdown has pf rules and reference 1000 to
  // undo.
  ASSERT_EQ(client.request({{"cmd", "start"},
                            {"config", test::withFake(test::tunnelConfig(), {{"record", dir / "record"}})},
                            {"killSwitch", true}}),
            Msg({{"ok", true}}));
  // The record file ends with a newline only once the core's pid is fully written, so stoi never
  // sees a partial number.
  ASSERT_TRUE(test::eventually([&] { return test::readText(dir / "record").value_or("").ends_with("\n"); }));
  const pid_t core = std::stoi(*test::readText(dir / "record"));
  helper.terminate();
  EXPECT_EQ(helper.waitExit(), 0);
  EXPECT_FALSE(test::processExists(core));
  EXPECT_THAT(pfctl.calls(), ::testing::IsSupersetOf({"-a com.apple/kelvravpn -F rules", "-X 1000"}));
  EXPECT_FALSE(pfctl.enabled());
  EXPECT_NE(::access(helper.socketPath().c_str(), F_OK), 0);
  // No "exited" for a core ended by the shutdown.
  EXPECT_EQ(client.waitFor([](const Msg& m) { return m.contains("exited") || m.contains("blocked"); }, 300ms),
            std::nullopt);
}

// SIGTERM arrives during the slow third pfctl call, the rules load. The start still answers ok,
// then shutdown stops the core, flushes the anchor, releases 1000 as its last two calls and closes
// the client.
TEST_F(ServerTest, SigtermDuringAStartWaitsForItThenUndoesIt) {
  pfctl.stage("load", std::nullopt, std::nullopt, 600);  // a slow rules load keeps the start busy
  HelperProcess helper(dir, pfctl, {});
  auto client = helper.connect();
  client.send({{"cmd", "start"},
               {"config", test::withFake(test::tunnelConfig(), {{"quiet", true}})},
               {"killSwitch", true}});
  ASSERT_TRUE(test::eventually([&] { return pfctl.calls().size() >= 3; }));  // inside the load now
  helper.terminate();
  EXPECT_EQ(client.readJson(), Msg({{"ok", true}}));
  EXPECT_EQ(helper.waitExit(), 0);
  // The core may be stopped before it gets to write anything; its pid comes from the helper's log.
  const std::string err = helper.stderrText();
  const auto at = err.find("sing-box started, pid ");
  ASSERT_NE(at, std::string::npos) << err;
  // 22 is the length of "sing-box started, pid "; stoi stops at the newline after the digits.
  EXPECT_FALSE(test::processExists(std::stoi(err.substr(at + 22))));
  EXPECT_THAT(err, HasSubstr("sing-box stopped\n"));
  const auto calls = pfctl.calls();
  EXPECT_EQ(calls.back(), "-X 1000");
  EXPECT_EQ(calls[calls.size() - 2], "-a com.apple/kelvravpn -F rules");
  EXPECT_TRUE(client.closedWithin(2s));
}

// setuid needs root. The directory is opened to 0755 so the user nobody can reach the socket. Exit
// codes 10 to 12 show which step failed; 0 means the connection closed with no reply.
TEST_F(ServerTest, APeerThatIsNeitherRootNorTheConsoleUserIsClosedUnanswered) {
  if (!test::isRoot()) GTEST_SKIP() << "needs root to act as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ::chmod(dir.path.c_str(), 0755);
  HelperProcess helper(dir, pfctl, {});

  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(10);
    auto client = test::LineClient::connectTo(helper.socketPath());
    if (!client.valid()) ::_exit(11);
    client.send({{"cmd", "status"}});
    // Closed without a single byte of reply.
    ::_exit(client.closedWithin(5s) ? 0 : 12);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Root is still served.
  EXPECT_EQ(helper.connect().request({{"cmd", "status"}}).value("ok", false), true);
}

// Sixteen connections are served. The seventeenth is closed at accept and logged, and the ones
// already open keep being answered.
TEST_F(ServerTest, ConnectionsBeyondSixteenAreRefusedAtAccept) {
  if (!test::isRoot()) GTEST_SKIP() << "needs root (the helper's peer check)";
  HelperProcess helper(dir, pfctl, {});
  std::vector<test::LineClient> open;
  for (int i = 0; i < 16; ++i) {
    open.push_back(helper.connect());
    ASSERT_EQ(open.back().request({{"cmd", "status"}}).value("ok", false), true) << i;
  }
  auto refused = helper.connect();
  EXPECT_TRUE(refused.closedWithin(5s));
  EXPECT_TRUE(helper.waitForLog("refused a connection: 16 connections are open"));
  // The ones that were let in are still served, and a closed one frees its place.
  EXPECT_EQ(open.back().request({{"cmd", "status"}}).value("ok", false), true);
  open.front().close();
  // The retry loop allows for the helper noticing the closed connection only later; after that, a
  // new connection is served again.
  EXPECT_TRUE(test::eventually([&] {
    const Msg reply = helper.connect().request({{"cmd", "status"}}, 1s);
    return reply.is_object() && reply.value("ok", false);
  }));
}

// --version is recognised only as the first argument; given as the core folder, it is used as a
// plain path.
TEST_F(ServerTest, VersionAsSecondArgumentIsTheCoreFolder) {
  HelperProcess::Options withFolder;
  withFolder.binDir = "--version";
  HelperProcess helper(dir, pfctl, withFolder);
  EXPECT_TRUE(helper.waitForLog(", sing-box at --version, "));
}

}  // namespace
}  // namespace kelvra::helper
