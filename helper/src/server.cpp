#include "server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/platform.h"

namespace kelvra::helper {

Server::Server(Settings settings)
    : _settings(std::move(settings)),
      _guardian(std::make_shared<Guard>(_settings)),
      _core(Core::create(_settings, _guardian)),
      _protocol(_core, _guardian, _commandLock, _settings.helperVersion) {}

bool Server::admits(uid_t peer) {
  if (peer == 0) return true;
  const auto console = platform::consoleUser();
  return console && *console == peer;
}

void Server::serve() {
  Core::killOrphan(_settings);
  _guardian->clearLeftover();
  ::unlink(_settings.socketPath.c_str());

  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    log("socket() failed");
    ::_exit(1);
  }
  // 104 bytes is the path field of the smallest platform's socket address (with its zero byte);
  // the same limit everywhere keeps a configuration valid on every platform.
  if (_settings.socketPath.size() >= 104) {
    log("socket path too long");
    ::_exit(1);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, _settings.socketPath.data(), _settings.socketPath.size());
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    log("bind() failed: " + std::to_string(errno));
    ::_exit(1);
  }
  // Everyone may connect; who may talk is decided per connection from its credentials.
  ::chmod(_settings.socketPath.c_str(), 0666);
  if (::listen(listener, 8) != 0) {
    log("listen() failed");
    ::_exit(1);
  }
  log("listening on " + _settings.socketPath + ", sing-box at " + _settings.binDir +
      (_settings.firewall == Firewall::nftables ? ", nft at " : ", pfctl at ") +
      _settings.firewallToolPath());

  // SIGTERM is claimed before any thread exists, so that every thread inherits the blocked mask.
  platform::TerminationSignal termination;
  const bool signalReady = termination.install();

  std::thread([this, listener] { acceptLoop(listener); }).detach();

  if (!signalReady) {
    // Without a signal source there is nothing to serve on this thread but waiting.
    for (;;) ::pause();
  }
  termination.wait();
  // Taken for good: a command in progress finishes (its reply included), no new one starts.
  _commandLock.lock();
  _core->stopProcess();
  _guardian->remove();
  ::unlink(_settings.socketPath.c_str());
  ::_exit(0);
}

void Server::acceptLoop(int listener) {
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // Admission comes before a single byte of the connection is read.
    const auto peer = platform::peerUid(client);
    if (!peer || !admits(*peer)) {
      ::close(client);
      continue;
    }
    std::thread([this, client] { _protocol.handle(client); }).detach();
  }
}

}  // namespace kelvra::helper
