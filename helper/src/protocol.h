// The JSON-lines protocol of the helper's socket: one request object per line, one reply per
// request in order, and "log" / "exited" / "blocked" events for subscribed connections.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core.h"
#include "guard.h"

namespace kelvra::helper {

class Protocol {
 public:
  // Reads are at most this long; a connection whose unfinished line grows beyond the limit is ended.
  static constexpr size_t kReadSize = 65536;
  static constexpr size_t kBufferLimit = 4194304;

  Protocol(std::shared_ptr<Core> core, std::shared_ptr<Guard> guardian, std::mutex& commandLock,
           std::string helperVersion);

  // Serves one connection until the client closes it, a read fails or the size limit is broken;
  // then detaches it from the core, which closes the descriptor.
  void handle(int client);

  // Processes one request line (without its line feed) and writes its reply to `client`.
  void processLine(int client, std::string_view line);

  // {"ok":true,"version":…,"running":…,"killSwitch":…} and, where the firewall can be asked,
  // "killSwitchLoaded": whether its rules are actually in force.
  nlohmann::json statusMessage();

  // Writes the message and a line feed; an unencodable message writes nothing, write errors are
  // ignored.
  static void reply(int client, const nlohmann::json& message);

 private:
  static nlohmann::json error(const std::string& text) { return {{"ok", false}, {"error", text}}; }

  const std::shared_ptr<Core> _core;
  const std::shared_ptr<Guard> _guardian;
  std::mutex& _commandLock;
  const std::string _helperVersion;
};

}  // namespace kelvra::helper
