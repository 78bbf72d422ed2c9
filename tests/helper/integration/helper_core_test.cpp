// The core supervisor with the stand-in sing-box and the scripted pfctl, in-process; subscribers
// are socket pairs whose other end the test reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "core.h"
#include "guard.h"
#include "helper_harness.h"
#include "util.h"

namespace kelvra::helper {
namespace {

using test::Json;
using test::Msg;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { rebuild(90); }
  void TearDown() override {
    if (core) core->stopProcess();
  }

  void rebuild(uint32_t orphanSeconds) {
    if (core) core->stopProcess();
    settings = test::testSettings(dir, pfctl, orphanSeconds);
    guard = std::make_shared<Guard>(settings);
    core = Core::create(settings, guard);
  }

  // A subscribed connection: the core holds `fd`, the test reads `client`.
  struct Subscriber {
    test::LineClient client;
    int fd;
  };
  Subscriber subscriber() {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    core->subscribe(fds[1]);
    return {test::LineClient(fds[0]), fds[1]};
  }

  std::string errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<no error>";
  }

  std::string config(const Json& fake = Json::object(), const std::string& host = "127.0.0.1") {
    return test::withFake(test::tunnelConfig(host), fake);
  }

  std::string coreLog() const { return test::readText(settings.logPath).value_or(""); }

  test::TempDir dir;
  test::FakePfctl pfctl{dir / "pf"};
  test::LogCapture logs;
  Settings settings;
  std::shared_ptr<Guard> guard;
  std::shared_ptr<Core> core;
};

TEST_F(CoreTest, StartWritesTheConfigRunsTheCoreAndItsLog) {
  // Odd spacing on the way in: the core reads the helper's own text of the checked tree.
  const std::string text =
      Json::parse(config({{"record", dir / "record"}, {"lines", {"first line"}}})).dump(1, '\t') + " \r\n";
  auto [events, eventsFd] = subscriber();
  core->start(text, false);
  ASSERT_TRUE(core->isRunning());
  const pid_t pid = *core->pid();

  EXPECT_EQ(test::readText(settings.configPath()), Json::parse(text).dump(2) + "\n");
  struct stat st {};
  ::stat(settings.configPath().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::stat(settings.workDir.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(test::readText(settings.pidPath), std::to_string(pid));
  EXPECT_EQ(events.readJson(), Msg({{"log", "first line"}}));
  ASSERT_TRUE(test::eventually([&] { return test::readText(dir / "record").value_or("").ends_with("\n"); }));
  EXPECT_EQ(*test::readText(dir / "record"), std::to_string(pid) + " run -c " + settings.configPath() +
                                                 " -D " + settings.workDir + " --disable-color\n");
  const std::string log = coreLog();
  EXPECT_THAT(log, ::testing::StartsWith("[vpnkelvra-helper] start "));
  EXPECT_THAT(log, ::testing::ContainsRegex("^\\[vpnkelvra-helper\\] start [0-9]{4}-[0-9]{2}-[0-9]{2} "
                                            "[0-9]{2}:[0-9]{2}:[0-9]{2} \\+0000\n"));
  EXPECT_THAT(log, HasSubstr("\nfirst line\n"));
  ::stat(settings.logPath.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(logs.contains("sing-box started, pid " + std::to_string(pid)));
}

TEST_F(CoreTest, UnsafeConfigWritesAndStartsNothing) {
  core->start(config(), false);
  const pid_t running = *core->pid();
  const auto written = test::readText(settings.configPath());
  Json unsafe = test::tunnelConfig();
  unsafe["log"]["output"] = dir / "stolen";
  EXPECT_EQ(errorOf([&] { core->start(unsafe.dump(), false); }), "unsafe config: log.output");
  EXPECT_EQ(core->pid(), running);
  EXPECT_EQ(test::readText(settings.configPath()), written);
}

TEST_F(CoreTest, CoreLogIsNeverOpenedThroughALink) {
  createDirectories(settings.workDir);
  const std::string target = dir / "elsewhere";
  test::writeText(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), settings.logPath.c_str()), 0);
  core->start(config(), false);
  // The core runs without a log file; the file behind the link is untouched.
  EXPECT_TRUE(core->isRunning());
  EXPECT_EQ(test::readText(target), "keep");
}

TEST_F(CoreTest, StopAndReplaceSendNoExitEvent) {
  auto [events, eventsFd] = subscriber();
  core->start(config({{"quiet", true}}), false);
  const pid_t first = *core->pid();
  core->start(config({{"quiet", true}}), false);
  const pid_t second = *core->pid();
  EXPECT_NE(first, second);
  EXPECT_FALSE(test::processExists(first));
  core->stopProcess();
  EXPECT_FALSE(core->isRunning());
  EXPECT_FALSE(test::processExists(second));
  EXPECT_FALSE(test::readText(settings.pidPath).has_value());
  EXPECT_EQ(events.readLine(300ms), std::nullopt);
  const auto lines = logs.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "sing-box stopped"), 2);
  EXPECT_EQ(core->generation(), 2u);
}

