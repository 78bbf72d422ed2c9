// The request framing and the handler's own replies, over a socket pair in-process. Nothing here
// starts a core; the integration tests cover "start" with the stand-in.
#include <gtest/gtest.h>
#include <sys/socket.h>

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
  Protocol protocol{core, guard, commandLock, "3"};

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

TEST_F(ProtocolTest, LineFillingTheBufferExactlyIsStillServed) {
  // 4,194,303 bytes and the feed: exactly 4 MiB buffered.
  EXPECT_EQ(reply(std::string(Protocol::kBufferLimit - 1, 'x') + "\n"), badRequest());
  EXPECT_EQ(reply("{\"cmd\":\"status\"}\n").at("ok"), true);
}

TEST_F(ProtocolTest, PartialLineOfFourMebibytesStaysOpenUntilOneMoreByte) {
  client.sendRaw(std::string(Protocol::kBufferLimit, 'x'));
  EXPECT_FALSE(client.closedWithin(200ms));
  client.sendRaw("\n");
  EXPECT_TRUE(client.closedWithin(5s));
}

TEST_F(ProtocolTest, OversizedReadEndsTheConnectionWithoutReply) {
  // Complete lines do not help once a read has taken the buffer past the limit.
  client.sendRaw(std::string(Protocol::kBufferLimit, 'y') + "\n{\"cmd\":\"status\"}\n");
  EXPECT_TRUE(client.closedWithin(5s));
}

}  // namespace
}  // namespace kelvra::helper
