#include "protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "settings.h"

namespace kelvra::helper {

using nlohmann::json;

Protocol::Protocol(std::shared_ptr<Core> core, std::shared_ptr<Guard> guardian, std::mutex& commandLock,
                   std::string helperVersion, Admission admits, Limits limits)
    : _core(std::move(core)),
      _guardian(std::move(guardian)),
      _commandLock(commandLock),
      _helperVersion(std::move(helperVersion)),
      _admits(std::move(admits)),
      _limits(limits) {}

void Protocol::handle(int client) {
  using Clock = std::chrono::steady_clock;
  // Replies block, some of them under the command lock; a client that never reads must not hold
  // them (and every other client's commands and the shutdown) for ever.
  const auto replyMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(_limits.replyTimeout).count();
  timeval sendTimeout{static_cast<time_t>(replyMicros / 1000000),
                      static_cast<suseconds_t>(replyMicros % 1000000)};
  ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  std::string buffer;
  std::vector<char> chunk(kReadSize);
  size_t scanned = 0;           // bytes of `buffer` already known to hold no line feed
  Clock::time_point lineStart;  // when the first byte of the unfinished line came
  for (;;) {
    int waitMs = -1;
    if (!buffer.empty()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(lineStart + _limits.lineTimeout - Clock::now());
      if (left.count() <= 0) {
        log("dropped a connection whose request line stayed unfinished for " +
            std::to_string(_limits.lineTimeout.count()) + " ms");
        break;
      }
      waitMs = static_cast<int>(std::min<int64_t>(left.count(), 60000));
    }
    pollfd ready{client, POLLIN, 0};
    const int polled = ::poll(&ready, 1, waitMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) break;
    if (polled == 0) continue;  // the deadline is looked at above
    const ssize_t got = ::read(client, chunk.data(), chunk.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    if (buffer.empty()) lineStart = Clock::now();
    buffer.append(chunk.data(), static_cast<size_t>(got));
    size_t start = 0;
    bool open = true;
    for (;;) {
      const size_t feed = buffer.find('\n', std::max(start, scanned));
      if (feed == std::string::npos) break;
      open = processLine(client, std::string_view(buffer).substr(start, feed - start));
      start = feed + 1;
      if (!open) break;
    }
    if (!open) break;
    // A new unfinished line began inside this read.
    if (start > 0) lineStart = Clock::now();
    buffer.erase(0, start);
    scanned = buffer.size();
    if (buffer.size() > _limits.lineLimit) {
      log("dropped a connection whose unfinished request line passed " + std::to_string(_limits.lineLimit) +
          " bytes");
      break;
    }
  }
  _core->detach(client);
}

bool Protocol::processLine(int client, std::string_view line) {
  if (_admits && !_admits(client)) {
    reply(client, error("permission denied"));
    return false;
  }
  handleRequest(client, line);
  return true;
}

void Protocol::handleRequest(int client, std::string_view line) {
  const json request = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) return reply(client, error("bad request"));
  const auto cmdIt = request.find("cmd");
  if (cmdIt == request.end() || !cmdIt->is_string()) return reply(client, error("bad request"));
  const std::string& cmd = cmdIt->get_ref<const std::string&>();

  auto flag = [&](const char* key) {
    const auto it = request.find(key);
    return it != request.end() && it->is_boolean() && it->get<bool>();
  };

  if (cmd == "status") return reply(client, statusMessage(true));
  // The application asks this before every connect: the same answer without asking the
  // firewall what it holds, which costs a run of its tool.
  if (cmd == "version") return reply(client, statusMessage(false));

  if (cmd == "start") {
    const auto config = request.find("config");
    if (config == request.end() || !config->is_string()) return reply(client, error("config is required"));
    const bool killSwitch = flag("killSwitch");
    std::lock_guard lock(_commandLock);
    try {
      _core->start(config->get_ref<const std::string&>(), killSwitch);
    } catch (const std::exception& e) {
      return reply(client, error(e.what()));
    }
    // The reply goes out before the subscription, so no event can precede it.
    reply(client, {{"ok", true}});
    _core->subscribe(client);
    return;
  }

  if (cmd == "killswitch") {
    const bool enabled = flag("enabled");
    std::lock_guard lock(_commandLock);
    if (enabled) {
      try {
        _core->enableKillSwitch();
      } catch (const std::exception& e) {
        return reply(client, error(e.what()));
      }
    } else {
      _guardian->remove();
    }
    return reply(client, {{"ok", true}});
  }

  if (cmd == "stop") {
    std::lock_guard lock(_commandLock);
    _core->unsubscribe(client);
    _core->stopProcess();
    _guardian->remove();
    return reply(client, {{"ok", true}});
  }

  reply(client, error("unknown command"));
}

json Protocol::statusMessage(bool askFirewall) {
  if (!askFirewall) {
    return {{"ok", true},
            {"version", _helperVersion},
            {"running", _core->isRunning()},
            {"killSwitch", _guardian->isUp()}};
  }
  const Guard::State guard = _guardian->state();
  json status = {
      {"ok", true}, {"version", _helperVersion}, {"running", _core->isRunning()}, {"killSwitch", guard.up}};
  // What the firewall itself holds, beside the guard's own flag, so that a table deleted by hand
  // (or one left standing) shows. Absent when the backend cannot ask.
  if (guard.loaded) status["killSwitchLoaded"] = *guard.loaded;
  return status;
}

void Protocol::reply(int client, const json& message) {
  std::string line;
  try {
    line = message.dump() + "\n";
  } catch (const json::exception&) {
    return;
  }
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t put = ::send(client, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      log("dropped a connection that took no reply for its request");
      ::shutdown(client, SHUT_RDWR);
      return;
    }
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

}  // namespace kelvra::helper
