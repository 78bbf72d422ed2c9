// macOS: peer credentials through getpeereid, the console user from the system configuration
// store, SIGTERM through a self-pipe. No process descriptors: exits are seen when pipes close.
#include <SystemConfiguration/SystemConfiguration.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"

namespace kelvra::helper::platform {

Firewall nativeFirewall() {
  return Firewall::pf;
}

std::optional<uid_t> peerUid(int socketFd) {
  uid_t uid;
  gid_t gid;
  if (::getpeereid(socketFd, &uid, &gid) != 0) return std::nullopt;
  return uid;
}

std::optional<uid_t> consoleUser() {
  uid_t uid = 0;
  CFStringRef name = ::SCDynamicStoreCopyConsoleUser(nullptr, &uid, nullptr);
  if (!name) return std::nullopt;
  ::CFRelease(name);
  return uid;
}

int openProcessHandle(pid_t) {
  return -1;
}

namespace {
int selfPipe[2] = {-1, -1};
void onTerm(int) {
  const char byte = 1;
  (void)!::write(selfPipe[1], &byte, 1);
}
}  // namespace

bool TerminationSignal::install() {
  if (::pipe(selfPipe) != 0) return false;
  ::fcntl(selfPipe[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(selfPipe[1], F_SETFD, FD_CLOEXEC);
  struct sigaction action {};
  action.sa_handler = onTerm;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGTERM, &action, nullptr) != 0) return false;
  _fd = selfPipe[0];
  return true;
}

void TerminationSignal::wait() {
  char byte;
  for (;;) {
    const ssize_t got = ::read(_fd, &byte, 1);
    if (got == 1) return;
    if (got < 0 && errno != EINTR) return;
  }
}

}  // namespace kelvra::helper::platform
