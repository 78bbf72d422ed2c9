#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "util.h"

namespace kelvra::helper {

ChildProcess::ChildProcess(std::string path, std::vector<std::string> arguments)
    : _path(std::move(path)), _arguments(std::move(arguments)) {}

std::shared_ptr<ChildProcess> ChildProcess::prepare(std::string path, std::vector<std::string> arguments) {
  return std::shared_ptr<ChildProcess>(new ChildProcess(std::move(path), std::move(arguments)));
}

void ChildProcess::start(OutputHandler onOutput, ExitHandler onExit) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(errnoText(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error(errnoText(error));
  }
  pid_t pid;
  try {
    pid = spawnProcess(_path, _arguments, out[1], err[1]);
  } catch (...) {
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    throw;
  }
  ::close(out[1]);
  ::close(err[1]);
  {
    std::lock_guard lock(_mutex);
    _pid = pid;
    _started = true;
  }
  _onOutput = std::move(onOutput);
  _onExit = std::move(onExit);
  const int processFd = platform::openProcessHandle(pid);
  std::thread([self = shared_from_this(), outFd = out[0], errFd = err[0], processFd] {
    self->watch(outFd, errFd, processFd);
  }).detach();
}

bool ChildProcess::isRunning() {
  std::lock_guard lock(_mutex);
  return _started && !_exited;
}

void ChildProcess::signal(int sig) {
  std::lock_guard lock(_mutex);
  if (_started && !_exited) ::kill(_pid, sig);
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(_mutex);
  return _exitedChanged.wait_for(lock, timeout, [&] { return !_started || _exited; });
}

int ChildProcess::reap(bool block) {
  if (block) {
    // Wait without reaping, so that `signal` can never hit a recycled process id.
    siginfo_t info{};
    while (::waitid(P_PID, _pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }
  std::lock_guard lock(_mutex);
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(_pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  _exited = true;
  _exitedChanged.notify_all();
  if (got < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // As shells report it: a core killed by a signal is a core exit with its own code, which can
  // never be mistaken for a status the core chose (those stay below 128).
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ChildProcess::watch(int outFd, int errFd, int processFd) {
  char buffer[65536];
  pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {processFd, POLLIN, 0}};
  auto readOnce = [&](pollfd& p) {
    const ssize_t got = ::read(p.fd, buffer, sizeof buffer);
    if (got > 0) {
      _onOutput(std::string_view(buffer, static_cast<size_t>(got)));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      ::close(p.fd);
      p.fd = -1;  // poll skips negative descriptors
    }
  };

  int status = -1;
  for (;;) {
    if (fds[2].fd < 0 && fds[0].fd < 0 && fds[1].fd < 0) {
      // No process descriptor on this platform: both pipes have closed, so the exit is near.
      status = reap(true);
      break;
    }
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      status = reap(true);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) readOnce(fds[i]);
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      status = reap(false);
      break;
    }
  }

  // Hand over what the process wrote before it ended, without waiting for descendants that may
  // still hold the pipes open.
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0) continue;
    ::fcntl(fds[i].fd, F_SETFL, ::fcntl(fds[i].fd, F_GETFL) | O_NONBLOCK);
    while (fds[i].fd >= 0) {
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        _onOutput(std::string_view(buffer, static_cast<size_t>(got)));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      ::close(fds[i].fd);
      fds[i].fd = -1;
    }
  }
  if (fds[2].fd >= 0) ::close(fds[2].fd);
  _onExit(status);
  // Drop the handlers now: they hold references that must not outlive the process's story.
  _onOutput = nullptr;
  _onExit = nullptr;
}

}  // namespace kelvra::helper