TEST_F(CoreTest, StoppingAnIdleCoreDoesNothing) {
  core->stopProcess();
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(CoreTest, OwnExitWithTheGuardDownIsExited) {
  auto [events, eventsFd] = subscriber();
  core->start(config({{"quiet", true}, {"exitAfterMs", 50}, {"exitCode", 3}}), false);
  EXPECT_EQ(events.readJson(), Msg({{"exited", 3}}));
  EXPECT_FALSE(core->isRunning());
  EXPECT_FALSE(test::readText(settings.pidPath).has_value());
  EXPECT_THAT(coreLog(), ::testing::EndsWith("\n[vpnkelvra-helper] sing-box exited with code 3\n"));
}

// Log lines may be lost to a subscriber that does not keep up, but the end of the core may not:
// a subscriber whose buffer is full when the core ends has its connection ended instead, which the
// client takes for the end of the core.
TEST_F(CoreTest, AnExitThatDoesNotFitEndsTheSubscription) {
  auto [events, eventsFd] = subscriber();
  // Far more output than a socket buffer holds, nothing read meanwhile.
  std::vector<std::string> lines(20000, std::string(100, 'x'));
  core->start(config({{"quiet", true}, {"lines", lines}, {"exitAfterMs", 300}, {"exitCode", 3}}), false);
  ASSERT_TRUE(test::eventually([&] { return !core->isRunning(); }));
  std::optional<Msg> last;
  while (auto line = events.readLine(1s)) last = Msg::parse(*line);
  ASSERT_TRUE(last.has_value());
  if (*last != Msg({{"exited", 3}})) {
    EXPECT_TRUE(events.closedWithin(0ms)) << "neither the exit nor the end of the connection came";
  }
  EXPECT_EQ(core->subscriberCount(), 0u);
}

TEST_F(CoreTest, CoreEndedBySignalReportsTheShellsCode) {
  auto [events, eventsFd] = subscriber();
  core->start(config({{"quiet", true}}), false);
  ::kill(*core->pid(), SIGKILL);
  EXPECT_EQ(events.readJson(), Msg({{"exited", 128 + SIGKILL}}));
  EXPECT_THAT(coreLog(), ::testing::EndsWith("\n[vpnkelvra-helper] sing-box exited with code 137\n"));
}

TEST_F(CoreTest, OwnExitWithTheGuardUpIsBlockedAndTheOrphanWatchReleasesIt) {
  rebuild(1);
  auto [events, eventsFd] = subscriber();
  core->start(config({{"quiet", true}, {"exitAfterMs", 100}, {"exitCode", 1}}), true);
  EXPECT_TRUE(guard->isUp());
  EXPECT_EQ(events.readJson(), Msg({{"blocked", 1}}));
  EXPECT_THAT(coreLog(),
              HasSubstr("[vpnkelvra-helper] sing-box exited with code 1, kill switch holds the traffic\n"));
  // A subscriber is still there: the guard holds.
  std::this_thread::sleep_for(1300ms);
  EXPECT_TRUE(guard->isUp());
  core->unsubscribe(eventsFd);
  EXPECT_TRUE(test::eventually(
      [&] {
        return logs.contains("kill switch: no client for 1 s and the core is dead, released the guard");
      },
      3s));
  EXPECT_FALSE(guard->isUp());
}

TEST_F(CoreTest, ANewStartKeepsTheOrphanWatchFromReleasing) {
  rebuild(1);
  core->start(config({{"quiet", true}, {"exitAfterMs", 50}}), true);
  ASSERT_TRUE(test::eventually([&] { return !core->isRunning(); }));
  core->start(config({{"quiet", true}}), true);
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(guard->isUp());
  EXPECT_FALSE(logs.contains("kill switch: no client for 1 s and the core is dead, released the guard"));
}

// A start that comes while the watch waits, and whose core dies too, starts the delay anew: the
// guard is released a whole delay after the second core's death, not at the first one's deadline.
TEST_F(CoreTest, ASecondDeadCoreWhileTheWatchWaitsStartsTheDelayAnew) {
  rebuild(2);
  const std::string dying = config({{"quiet", true}, {"exitAfterMs", 0}, {"exitCode", 1}});
  core->start(dying, true);
  ASSERT_TRUE(test::eventually([&] { return !core->isRunning(); }));
  std::this_thread::sleep_for(1s);
  core->start(dying, true);
  ASSERT_TRUE(test::eventually([&] { return !core->isRunning(); }));
  const auto secondDeath = std::chrono::steady_clock::now();
  EXPECT_TRUE(test::eventually([&] { return !guard->isUp(); }, 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - secondDeath, 1500ms);
}

// Threads of this test process.
size_t threadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Every connection that closes while the guard holds traffic for a dead core arms the orphan watch;
// a client that connects and leaves in a loop (a status query each time) must not cost a sleeping
// thread each time (the helper would run out of threads and die with the guard standing), nor put
// the release off.
TEST_F(CoreTest, ClientsComingAndGoingKeepOneOrphanWatch) {
  rebuild(1);
  core->start(config({{"quiet", true}, {"exitAfterMs", 0}, {"exitCode", 1}}), true);
  ASSERT_TRUE(test::eventually([&] { return !core->isRunning(); }));
  const auto died = std::chrono::steady_clock::now();
  const size_t before = threadCount();
  size_t most = before;
  for (int i = 0; std::chrono::steady_clock::now() - died < 2500ms; ++i) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    core->detach(fds[1]);
    ::close(fds[0]);
    if (i % 100 == 0) most = std::max(most, threadCount());
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_LE(most, before + 1);
  EXPECT_TRUE(logs.contains("kill switch: no client for 1 s and the core is dead, released the guard"));
  EXPECT_FALSE(guard->isUp());
}

TEST_F(CoreTest, OutputChunksAreSplitIntoLines) {
  auto [events, fd] = subscriber();
  core->start(config({{"quiet", true}, {"chunk", "a\nb\n\nc\n"}}), false);
  EXPECT_EQ(events.readJson(), Msg({{"log", "a"}}));
  EXPECT_EQ(events.readJson(), Msg({{"log", "b"}}));
  EXPECT_EQ(events.readJson(), Msg({{"log", "c"}}));
  EXPECT_EQ(events.readLine(200ms), std::nullopt);
  EXPECT_THAT(coreLog(), HasSubstr("\na\nb\nc\n"));
}

// A pipe hands over what has been written so far, which may end inside a line and even inside a
// letter; the line still arrives whole, once, in the log and as one event.
TEST_F(CoreTest, ALineWrittenInPiecesArrivesWhole) {
  auto [events, fd] = subscriber();
  // "ready: готов" cut inside its second letter ("о" is d0 be).
  core->start(config({{"quiet", true},
                      {"chunkHex", "72656164793a20d0b3d0"},
                      {"laterChunkHex", "bed182d0bed0b20a"},
                      {"laterMs", 200}}),
              false);
  EXPECT_EQ(events.readJson(), Msg({{"log", "ready: готов"}}));
  EXPECT_EQ(events.readLine(200ms), std::nullopt);
  EXPECT_THAT(coreLog(), HasSubstr("\nready: готов\n"));
}

// A line longer than the helper keeps whole comes in pieces, each cut between two letters.
TEST_F(CoreTest, AnOverlongLineComesInPiecesCutBetweenLetters) {
  auto [events, fd] = subscriber();
  std::string line = "a";
  for (int i = 0; i < 40000; ++i) line += "я";
  std::string hex;
  for (const unsigned char c : line + "\n") {
    const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  core->start(config({{"quiet", true}, {"chunkHex", hex}}), false);
  std::string joined;
  while (joined.size() < line.size()) {
    const auto event = events.readJson();
    ASSERT_TRUE(event.has_value()) << "got " << joined.size() << " of " << line.size() << " bytes";
    joined += event->at("log").get<std::string>();
  }
  EXPECT_EQ(joined, line);
}

TEST_F(CoreTest, InvalidUtf8OutputIsDropped) {
  auto [events, fd] = subscriber();
  core->start(config({{"quiet", true}, {"chunkHex", "c3280a"}, {"stderrLines", {"valid"}}}), false);
  EXPECT_EQ(events.readJson(), Msg({{"log", "valid"}}));
  EXPECT_EQ(events.readLine(200ms), std::nullopt);
  EXPECT_THAT(coreLog(), ::testing::Not(HasSubstr("\xc3")));
}

TEST_F(CoreTest, EachLaunchTruncatesTheCoreLog) {
  core->start(config({{"quiet", true}, {"lines", {"from the first core"}}}), false);
  ASSERT_TRUE(test::eventually([&] { return coreLog().find("from the first core") != std::string::npos; }));
  core->start(config({{"quiet", true}, {"lines", {"from the second core"}}}), false);
  ASSERT_TRUE(test::eventually([&] { return coreLog().find("from the second core") != std::string::npos; }));
  const std::string log = coreLog();
  EXPECT_EQ(log.find("from the first core"), std::string::npos);
  EXPECT_EQ(log.find("[vpnkelvra-helper] start "), log.rfind("[vpnkelvra-helper] start "));
}

// The client chooses the core's log level; at "trace" under heavy traffic the root-owned log would
// grow until the disk is full. Past its limit the log starts over, keeping the latest lines.
TEST_F(CoreTest, TheCoreLogStartsOverPastItsLimit) {
  settings.coreLogLimit = 64 * 1024;
  guard = std::make_shared<Guard>(settings);
  core = Core::create(settings, guard);
  std::vector<std::string> lines;
  for (int i = 0; i < 2000; ++i) lines.push_back("line " + std::to_string(i) + " " + std::string(100, 'x'));
  core->start(config({{"quiet", true}, {"lines", lines}}), false);
  ASSERT_TRUE(test::eventually([&] { return coreLog().find("line 1999 ") != std::string::npos; }));
  const std::string log = coreLog();
  EXPECT_LE(log.size(), settings.coreLogLimit);
  EXPECT_THAT(log, ::testing::StartsWith("[vpnkelvra-helper] the core log passed 64 KiB and starts over\n"));
  EXPECT_THAT(log, ::testing::EndsWith(lines.back() + "\n"));
}

TEST_F(CoreTest, ACoreThatIgnoresSigtermIsKilledAfterFourSeconds) {
  core->start(
      config({{"quiet", true}, {"ignoreSigterm", true}, {"startDelayMs", 0}, {"record", dir / "record"}}),
      false);
  const pid_t pid = *core->pid();
  // The record is written once the stand-in has taken charge of its signals.
  ASSERT_TRUE(test::eventually([&] { return test::readText(dir / "record").value_or("").ends_with("\n"); }));
  const auto began = std::chrono::steady_clock::now();
  core->stopProcess();
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 6s);
  EXPECT_FALSE(test::processExists(pid));
}

TEST_F(CoreTest, MissingCoreExecutableFailsTheStart) {
  settings.binDir = dir / "empty";
  guard = std::make_shared<Guard>(settings);
  core = Core::create(settings, guard);
  EXPECT_EQ(errorOf([&] { core->start(config(), true); }), "No such file or directory");
  EXPECT_FALSE(core->isRunning());
  EXPECT_EQ(core->generation(), 1u);
  // This start raised the guard, so its failure takes it down again.
  EXPECT_FALSE(guard->isUp());
  EXPECT_THAT(pfctl.calls(), ::testing::Contains("-a com.apple/kelvravpn -F rules"));
}

TEST_F(CoreTest, KillSwitchStartWithoutTunLeavesEverythingAsItWas) {
  core->start(config({{"quiet", true}}), true);
  const pid_t pid = *core->pid();
  pfctl.clearCalls();
  EXPECT_EQ(errorOf([&] {
              core->start(test::withFake(test::proxyConfig(), {{"quiet", true}}), true);
            }),
            "kill switch: no tun inbound in the config (the kill switch works in tunnel mode only)");
  EXPECT_EQ(core->pid(), pid);
  EXPECT_TRUE(guard->isUp());
  EXPECT_EQ(core->generation(), 1u);
  EXPECT_TRUE(pfctl.calls().empty());
}

TEST_F(CoreTest, UnsafeConfigChangesNothing) {
  core->start(config({{"quiet", true}}), true);
  const pid_t pid = *core->pid();
  const auto written = test::readText(settings.configPath());
  Json unsafe = test::tunnelConfig();
  unsafe["log"]["output"] = "/etc/cron.d/evil";
  EXPECT_EQ(errorOf([&] { core->start(unsafe.dump(), false); }), "unsafe config: log.output");
  EXPECT_EQ(core->pid(), pid);
  EXPECT_TRUE(guard->isUp());
  EXPECT_EQ(core->generation(), 1u);
  EXPECT_EQ(test::readText(settings.configPath()), written);
}

TEST_F(CoreTest, StartWithoutKillSwitchTakesTheGuardDown) {
  core->start(config({{"quiet", true}}), true);
  ASSERT_TRUE(guard->isUp());
  core->start(config({{"quiet", true}}), false);
  EXPECT_FALSE(guard->isUp());
  EXPECT_TRUE(core->isRunning());
}

TEST_F(CoreTest, EnableKillSwitchCases) {
  EXPECT_EQ(errorOf([&] { core->enableKillSwitch(); }), "kill switch: core is not running");

  // A system-proxy configuration gives no guard spec; the core starts anyway.
  core->start(test::withFake(test::proxyConfig(), {{"quiet", true}}), false);
  EXPECT_TRUE(core->isRunning());
  EXPECT_EQ(core->lastSpec(), std::nullopt);
  EXPECT_EQ(errorOf([&] { core->enableKillSwitch(); }),
            "kill switch: no server/server_port in the current config");

  core->start(config({{"quiet", true}}), false);
  core->enableKillSwitch();
  EXPECT_TRUE(guard->isUp());
  pfctl.clearCalls();
  core->enableKillSwitch();
  EXPECT_TRUE(pfctl.calls().empty());
}

TEST_F(CoreTest, SubscribersAndDetach) {
  auto [events, fd] = subscriber();
  core->subscribe(fd);  // twice: every event twice
  core->start(config({{"quiet", true}, {"lines", {"x"}}}), false);
  EXPECT_EQ(events.readJson(), Msg({{"log", "x"}}));
  EXPECT_EQ(events.readJson(), Msg({{"log", "x"}}));
  core->detach(fd);
  EXPECT_EQ(core->subscriberCount(), 0u);
  EXPECT_TRUE(events.closedWithin(1s));
}

// A core that fails at once prints its reason and ends while the start's reply is still on its
// way; the connection that subscribes after the start must still hear both.
TEST_F(CoreTest, WhatACoreSaidBeforeItsSubscriberCameIsSentToItFirst) {
  const std::string failing = config(
      {{"quiet", true}, {"lines", {"FATAL rule-set: download failed"}}, {"exitAfterMs", 0}, {"exitCode", 1}});
  auto waitForExit = [&] {
    for (int i = 0; i < 500 && core->pid(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(core->pid());
  };

  core->start(failing, false);
  waitForExit();
  auto [late, lateFd] = subscriber();
  EXPECT_EQ(late.readJson(), Msg({{"log", "FATAL rule-set: download failed"}}));
  EXPECT_EQ(late.readJson(), Msg({{"exited", 1}}));
  EXPECT_EQ(late.readLine(200ms), std::nullopt);
  // Only once, to the first subscription after the start.
  auto [other, otherFd] = subscriber();
  EXPECT_EQ(other.readLine(200ms), std::nullopt);

  // A connection subscribed before the start heard it all as it happened: no second copy.
  core->start(failing, false);
  waitForExit();
  EXPECT_EQ(late.readJson(), Msg({{"log", "FATAL rule-set: download failed"}}));
  EXPECT_EQ(late.readJson(), Msg({{"exited", 1}}));
  core->subscribe(lateFd);
  EXPECT_EQ(late.readLine(200ms), std::nullopt);
}

// The same holds for what a core said before its subscriber came: a connection whose buffer is
// full when it subscribes (it has left replies unread) and so cannot take the early exit is ended.
TEST_F(CoreTest, AnEarlyExitThatDoesNotFitEndsTheSubscription) {
  core->start(config({{"quiet", true}, {"exitAfterMs", 0}, {"exitCode", 1}}), false);
  for (int i = 0; i < 500 && core->pid(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(core->pid());
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  test::LineClient late(fds[0]);
  const std::string unread = "{\"ok\":true}\n";
  while (::send(fds[1], unread.data(), unread.size(), MSG_DONTWAIT) > 0) {
  }
  core->subscribe(fds[1]);
  EXPECT_EQ(core->subscriberCount(), 0u);
  std::optional<std::string> last;
  while (auto line = late.readLine(1s)) last = line;
  EXPECT_EQ(last, "{\"ok\":true}");
  EXPECT_TRUE(late.closedWithin(0ms));
  ::close(fds[1]);
}

class KillOrphanTest : public CoreTest {
 protected:
  // Started outside any Core, reaped by a thread of its own so that a stopped process is gone
  // rather than a zombie.
  pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    _reapers.emplace_back([pid] { ::waitpid(pid, nullptr, 0); });
    return pid;
  }
  ~KillOrphanTest() override {
    for (auto& t : _reapers) t.join();
  }
  std::vector<std::thread> _reapers;
};

TEST_F(KillOrphanTest, UnusablePidFilesAreLeftInPlace) {
  createDirectories(settings.workDir);
  for (const std::string content : {"1", "0", "-5", "garbage", "", "99999999999"}) {
    test::writeText(settings.pidPath, content);
    Core::killOrphan(settings);
    EXPECT_EQ(test::readText(settings.pidPath), content) << content;
  }
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(KillOrphanTest, AnotherProgramUnderTheIdIsLeftAlone) {
  createDirectories(settings.workDir);
  const pid_t other = spawn({"/bin/sleep", "30"});
  // Built up in steps: GCC 12 at -O3 reports a false overlap for `" " + std::to_string(...)`.
  std::string text = " ";
  text += std::to_string(other);
  text += '\n';
  test::writeText(settings.pidPath, text);
  Core::killOrphan(settings);
  EXPECT_FALSE(test::readText(settings.pidPath).has_value());
  EXPECT_TRUE(test::processExists(other));
  ::kill(other, SIGKILL);
}

TEST_F(KillOrphanTest, ALeftoverCoreIsStopped) {
  createDirectories(settings.workDir);
  test::writeText(settings.configPath(), test::withFake(test::tunnelConfig(), {{"quiet", true}}));
  const pid_t left = spawn({settings.corePath(), "run", "-c", settings.configPath(), "-D", settings.workDir});
  ASSERT_TRUE(test::eventually([&] {
    return run("/bin/ps", {"-o", "command=", "-p", std::to_string(left)}).second.find("sing-box run") !=
           std::string::npos;
  }));
  test::writeText(settings.pidPath, std::to_string(left));
  Core::killOrphan(settings);
  EXPECT_TRUE(test::eventually([&] { return !test::processExists(left); }, 1s));
  EXPECT_TRUE(logs.contains("sing-box " + std::to_string(left) + " left over from a previous run, stopped"));
  EXPECT_FALSE(test::readText(settings.pidPath).has_value());
}

}  // namespace
}  // namespace kelvra::helper
