#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform.h"

namespace kelvra::helper::platform {

Firewall nativeFirewall() {
  return Firewall::nftables;
}

std::optional<uid_t> peerUid(int socketFd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials)
    return std::nullopt;
  return credentials.uid;
}

std::optional<uid_t> consoleUser() {
  // The console user is whoever owns the active session of the first seat; a machine without a
  // graphical seat (a server, a container) has none, and then only root is admitted.
  char* session = nullptr;
  uid_t uid = 0;
  const int result = ::sd_seat_get_active("seat0", &session, &uid);
  std::free(session);
  if (result < 0) return std::nullopt;
  return uid;
}

int openProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)pid;
  return -1;
#endif
}

bool TerminationSignal::install() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  // Blocked in this thread before any other exists, so every later thread inherits the mask and
  // only the signal descriptor ever sees SIGTERM.
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  _fd = ::signalfd(-1, &set, SFD_CLOEXEC);
  return _fd >= 0;
}

void TerminationSignal::wait() {
  for (;;) {
    signalfd_siginfo info{};
    const ssize_t got = ::read(_fd, &info, sizeof info);
    if (got == static_cast<ssize_t>(sizeof info) && info.ssi_signo == SIGTERM) return;
    if (got < 0 && errno != EINTR) return;
  }
}

}  // namespace kelvra::helper::platform
