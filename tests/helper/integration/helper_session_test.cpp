// The protocol as a client sees it: the real helper, the stand-in core and the scripted pfctl.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper_harness.h"

namespace kelvra::helper {
namespace {

using test::HelperProcess;
using test::Json;
using test::Msg;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Each test gets a fresh temporary folder, a scripted pfctl whose state lives under it, and a
// helper child process. The members are declared in that order, so the folder exists before the
// other two are built and is removed only after the helper has been stopped, because members are
// destroyed in reverse order.
class SessionTest : public ::testing::Test {
 protected:
  // Opens a new connection on every call, so the status reply never mixes with the events a test
  // reads from its own client.
  Msg status() { return helper.connect().request({{"cmd", "status"}}); }
  // The kill switch is added only when one is given, so leaving it out tests the default. It takes
  // any Json, so a test can pass the text "true" instead of a boolean.
  static Json start(const std::string& config, std::optional<Json> killSwitch = std::nullopt) {
    Json request = {{"cmd", "start"}, {"config", config}};
    if (killSwitch) request["killSwitch"] = *killSwitch;
    return request;
  }
  static Msg ok() { return {{"ok", true}}; }

  test::TempDir dir;
  test::FakePfctl pfctl{dir / "pf"};
  HelperProcess helper{dir, pfctl, {}};
};

TEST_F(SessionTest, StartSubscribesAndStopEndsQuietly) {
  auto client = helper.connect();
  EXPECT_EQ(client.request(start(test::withFake(test::tunnelConfig(), {{"lines", {"hello"}}}))), ok());
  EXPECT_EQ(client.readJson(), Msg({{"log", "hello"}}));
  const auto started = client.readJson();
  ASSERT_TRUE(started.has_value());
  EXPECT_THAT(started->value("log", ""), HasSubstr("sing-box started (stand-in)"));
  // The kill switch reads false because this start request carried none.
  EXPECT_EQ(status(), Msg({{"ok", true}, {"version", "3"}, {"running", true}, {"killSwitch", false}}));

  EXPECT_EQ(client.request({{"cmd", "stop"}}), ok());
  EXPECT_EQ(status().value("running", true), false);
  // Unsubscribed, stopped on request: no more events at all.
  EXPECT_EQ(client.readLine(300ms), std::nullopt);
  // A second stop while nothing is running still replies ok.
  EXPECT_EQ(client.request({{"cmd", "stop"}}), ok());
}

// Both start requests are written before either reply is read, so the second start replaces the
// first core while it is still running.
TEST_F(SessionTest, ACoreThatEndsByItselfIsReportedToEverySubscription) {
  auto client = helper.connect();
  client.send(
      start(test::withFake(test::tunnelConfig(), {{"quiet", true}, {"exitAfterMs", 300}, {"exitCode", 7}})));
  client.send(
      start(test::withFake(test::tunnelConfig(), {{"quiet", true}, {"exitAfterMs", 300}, {"exitCode", 7}})));
  EXPECT_EQ(client.readJson(), ok());
  EXPECT_EQ(client.readJson(), ok());
  // Subscribed twice: the one exit of the second core arrives twice, the replaced first core is silent.
  EXPECT_EQ(client.readJson(), Msg({{"exited", 7}}));
  EXPECT_EQ(client.readJson(), Msg({{"exited", 7}}));
  // Nothing more arrives within 400 ms, so the replaced first core produced no exit event of its
  // own.
  EXPECT_EQ(client.readLine(400ms), std::nullopt);
}

TEST_F(SessionTest, KillSwitchAsTextStartsWithoutIt) {
  auto client = helper.connect();
  // The kill switch is sent as the string "true" rather than a boolean. The core starts with the
  // kill switch off, and pfctl was at most asked to list the anchor's rules.
  EXPECT_EQ(client.request(start(test::withFake(test::tunnelConfig(), {{"quiet", true}}), "true")), ok());
  EXPECT_EQ(status(), Msg({{"ok", true}, {"version", "3"}, {"running", true}, {"killSwitch", false}}));
  EXPECT_TRUE(pfctl.calls().empty() ||
              pfctl.calls() == std::vector<std::string>{"-a com.apple/kelvravpn -s rules"});
}

TEST_F(SessionTest, ClosingTheConnectionAfterStartLeavesTheCoreRunning) {
  {
    auto client = helper.connect();
    EXPECT_EQ(client.request(start(test::withFake(test::tunnelConfig(), {{"quiet", true}}), true)), ok());
  }
  // Gives the helper time to notice the closed connection before status is asked on a new one.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(status(), Msg({{"ok", true}, {"version", "3"}, {"running", true}, {"killSwitch", true}}));
}

TEST_F(SessionTest, KillSwitchOnAndOffWhileRunning) {
  auto client = helper.connect();
  EXPECT_EQ(client.request(start(test::withFake(test::tunnelConfig(), {{"quiet", true}}))), ok());
  EXPECT_EQ(client.request({{"cmd", "killswitch"}, {"enabled", true}}), ok());
  EXPECT_EQ(status().value("killSwitch", false), true);
  EXPECT_EQ(client.request({{"cmd", "killswitch"}, {"enabled", false}}), ok());
  EXPECT_EQ(status().value("killSwitch", true), false);
  // Turning the kill switch off also removes the scripted pfctl's "enabled" marker.
  EXPECT_FALSE(pfctl.enabled());
}

// All three failures go through one connection, and none of them leaves a core running.
TEST_F(SessionTest, ErrorRepliesOfTheOperations) {
  auto client = helper.connect();
  Json unsafe = test::tunnelConfig();
  // A controller address bound to every interface makes the config unsafe, and the error names the
  // offending field path.
  unsafe["experimental"]["clash_api"]["external_controller"] = "0.0.0.0:9090";
  EXPECT_EQ(client.request(start(unsafe.dump())),
            Msg({{"ok", false}, {"error", "unsafe config: experimental.clash_api.external_controller"}}));
  // The proxy config has only a mixed inbound, so asking for the kill switch fails before any core
  // starts.
  EXPECT_EQ(client.request(start(test::proxyConfig().dump(), true)),
            Msg({{"ok", false},
                 {"error",
                  "kill switch: no tun inbound in the config (the kill switch works in tunnel mode only)"}}));
  EXPECT_EQ(client.request({{"cmd", "killswitch"}, {"enabled", true}}),
            Msg({{"ok", false}, {"error", "kill switch: core is not running"}}));
  EXPECT_EQ(status().value("running", true), false);
}

}  // namespace
}  // namespace kelvra::helper
