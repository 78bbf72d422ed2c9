// 10,000 start/stop cycles through the real helper with the stand-in core. Afterwards the helper
// holds no more descriptors or threads than after the warm-up, has no children (running or
// zombie), and its resident memory has not grown. Label "soak": run by hand, not by ./test.sh.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "helper_harness.h"

namespace kelvra::helper {
namespace {

using test::Json;
using test::Msg;

// A snapshot of one process, taken from /proc; rssKb comes from the VmRSS line of its status file.
struct Footprint {
  size_t descriptors = 0;
  size_t threads = 0;
  size_t children = 0;
  size_t zombies = 0;
  long rssKb = 0;
};

// Entries whose names start with '.' are skipped, which drops "." and "..". A folder that cannot
// be opened counts as 0.
size_t countEntries(const std::string& path) {
  size_t n = 0;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    ::closedir(d);
  }
  return n;
}

// Descriptors and threads are counted from the fd and task folders. Children are found by reading
// the stat file of every numeric /proc entry and keeping those whose parent pid equals pid.
// Zombies are the children in state 'Z'.
Footprint footprint(pid_t pid) {
  Footprint f;
  const std::string proc = "/proc/" + std::to_string(pid);
  f.descriptors = countEntries(proc + "/fd");
  f.threads = countEntries(proc + "/task");
  std::ifstream status(proc + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // atol skips the spaces after "VmRSS:" and stops at " kB", so "VmRSS:   5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
  }
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      const int other = std::atoi(e->d_name);
      if (other <= 0) continue;
      const auto stat = test::readText("/proc/" + std::to_string(other) + "/stat");
      if (!stat) continue;
      // The command name in parentheses may itself contain spaces or ')', so the search starts
      // from the last ')'. Adding 2 skips ") " and lands on the state letter, which is followed by
      // the parent pid.
      const auto close = stat->rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      if (std::sscanf(stat->c_str() + close + 2, "%c %d", &state, &ppid) != 2 || ppid != pid) continue;
      ++f.children;
      if (state == 'Z') ++f.zombies;
    }
    ::closedir(d);
  }
  return f;
}

TEST(HelperSoak, TenThousandStartStopCycles) {
  // KELVRA_SOAK_CYCLES overrides the count; for example, "50" runs 50 timed cycles after the
  // warm-up.
  const int cycles = std::getenv("KELVRA_SOAK_CYCLES") ? std::atoi(std::getenv("KELVRA_SOAK_CYCLES")) : 10000;
  test::TempDir dir;
  test::FakePfctl pfctl{dir / "pf"};
  test::HelperProcess helper(dir, pfctl, {});
  auto client = helper.connect();
  const Json start = {{"cmd", "start"}, {"config", test::withFake(test::tunnelConfig(), {{"quiet", true}})}};
  const Json stop = {{"cmd", "stop"}};

  // ASSERT inside the lambda returns only from the lambda, which is why the timed loop checks
  // HasFatalFailure after each cycle.
  auto cycle = [&] {
    ASSERT_EQ(client.request(start), Msg({{"ok", true}}));
    ASSERT_EQ(client.request(stop), Msg({{"ok", true}}));
  };
  // The 200 untimed warm-up cycles put one-time allocations and lazily created resources into the
  // baseline, so later growth means a leak.
  for (int i = 0; i < 200; ++i) cycle();
  // The baseline is taken only after every core from the warm-up has been reaped.
  ASSERT_TRUE(test::eventually([&] { return footprint(helper.pid()).children == 0; }));
  const Footprint warm = footprint(helper.pid());

  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < cycles; ++i) {
    cycle();
    if (HasFatalFailure()) return;
  }
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  // Watcher threads end shortly after their core; give the last ones a moment.
  ASSERT_TRUE(test::eventually([&] { return footprint(helper.pid()).threads <= warm.threads; }));
  const Footprint after = footprint(helper.pid());
  std::printf("cycles %d in %.1f s (%.2f ms each); fds %zu -> %zu, threads %zu -> %zu, rss %ld -> %ld kB\n",
              cycles, took, took * 1000 / cycles, warm.descriptors, after.descriptors, warm.threads,
              after.threads, warm.rssKb, after.rssKb);
  EXPECT_EQ(after.descriptors, warm.descriptors);
  EXPECT_LE(after.threads, warm.threads);
  EXPECT_EQ(after.children, 0u);
  EXPECT_EQ(after.zombies, 0u);
  // 2048 kB of slack allows for ordinary allocator variation.
  EXPECT_LE(after.rssKb, warm.rssKb + 2048) << "resident memory grew";
  // The final request goes over the same connection, which shows it survived every cycle and ended
  // with nothing running.
  EXPECT_EQ(client.request({{"cmd", "status"}}).value("running", true), false);
}

}  // namespace
}  // namespace kelvra::helper
