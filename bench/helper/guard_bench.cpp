// Time to raise the kill switch and to move it to another server (apply with a new guard spec)
// on the real nftables, p50 over 100 runs each (goal: <= 20 ms each: one nft transaction, no
// per-rule commands). Root only: the process moves into a network namespace of its own first,
// so the machine's firewall is never touched and nothing needs cleaning up afterwards.
// Percentiles are reported as counters (milliseconds).
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "guard.h"
#include "helper_harness.h"

namespace {

using namespace kelvra::helper;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 100;

void quiet(std::string_view) {}

Settings nftSettings(const test::TempDir& dir) {
  Settings settings = Settings::forFolders(dir.path, dir / "work");
  settings.firewall = Firewall::nftables;
  settings.scutilPath = "";
  settings.resolvConfPath = dir / "resolv.conf";
  return settings;
}

// The application's tunnel and exclusions; servers given as addresses, as a catalogue server is
// after its name was looked up.
GuardSpec spec(const std::string& server) {
  return {server,
          443,
          {"172.19.0.1/30", "fdfe:dcba:9876::1/126"},
          {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16", "fc00::/7", "fe80::/10"}};
}

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, static_cast<size_t>(p * static_cast<double>(samples.size())))];
}

void report(benchmark::State& state, const std::vector<double>& millis) {
  state.counters["p50_ms"] = percentile(millis, 0.50);
  state.counters["p90_ms"] = percentile(millis, 0.90);
  state.counters["max_ms"] = percentile(millis, 1.0);
  state.counters["samples"] = static_cast<double>(millis.size());
}

double millisSince(Clock::time_point began) {
  return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

void RaiseGuard(benchmark::State& state) {
  test::TempDir dir;
  Guard guard(nftSettings(dir));
  std::vector<double> samples;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      const auto began = Clock::now();
      guard.apply(spec("198.51.100.7"));
      samples.push_back(millisSince(began));
      state.PauseTiming();
      guard.remove();
      state.ResumeTiming();
    }
  }
  report(state, samples);
}

void MoveGuard(benchmark::State& state) {
  test::TempDir dir;
  Guard guard(nftSettings(dir));
  guard.apply(spec("198.51.100.7"));
  std::vector<double> samples;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      const auto began = Clock::now();
      guard.apply(spec(i % 2 ? "198.51.100.7" : "198.51.100.8"));
      samples.push_back(millisSince(began));
    }
  }
  guard.remove();
  report(state, samples);
}

BENCHMARK(RaiseGuard)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveGuard)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) {
    std::fprintf(stderr, "guard_bench needs root (it runs in a network namespace of its own)\n");
    return 1;
  }
  setLogSink(&quiet);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
