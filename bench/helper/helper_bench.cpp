// Latency of the helper as its client sees it, over the real socket:
//   status round trip with 32 concurrent clients (goal: p50 <= 50 us, p99 <= 200 us), and one
//   client alone for reference
//   "start" without kill switch with the stand-in core, from request to reply (goal: p50 <= 5 ms)
//   "start" with the kill switch through the scripted pfctl (for information)
// Percentiles are reported as counters (microseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "helper_harness.h"

namespace {

using namespace kelvra::helper;
using Clock = std::chrono::steady_clock;

struct Fixture {
  test::TempDir dir;
  test::FakePfctl pfctl{dir / "pf"};
  test::HelperProcess helper{dir, pfctl, {}};
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double percentile(std::vector<double>& samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const size_t index =
      std::min(samples.size() - 1, static_cast<size_t>(p * static_cast<double>(samples.size())));
  return samples[index];
}

void report(benchmark::State& state, std::vector<double>& micros) {
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p90_us"] = percentile(micros, 0.90);
  state.counters["p99_us"] = percentile(micros, 0.99);
  state.counters["max_us"] = percentile(micros, 1.0);
  state.counters["samples"] = static_cast<double>(micros.size());
}

void StatusRoundTrip(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int perClient = static_cast<int>(state.range(1));
  std::vector<double> all;
  for (auto _ : state) {
    std::vector<std::vector<double>> samples(clients);
    std::vector<std::thread> threads;
    const std::string line = "{\"cmd\":\"status\"}\n";
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        auto client = fixture().helper.connect();
        samples[c].reserve(perClient);
        for (int i = 0; i < perClient; ++i) {
          const auto began = Clock::now();
          client.sendRaw(line);
          if (!client.readLine()) return;
          samples[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
        }
      });
    }
    for (auto& t : threads) t.join();
    for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  }
  state.SetItemsProcessed(static_cast<int64_t>(all.size()));
  report(state, all);
}
BENCHMARK(StatusRoundTrip)
    ->ArgNames({"clients", "each"})
    ->Args({32, 2000})
    ->Args({1, 20000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void StartLatency(benchmark::State& state) {
  const bool killSwitch = state.range(0) != 0;
  auto client = fixture().helper.connect();
  const test::Json start = {{"cmd", "start"},
                            {"config", test::withFake(test::tunnelConfig(), {{"quiet", true}})},
                            {"killSwitch", killSwitch}};
  const test::Json stop = {{"cmd", "stop"}};
  std::vector<double> micros;
  for (auto _ : state) {
    const auto began = Clock::now();
    const auto reply = client.request(start);
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    state.SetIterationTime(took);
    micros.push_back(took * 1e6);
    if (reply.value("ok", false) != true) {
      state.SkipWithError("start failed");
      break;
    }
    client.request(stop);  // not part of the measured time
  }
  report(state, micros);
}
BENCHMARK(StartLatency)->Arg(0)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StartLatency)->Arg(1)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
