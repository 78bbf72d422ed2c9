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

namespace {

// Where the complete part of `pending` ends: after its last line feed; for a line that has grown
// past the longest allowed, at its end, but before a letter whose bytes have not all come.
size_t completePart(const std::string& pending, bool ended) {
  if (ended) return pending.size();
  const size_t feed = pending.rfind('\n');
  if (feed != std::string::npos) return feed + 1;
  if (pending.size() < ChildProcess::kLongestLine) return 0;
  size_t lead = pending.size();
  while (lead > 0 && pending.size() - lead < 3 &&
         (static_cast<unsigned char>(pending[lead - 1]) & 0xC0) == 0x80)
    --lead;
  if (lead == 0) return pending.size();
  const auto c = static_cast<unsigned char>(pending[lead - 1]);
  const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return pending.size() - (lead - 1) < length ? lead - 1 : pending.size();
}

}  // namespace

void ChildProcess::watch(int outFd, int errFd, int processFd) {
  char buffer[65536];
  pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {processFd, POLLIN, 0}};
  // Per pipe, what has come of a line that is not finished yet.
  std::string pending[2];
  auto handOver = [&](int i, bool ended) {
    const size_t complete = completePart(pending[i], ended);
    if (complete == 0) return;
    _onOutput(std::string_view(pending[i]).substr(0, complete));
    pending[i].erase(0, complete);
  };
  auto readOnce = [&](int i) {
    pollfd& p = fds[i];
    const ssize_t got = ::read(p.fd, buffer, sizeof buffer);
    if (got > 0) {
      pending[i].append(buffer, static_cast<size_t>(got));
      handOver(i, false);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      ::close(p.fd);
      p.fd = -1;  // poll skips negative descriptors
      handOver(i, true);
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
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) readOnce(i);
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      status = reap(false);
      break;
    }
  }

  // Hand over what the process wrote before it ended, without waiting for descendants that may
  // still hold the pipes open.
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd >= 0) {
      ::fcntl(fds[i].fd, F_SETFL, ::fcntl(fds[i].fd, F_GETFL) | O_NONBLOCK);
      while (fds[i].fd >= 0) {
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          pending[i].append(buffer, static_cast<size_t>(got));
          handOver(i, false);
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    handOver(i, true);
  }
  if (fds[2].fd >= 0) ::close(fds[2].fd);
  _onExit(status);
  // Drop the handlers now: they hold references that must not outlive the process's story.
  _onOutput = nullptr;
  _onExit = nullptr;
}

}  // namespace kelvra::helper
