// The request framing and the handler's own replies, over a socket pair in-process. Nothing here
// starts a core; the integration tests cover "start" with the stand-in.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core.h"
#include "guard.h"
#include "helper_harness.h"
#include "protocol.h"

namespace kelvra::helper {
namespace {

using test::Msg;
using namespace std::chrono_literals;

std::pair<int, int> socketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  return {fds[0], fds[1]};
}

class ProtocolTest : public ::testing::Test {
 protected:
  ProtocolTest() : _pair(socketPair()), client(_pair.first) {
    server = std::thread([this] { protocol.handle(_pair.second); });
  }
  ~ProtocolTest() override {
    client.close();
    server.join();
  }

  Msg reply(const std::string& raw) {
    client.sendRaw(raw);
    const auto line = client.readJson();
    return line ? *line : Msg();
  }

  test::TempDir dir;
  test::FakePfctl pfctl{dir / "pf"};
  Settings settings = test::testSettings(dir, pfctl);
  std::shared_ptr<Guard> guard = std::make_shared<Guard>(settings);
  std::shared_ptr<Core> core = Core::create(settings, guard);
  std::mutex commandLock;
  // The platform's admission, faked: whether the peer is (still) root or the console user.
  std::atomic<bool> admitted{true};
  // A short time-out for unfinished lines, so that its test need not wait ten seconds.
  const ProtocolLimits limits{262144, 1s};
  Protocol protocol{core, guard, commandLock, "3", [this](int) { return admitted.load(); }, limits};

 private:
  std::pair<int, int> _pair;

