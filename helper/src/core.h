// The supervisor of the sing-box core: writes the configuration, starts and stops the process,
// keeps the core log, turns output and exits into events for the subscribed connections, and ties
// the core's life to the kill switch.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard.h"
#include "guard_spec.h"
#include "settings.h"

namespace kelvra::helper {

class ChildProcess;

class Core : public std::enable_shared_from_this<Core> {
 public:
  // The output readers, the termination handler and orphan watches hold the Core weakly, so it
  // must live in a shared_ptr.
  static std::shared_ptr<Core> create(Settings settings, std::shared_ptr<Guard> guardian);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core();

  // Replaces the running core with one started from `config`, raising the kill switch first when
  // asked and taking it down when not. Throws: "unsafe config: …" before anything changes, a
  // GuardError (the previous core keeps running), or a platform error from writing or launching
  // (the previous core has already been stopped).
  void start(const std::string& requested, bool killSwitch);

  // Stops the current core, if any: SIGTERM, up to 4 s, then SIGKILL. Its exit sends no event.
  void stopProcess();

  // Raises the kill switch for the running core from the latest start's configuration.
  // Throws GuardError when the core is not running or the configuration gave no guard spec.
  void enableKillSwitch();

  // Event subscribers: `subscribe` appends (duplicates allowed); `unsubscribe` removes every entry
  // of the descriptor; `detach` also closes the descriptor. The last two may arm the orphan watch.
  // The first connection to subscribe after a start (and was not subscribed already) is first sent
  // what the new core said and did before it came: a core that fails at once prints its reason
  // and exits while the start's reply is still on its way.
  void subscribe(int client);
  void unsubscribe(int client);
  void detach(int client);

  // A process exists and is running.
  bool isRunning();

  // Start-up: stops a sing-box that a previous run left behind, found through the pid file.
  static void killOrphan(const Settings& settings);

  // One line into the core log, if it is open.
  void appendLog(std::string_view line);

  // Observers for tests, benchmarks and status.
  uint64_t generation();
  std::optional<pid_t> pid();
  std::optional<GuardSpec> lastSpec();
  size_t subscriberCount();
  Guard& guardian() { return *_guardian; }

 private:
  Core(Settings settings, std::shared_ptr<Guard> guardian);

  void launch(const std::string& config);
  void onOutput(const ChildProcess* process, std::string_view chunk);
  void onExit(const ChildProcess* process, int status);
  void watchOrphan();
  // Writes to the core log (under `_lock`), starting it over past `coreLogLimit`.
  void writeLogLocked(std::string_view text);
  // Sends event lines to every subscriber without blocking. A subscriber whose buffer is full
  // misses a log line; one that cannot take an `ending` event (the core's exit) has its connection
  // ended instead, so that it learns the core has gone from the lost connection.
  void sendLocked(const std::string& line, bool ending = false);
  bool sendTo(int fd, const std::string& line, bool ending = false);

  const Settings _settings;
  const std::shared_ptr<Guard> _guardian;

  std::mutex _lock;
  std::shared_ptr<ChildProcess> _process;
  std::vector<int> _subscribers;
  int _logFile = -1;
  size_t _logBytes = 0;  // written to `_logFile` since it was opened or started over
  uint64_t _generation = 0;
  // Events of the latest start until its subscriber comes, at most kEarlyEventsLimit bytes.
  bool _keepingEarlyEvents = false;
  std::string _earlyEvents;
  std::optional<GuardSpec> _lastSpec;
  // The orphan watch: one thread at most, so that a client that comes and goes costs no thread. It
  // waits `orphanSeconds` from the first arming of a generation; an arming for a newer generation
  // (a start came since) moves the deadline. A watch that finds a core or a subscriber at its
  // deadline ends, and the next arming (the last subscriber leaving, the core dying) starts anew.
  bool _orphanWatching = false;
  std::chrono::steady_clock::time_point _orphanDeadline;
  uint64_t _orphanGeneration = 0;
};

}  // namespace kelvra::helper
