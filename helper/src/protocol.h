// The JSON-lines protocol of the helper's socket: one request object per line, one reply per
// request in order, and "log" / "exited" / "blocked" events for subscribed connections.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core.h"
#include "guard.h"

namespace kelvra::helper {

// What a connection may hold back: an unfinished request line longer than `lineLimit` bytes, or one
// still unfinished `lineTimeout` after its first byte came, ends the connection. A connection with
// nothing unfinished (a subscriber waiting for events) may stay silent for ever. A reply that the
// client does not take within `replyTimeout` (its socket is full: it sends and does not read) ends
// the connection too: the reply may be written under the command lock.
struct ProtocolLimits {
  size_t lineLimit = 262144;
  std::chrono::milliseconds lineTimeout{10000};
  std::chrono::milliseconds replyTimeout{5000};
};

class Protocol {
 public:
  // Reads are at most this long.
  static constexpr size_t kReadSize = 65536;

  using Limits = ProtocolLimits;

  // Whether the peer of a connection may still talk to the helper; asked before every request,
  // because the console user can change while a connection stays open.
  using Admission = std::function<bool(int client)>;

  Protocol(std::shared_ptr<Core> core, std::shared_ptr<Guard> guardian, std::mutex& commandLock,
           std::string helperVersion, Admission admits = {}, Limits limits = {});

  // Serves one connection until the client closes it, a read fails, a limit is broken or the peer
  // is no longer admitted; then detaches it from the core, which closes the descriptor.
  void handle(int client);

  // Processes one request line (without its line feed) and writes its reply to `client`. False
  // when the connection is to end: its peer is no longer admitted ("permission denied" was sent).
  bool processLine(int client, std::string_view line);

  // {"ok":true,"version":…,"running":…,"killSwitch":…} and, when `askFirewall` is set and the
  // firewall can be asked, "killSwitchLoaded": whether its rules are actually in force.
  nlohmann::json statusMessage(bool askFirewall);

  // Writes the message and a line feed; an unencodable message writes nothing, write errors are
  // ignored. A write that times out (the connection's send time-out, set by `handle`) shuts the
  // connection down: a reply cut short cannot be finished, and the client must not wait for it.
  static void reply(int client, const nlohmann::json& message);

 private:
  void handleRequest(int client, std::string_view line);
  static nlohmann::json error(const std::string& text) { return {{"ok", false}, {"error", text}}; }

  const std::shared_ptr<Core> _core;
  const std::shared_ptr<Guard> _guardian;
  std::mutex& _commandLock;
  const std::string _helperVersion;
  const Admission _admits;
  const Limits _limits;
};

}  // namespace kelvra::helper