 protected:
  test::LineClient client;
  std::thread server;
};

Msg badRequest() {
  return {{"ok", false}, {"error", "bad request"}};
}

TEST_F(ProtocolTest, StatusAndVersion) {
  const Msg status = {{"ok", true}, {"version", "3"}, {"running", false}, {"killSwitch", false}};
  EXPECT_EQ(reply("{\"cmd\":\"status\"}\n"), status);
  EXPECT_EQ(reply("{\"cmd\":\"version\",\"extra\":1}\n"), status);
}

TEST_F(ProtocolTest, TwoLinesInOneReadGetTwoRepliesInOrder) {
  client.sendRaw("{\"cmd\":\"status\"}\n{\"cmd\":\"nope\"}\n");
  EXPECT_EQ(client.readJson().value_or(Msg()).value("version", ""), "3");
  EXPECT_EQ(*client.readJson(), Msg({{"ok", false}, {"error", "unknown command"}}));
}

TEST_F(ProtocolTest, SplitLineIsProcessedOnceItsFeedArrives) {
  client.sendRaw("{\"cmd\":");
  EXPECT_EQ(client.readLine(100ms), std::nullopt);
  client.sendRaw("\"sta");
  EXPECT_EQ(client.readLine(50ms), std::nullopt);
  EXPECT_EQ(reply("tus\"}\n").at("ok"), true);
}

TEST_F(ProtocolTest, HandlerErrorsLeaveTheConnectionUsable) {
  const Msg unknown = {{"ok", false}, {"error", "unknown command"}};
  const Msg configRequired = {{"ok", false}, {"error", "config is required"}};
  const std::vector<std::pair<std::string, Msg>> cases = {
      {"", badRequest()},
      {"nonsense", badRequest()},
      {"[{\"cmd\":\"status\"}]", badRequest()},
      {"\"status\"", badRequest()},
      {"{\"cmd\":5}", badRequest()},
      {"{\"command\":\"status\"}", badRequest()},
      {"{\"cmd\":\"st\xff\"}", badRequest()},
      {"{\"cmd\":\"Start\"}", unknown},
      {"{\"cmd\":\"STATUS\"}", unknown},
      {"{\"cmd\":\"start\"}", configRequired},
      {"{\"cmd\":\"start\",\"config\":{\"inbounds\":[]}}", configRequired},
      {"{\"cmd\":\"stop\"}", {{"ok", true}}},
      {"{\"cmd\":\"killswitch\"}", {{"ok", true}}},
      {"{\"cmd\":\"killswitch\",\"enabled\":\"yes\"}", {{"ok", true}}},
      {"{\"cmd\":\"killswitch\",\"enabled\":true}",
       {{"ok", false}, {"error", "kill switch: core is not running"}}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(reply(line + "\n"), expected) << line;
  // Removing a guard that is not up runs no pf command.
  EXPECT_TRUE(pfctl.calls().empty());
}

TEST_F(ProtocolTest, LineAsLongAsTheLimitIsStillServed) {
  EXPECT_EQ(reply(std::string(limits.lineLimit, 'x') + "\n"), badRequest());
  EXPECT_EQ(reply("{\"cmd\":\"status\"}\n").at("ok"), true);
}

TEST_F(ProtocolTest, UnfinishedLinePastTheLimitEndsTheConnectionWithoutReply) {
  client.sendRaw(std::string(limits.lineLimit, 'x'));
  EXPECT_FALSE(client.closedWithin(200ms));
  client.sendRaw("x");
  EXPECT_TRUE(client.closedWithin(5s));
}

TEST_F(ProtocolTest, OversizedReadEndsTheConnectionWithoutReply) {
  // A feed that comes only after the limit was passed does not help.
  client.sendRaw(std::string(limits.lineLimit + Protocol::kReadSize, 'y') + "\n{\"cmd\":\"status\"}\n");
  EXPECT_TRUE(client.closedWithin(5s));
}

TEST_F(ProtocolTest, SlowLineIsDroppedButAQuietSubscriberStays) {
  // Nothing unfinished: a connection that only waits for events may be silent for longer than
  // the time-out.
  std::this_thread::sleep_for(limits.lineTimeout + 300ms);
  EXPECT_EQ(reply("{\"cmd\":\"status\"}\n").at("ok"), true);
  // A line that has begun must end within the time-out, however the bytes trickle in.
  client.sendRaw("{\"cmd\":");
  std::this_thread::sleep_for(limits.lineTimeout / 2);
  client.sendRaw("\"sta");
  EXPECT_FALSE(client.closedWithin(limits.lineTimeout / 4));
  EXPECT_TRUE(client.closedWithin(limits.lineTimeout * 2));
}

TEST_F(ProtocolTest, AdmissionIsAskedAgainForEveryRequest) {
  EXPECT_EQ(reply("{\"cmd\":\"status\"}\n").at("ok"), true);
  // The console user changed while the connection stayed open.
  admitted = false;
  EXPECT_EQ(reply("{\"cmd\":\"status\"}\n"), Msg({{"ok", false}, {"error", "permission denied"}}));
  EXPECT_TRUE(client.closedWithin(5s));
}

// "stop", "start" and "killswitch" write their reply while they hold the command lock. A client
// that sends them and reads nothing fills its socket; the reply that no longer fits must not keep
// the lock, and with it every other client's commands and the helper's shutdown, for ever.
TEST(ProtocolStuckReader, AReplyThatCannotBeWrittenEndsTheConnectionAndFreesTheCommandLock) {
  test::TempDir dir;
  test::FakePfctl pfctl{dir / "pf"};
  const Settings settings = test::testSettings(dir, pfctl);
  auto guard = std::make_shared<Guard>(settings);
  std::mutex commandLock;
  Protocol protocol{Core::create(settings, guard), guard, commandLock, "3", nullptr, {262144, 10s, 500ms}};
  const auto [near, far] = socketPair();
  // The smallest send buffer the system allows, so that a few replies fill it.
  const int smallest = 1;
  ::setsockopt(far, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
  std::thread server([&, far = far] { protocol.handle(far); });
  test::LineClient client(near);

  std::string stops;
  for (int i = 0; i < 500; ++i) stops += "{\"cmd\":\"stop\"}\n";
  client.sendRaw(stops);
  std::this_thread::sleep_for(200ms);

  std::atomic<bool> locked{false};
  std::thread other([&] {
    std::lock_guard lock(commandLock);
    locked = true;
  });
  EXPECT_TRUE(test::eventually([&] { return locked.load(); }, 5s));
  // The connection has ended: what was written can still be read, then nothing more comes.
  while (client.readLine(2s)) {
  }
  EXPECT_TRUE(client.closedWithin(0ms));
  client.close();
  other.join();
  server.join();
}

// "status" tells what the firewall itself holds; "version", which the application asks before
// every connect, answers the same without running the firewall's tool.
TEST(ProtocolFirewallView, OnlyStatusRunsTheFirewallTool) {
  test::TempDir dir;
  Settings settings = Settings::forFolders(test::fakesDir(), dir / "work");
  settings.firewall = Firewall::nftables;
  settings.nftPath = dir / "nft";
  settings.derive();
  // An nft that records its arguments and holds the kill switch's table.
  test::writeText(settings.nftPath, "#!/bin/sh\necho \"$*\" >> '" + (dir / "calls") + "'\necho 'table inet " +
                                        settings.nftTable + "'\n");
  ASSERT_EQ(::chmod(settings.nftPath.c_str(), 0700), 0);
  auto guard = std::make_shared<Guard>(settings);
  std::mutex commandLock;
  Protocol protocol{Core::create(settings, guard), guard, commandLock, "3", nullptr};
  const auto [near, far] = socketPair();
  std::thread server([&, far = far] { protocol.handle(far); });
  test::LineClient client(near);

  struct Case {
    const char* cmd;
    bool runsTool;
  };
  for (const Case c : {Case{"version", false}, Case{"status", true}}) {
    SCOPED_TRACE(c.cmd);
    ::unlink((dir / "calls").c_str());
    client.sendRaw(std::string("{\"cmd\":\"") + c.cmd + "\"}\n");
    const Msg answer = client.readJson().value_or(Msg());
    EXPECT_EQ(answer.value("version", ""), "3");
    EXPECT_EQ(answer.value("running", true), false);
    // The stand-in nft holds the table, so a status that asked says so.
    EXPECT_EQ(answer.value("killSwitchLoaded", false), c.runsTool);
    EXPECT_EQ(test::readText(dir / "calls").has_value(), c.runsTool);
  }
  client.close();
  server.join();
}

}  // namespace
}  // namespace kelvra::helper
