#include "core.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "config_check.h"
#include "util.h"

namespace kelvra::helper {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {
// Far more than a failing core's last words; a core that says more before its subscriber comes
// loses the rest, as a subscriber with a full buffer would.
constexpr size_t kEarlyEventsLimit = 64 * 1024;
}  // namespace

Core::Core(Settings settings, std::shared_ptr<Guard> guardian)
    : _settings(std::move(settings)), _guardian(std::move(guardian)) {}

Core::~Core() {
  if (_logFile >= 0) ::close(_logFile);
}

std::shared_ptr<Core> Core::create(Settings settings, std::shared_ptr<Guard> guardian) {
  return std::shared_ptr<Core>(new Core(std::move(settings), std::move(guardian)));
}

void Core::start(const std::string& requested, bool killSwitch) {
  // From here on only our own text of the checked tree is used: the kill switch reads it and the
  // core is given it, so both see exactly what was checked.
  const std::string config = ConfigCheck::canonicalText(requested);

  std::optional<GuardSpec> spec;
  try {
    spec = GuardSpec::parse(config);
  } catch (const GuardError&) {
    if (killSwitch) throw;
  }
  {
    std::lock_guard lock(_lock);
    ++_generation;
    _lastSpec = spec;
  }
  const bool guardWasUp = _guardian->isUp();

  if (killSwitch) {
    try {
      _guardian->apply(*spec);
    } catch (...) {
      if (guardWasUp) {
        watchOrphan();
      } else {
        _guardian->remove();
      }
      throw;
    }
  } else if (guardWasUp) {
    _guardian->remove();
  }

  stopProcess();

  try {
    launch(config);
  } catch (...) {
    if (!killSwitch || guardWasUp) {
      watchOrphan();
    } else {
      _guardian->remove();
    }
    throw;
  }
}

void Core::launch(const std::string& config) {
  // The folder holds the configuration with its secrets and the core's log: root's alone.
  createPrivateDirectory(_settings.workDir);
  const std::string configPath = _settings.configPath();
  writeFileAtomically(configPath, config, 0600);

  auto process = ChildProcess::prepare(_settings.corePath(),
                                       {"run", "-c", configPath, "-D", _settings.workDir, "--disable-color"});
  {
    std::lock_guard lock(_lock);
    if (_logFile >= 0) ::close(_logFile);
    _logFile = openLogFile(_settings.logPath);
    _logBytes = 0;
    _process = process;
    _keepingEarlyEvents = true;
    _earlyEvents.clear();
  }
  appendLog("[vpnkelvra-helper] start " + utcTimestamp());

  std::weak_ptr<Core> weak = weak_from_this();
  const ChildProcess* identity = process.get();
  try {
    process->start(
        [weak, identity](std::string_view chunk) {
          if (auto core = weak.lock()) core->onOutput(identity, chunk);
        },
        [weak, identity](int status) {
          if (auto core = weak.lock()) core->onExit(identity, status);
        });
  } catch (...) {
    std::lock_guard lock(_lock);
    if (_process == process) _process.reset();
    throw;
  }
  {
    // Written under the lock and only for a core that is still current, so that a core which has
    // already exited (and had its pid file removed) never leaves a stale one behind.
    std::lock_guard lock(_lock);
    if (_process == process && process->isRunning()) {
      try {
        writeFileAtomically(_settings.pidPath, std::to_string(process->pid()), 0644);
      } catch (const std::exception&) {
      }
    }
  }
  log("sing-box started, pid " + std::to_string(process->pid()));
}

void Core::onOutput(const ChildProcess* process, std::string_view chunk) {
  size_t i = 0;
  while (i < chunk.size()) {
    const size_t next = chunk.find('\n', i);
    const size_t end = next == std::string_view::npos ? chunk.size() : next;
    // A line that is not UTF-8 is neither logged nor sent; the lines around it are.
    if (end > i && isValidUtf8(chunk.substr(i, end - i))) {
      const std::string line(chunk.substr(i, end - i));
      std::lock_guard lock(_lock);
      // The last words of a stopped core, read after a newer one was launched, belong neither in
      // the newer core's log nor in what its connection hears.
      if (_process && _process.get() != process) return;
      writeLogLocked(line + "\n");
      std::string event;
      try {
        event = json{{"log", line}}.dump() + "\n";
      } catch (const json::exception&) {
        continue;
      }
      sendLocked(event);
    }
    i = end + 1;
  }
}

void Core::onExit(const ChildProcess* process, int status) {
  const bool held = _guardian->isUp();
  const std::string event = json{{held ? "blocked" : "exited", status}}.dump() + "\n";
  {
    std::lock_guard lock(_lock);
    // A core that was stopped on request or replaced ends quietly.
    if (_process.get() != process) return;
    _process.reset();
    ::unlink(_settings.pidPath.c_str());
    // Told under the same lock as the check: a start that comes in meanwhile launches its core only
    // after this, so the new core's subscriber never hears of the old one's end.
    writeLogLocked("[vpnkelvra-helper] sing-box exited with code " + std::to_string(status) +
                   (held ? ", kill switch holds the traffic\n" : "\n"));
    sendLocked(event, /*ending=*/true);
  }
  if (held) watchOrphan();
}

void Core::stopProcess() {
  std::shared_ptr<ChildProcess> process;
  {
    std::lock_guard lock(_lock);
    process = std::move(_process);
    _process.reset();
  }
  if (!process || !process->isRunning()) return;
  process->signal(SIGTERM);
  // Woken by the exit itself rather than by polling, so a prompt core costs no extra time.
  if (!process->waitForExit(4s)) {
    process->signal(SIGKILL);
    process->waitForExit(2s);
  }
  ::unlink(_settings.pidPath.c_str());
  log("sing-box stopped");
}

void Core::enableKillSwitch() {
  if (_guardian->isUp()) return;
  std::optional<GuardSpec> spec;
  {
    std::lock_guard lock(_lock);
    if (!_process || !_process->isRunning()) throw GuardError("core is not running");
    spec = _lastSpec;
  }
  if (!spec) throw GuardError("no server/server_port in the current config");
  _guardian->apply(*spec);
  {
    std::lock_guard lock(_lock);
    if (_process && _process->isRunning()) return;
  }
  _guardian->remove();
  throw GuardError("core is not running");
}

void Core::subscribe(int client) {
  std::lock_guard lock(_lock);
  const bool alreadySubscribed =
      std::find(_subscribers.begin(), _subscribers.end(), client) != _subscribers.end();
  if (_keepingEarlyEvents) {
    _keepingEarlyEvents = false;
    const std::string early = std::exchange(_earlyEvents, {});
    // A connection that was subscribed already has had every one of them. They may hold the core's
    // exit, so one that cannot take them is ended rather than left waiting.
    if (!alreadySubscribed && !early.empty() && !sendTo(client, early, /*ending=*/true)) return;
  }
  _subscribers.push_back(client);
}

void Core::unsubscribe(int client) {
  {
    std::lock_guard lock(_lock);
    std::erase(_subscribers, client);
  }
  watchOrphan();
}

void Core::detach(int client) {
  {
    std::lock_guard lock(_lock);
    std::erase(_subscribers, client);
    // Closed under the lock: a broadcast never sends to a descriptor number that has meanwhile
    // been reused for another connection.
    ::close(client);
  }
  watchOrphan();
}

bool Core::isRunning() {
  std::lock_guard lock(_lock);
  return _process && _process->isRunning();
}

void Core::watchOrphan() {
  if (!_guardian->isUp()) return;
  const uint32_t seconds = _settings.orphanSeconds;
  {
    std::lock_guard lock(_lock);
    if (_process) return;
    if (!_subscribers.empty()) return;
    // A watch already waiting for this generation counts from its own arming, as a thread of its own
    // would: a client that only looks in (a status query) does not put the release off.
    if (_orphanWatching && _orphanGeneration == _generation) return;
    _orphanGeneration = _generation;
    _orphanDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // One waiting for an older generation takes the new deadline when it wakes.
    if (_orphanWatching) return;
    _orphanWatching = true;
  }
  try {
    std::thread([weak = weak_from_this(), seconds] {
      for (;;) {
        std::chrono::steady_clock::time_point deadline;
        {
          auto core = weak.lock();
          if (!core) return;
          std::lock_guard lock(core->_lock);
          deadline = core->_orphanDeadline;
        }
        // The Core is not held while sleeping: it may go away meanwhile.
        std::this_thread::sleep_until(deadline);
        auto core = weak.lock();
        if (!core) return;
        // Read before the decision: a start counts its generation before it raises the guard, so a
        // start that this decision does not see has not raised it yet, and the removal below leaves
        // the guard alone once it has.
        const uint64_t raises = core->_guardian->raises();
        {
          std::lock_guard lock(core->_lock);
          if (std::chrono::steady_clock::now() < core->_orphanDeadline) continue;
          core->_orphanWatching = false;
          if (core->_process || core->_generation != core->_orphanGeneration || !core->_subscribers.empty())
            return;
        }
        if (core->_guardian->removeUnlessRaisedSince(raises)) {
          log("kill switch: no client for " + std::to_string(seconds) +
              " s and the core is dead, released the guard");
        }
        return;
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the next arming tries again.
    std::lock_guard lock(_lock);
    _orphanWatching = false;
    log("kill switch: could not start the orphan watch");
  }
}

void Core::killOrphan(const Settings& settings) {
  const auto text = readFile(settings.pidPath);
  if (!text || !isValidUtf8(*text)) return;
  const auto pid = parseInt32(trim(*text));
  if (!pid || *pid <= 1) return;
  ::unlink(settings.pidPath.c_str());
  const auto [code, output] = run(settings.psPath, {"-o", "command=", "-p", std::to_string(*pid)});
  // The id may have been reused since the crash; only a process that is our core is touched.
  if (trim(output).rfind(settings.corePath(), 0) != 0) return;
  ::kill(*pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  bool alive = true;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::kill(*pid, 0) != 0) {
      alive = false;
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  if (alive) ::kill(*pid, SIGKILL);
  log("sing-box " + std::to_string(*pid) + " left over from a previous run, stopped");
}

void Core::appendLog(std::string_view line) {
  std::string withFeed(line);
  withFeed.push_back('\n');
  std::lock_guard lock(_lock);
  writeLogLocked(withFeed);
}

void Core::writeLogLocked(std::string_view text) {
  if (_logFile < 0) return;
  // The client chooses the core's log level, and this file is root's: a core at "trace" under heavy
  // traffic would fill the disk. Past the limit the log starts over, so that it keeps the latest
  // lines, which tell how a core ended.
  if (_logBytes + text.size() > _settings.coreLogLimit && ::ftruncate(_logFile, 0) == 0) {
    const size_t limit = _settings.coreLogLimit;
    const std::string size = limit % (1024 * 1024) == 0 ? std::to_string(limit / (1024 * 1024)) + " MiB"
                                                        : std::to_string(limit / 1024) + " KiB";
    const std::string note = "[vpnkelvra-helper] the core log passed " + size + " and starts over\n";
    _logBytes = 0;
    if (::write(_logFile, note.data(), note.size()) > 0) _logBytes += note.size();
  }
  const ssize_t put = ::write(_logFile, text.data(), text.size());
  if (put > 0) _logBytes += static_cast<size_t>(put);
}

void Core::sendLocked(const std::string& line, bool ending) {
  if (_keepingEarlyEvents && _earlyEvents.size() + line.size() <= kEarlyEventsLimit) _earlyEvents += line;
  std::vector<int> cut;
  for (int fd : _subscribers) {
    if (std::find(cut.begin(), cut.end(), fd) != cut.end()) continue;
    if (!sendTo(fd, line, ending)) cut.push_back(fd);
  }
  for (int fd : cut) std::erase(_subscribers, fd);
}

bool Core::sendTo(int fd, const std::string& lines, bool ending) {
  const ssize_t sent = ::send(fd, lines.data(), lines.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  // A full buffer costs the subscriber these events. A partly sent line cannot be finished
  // without blocking, and the next reply would be glued to its cut end: end that connection
  // instead (its own thread sees the end and detaches it). The core's end may not be missed: a
  // subscriber that cannot take it would wait for ever on a core that is gone, so its connection is
  // ended too, which the client reads as the end of the core.
  const bool full = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  if ((sent >= 0 && static_cast<size_t>(sent) < lines.size()) || (ending && full)) {
    ::shutdown(fd, SHUT_RDWR);
    return false;
  }
  return true;
}

uint64_t Core::generation() {
  std::lock_guard lock(_lock);
  return _generation;
}

std::optional<pid_t> Core::pid() {
  std::lock_guard lock(_lock);
  if (!_process) return std::nullopt;
  return _process->pid();
}

std::optional<GuardSpec> Core::lastSpec() {
  std::lock_guard lock(_lock);
  return _lastSpec;
}

size_t Core::subscriberCount() {
  std::lock_guard lock(_lock);
  return _subscribers.size();
}

}  // namespace kelvra::helper
