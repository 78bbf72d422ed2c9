// One child process with two output pipes, watched by a thread of its own that hands over output
// as it arrives and reports the exit exactly once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::helper {

class ChildProcess : public std::enable_shared_from_this<ChildProcess> {
 public:
  using OutputHandler = std::function<void(std::string_view chunk)>;
  // Exit status, or 128 + the signal's number for a process ended by a signal.
  using ExitHandler = std::function<void(int status)>;

  static constexpr size_t kLongestLine = 65536;

  static std::shared_ptr<ChildProcess> prepare(std::string path, std::vector<std::string> arguments);

  // Starts the executable (no shell) and its watcher thread. `onOutput` is called with the output of
  // either pipe as it arrives, in whole lines: a read that ends inside a line keeps that part until
  // the rest comes (or the pipe ends), so a line, and a letter, is never handed over in two pieces.
  // A line longer than kLongestLine bytes is handed over in pieces of that size, cut between
  // letters. `onExit` is called once, after the process has been reaped and the output still in
  // the pipes has been handed over. Throws std::runtime_error with the system's description
  // when the executable cannot be started; then neither handler is ever called.
  void start(OutputHandler onOutput, ExitHandler onExit);

  pid_t pid() const { return _pid; }

  // Started and not yet reaped.
  bool isRunning();

  // Sends `sig` while the process has not been reaped (so the id cannot belong to anyone else).
  void signal(int sig);

  // Waits until the process has been reaped; false on time-out.
  bool waitForExit(std::chrono::milliseconds timeout);

 private:
  ChildProcess(std::string path, std::vector<std::string> arguments);
  void watch(int outFd, int errFd, int processFd);
  int reap(bool block);

  const std::string _path;
  const std::vector<std::string> _arguments;
  pid_t _pid = -1;
  OutputHandler _onOutput;
  ExitHandler _onExit;

  std::mutex _mutex;
  std::condition_variable _exitedChanged;
  bool _started = false;
  bool _exited = false;
};

}  // namespace kelvra::helper
