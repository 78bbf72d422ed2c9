// Start-up clean-up, the Unix-domain socket server with its peer check, and the SIGTERM shutdown.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "core.h"
#include "guard.h"
#include "protocol.h"
#include "settings.h"

namespace kelvra::helper {

class Server {
 public:
  explicit Server(Settings settings);

  // Cleans up after a previous run, binds and listens, starts the accept thread and serves
  // SIGTERM on the calling (main) thread. Never returns: exits 1 when the socket cannot be set up,
  // 0 after an orderly shutdown.
  [[noreturn]] void serve();

  // Root and the console user may talk to the helper; with no console user only root.
  static bool admits(uid_t peer);

  // Connections served at once; one more is closed at accept (and logged).
  static constexpr int kMaxConnections = 16;

 private:
  void acceptLoop(int listener);

  const Settings _settings;
  std::shared_ptr<Guard> _guardian;
  std::shared_ptr<Core> _core;
  std::mutex _commandLock;
  Protocol _protocol;
  std::atomic<int> _connections{0};
};

}  // namespace kelvra::helper
