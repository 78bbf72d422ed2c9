// The few operating-system facilities that differ between Linux and macOS. Each platform has one
// small implementation file; nothing else in the helper branches on the platform.
#pragma once

#include <sys/types.h>

#include <optional>

#include "settings.h"

namespace kelvra::helper::platform {

// The packet filter this platform's kill switch uses: nftables on Linux, pf on macOS.
Firewall nativeFirewall();

// Effective user id of the process at the other end of a connected Unix-domain socket.
std::optional<uid_t> peerUid(int socketFd);

// The user logged in at the console (the active session of seat0 on Linux), if any.
std::optional<uid_t> consoleUser();

// A descriptor that becomes readable when the child `pid` has exited, or -1 when the platform has
// none; the caller then learns of the exit once the child's pipes close.
int openProcessHandle(pid_t pid);

// SIGTERM as an event on the main thread. `install` must run before any other thread starts, so
// that every thread inherits the blocked signal; `wait` blocks until a SIGTERM arrives.
class TerminationSignal {
 public:
  bool install();
  void wait();

 private:
  int _fd = -1;
};

}  // namespace kelvra::helper::platform
