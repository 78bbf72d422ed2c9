/*
 * Low-level POSIX helpers for the rest of the helper: error texts, UTF-8 checking, trimming,
 * whole-file reads, atomic writes, private folders, a log file opened with checks on what the name
 * points to, child processes started with a clean signal state, strict integer parsing and a UTC
 * timestamp. Errors surface either as empty optionals, -1 descriptors or `std::runtime_error`
 * carrying `errnoText`.
 */
#include "util.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace kelvra::helper {

std::string errnoText(int error) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return strerror_r(error, buffer, sizeof buffer);
#else
  // The XSI variant returns non-zero on failure and leaves the buffer unspecified, so a numbered
  // text is used instead.
  if (strerror_r(error, buffer, sizeof buffer) != 0) return "error " + std::to_string(error);
  return buffer;
#endif
}

// Accepts well-formed UTF-8 only: lead bytes C0, C1 and F5 to FF are refused, as are overlong
// forms, code points above U+10FFFF and surrogates. For example, E2 82 AC gives cp 0x2, then 0x82,
// then 0x20AC, which is at least 0x800, so it passes.
bool isValidUtf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so that index must be below n.
    if (i + extra >= n) return false;  // truncated sequence
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// Text made only of whitespace gives an empty string.
std::string trim(std::string_view text) {
  const char* ws = " \t\r\n\v\f";
  const auto begin = text.find_first_not_of(ws);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(ws);
  return std::string(text.substr(begin, end - begin + 1));
}

// A missing file or a read error gives nullopt, while an empty file gives an empty string.
std::optional<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return out;
}

void writeFileAtomically(const std::string& path, std::string_view content, mode_t mode) {
  // The temporary file sits beside the target, so the rename stays on one filesystem and replaces
  // the target in one step.
  std::string temp = path + ".tmp-XXXXXX";
  // mkstemp creates the file with mode 0600, which is never wider than what we want.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(errnoText(errno));
  // Throws, so the write loop never resumes after a failed write.
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw std::runtime_error(errnoText(error));
  };
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<size_t>(put);
  }
  if (::fchmod(fd, mode) != 0) fail(errno);
  // After a failed close the descriptor is gone, so only the temporary file is removed.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw std::runtime_error(errnoText(error));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw std::runtime_error(errnoText(error));
  }
  ::chmod(path.c_str(), mode);
}

void createDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw std::runtime_error(ec.message());
}

void createPrivateDirectory(const std::string& path) {
  createDirectories(path);
  // O_NOFOLLOW makes a symbolic link at the final name fail here instead of changing the mode of
  // its target.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(errnoText(errno));
  const int result = ::fchmod(fd, 0700);
  // Saved before `close`, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (result != 0) throw std::runtime_error(errnoText(error));
}

// For example, "core.log" has no parent, so the folder is ".". A name of "." or ".." is refused.
int openLogFile(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  const std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") return -1;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  // Not truncated on opening: a name that turns out to be something else is left as it was.
  const int fd =
      ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  ::close(dir);
  if (fd < 0) return -1;
  struct stat st {};
  // Truncation and the mode change happen only after the descriptor proves to be a regular file
  // with a single link. A FIFO, which O_NONBLOCK kept from blocking the open, fails this check, as
  // does a file hard-linked elsewhere.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || ::ftruncate(fd, 0) != 0 ||
      ::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Writes to the log then block normally.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Standard input is /dev/null, and the child gets the same descriptor for output and error when
// the caller passes one. The caller must reap the returned pid.
pid_t spawnProcess(const std::string& path, const std::vector<std::string>& arguments, int stdoutFd,
                   int stderrFd) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);

  // The helper blocks SIGTERM (it is read from a signal descriptor) and ignores SIGPIPE; a child
  // would inherit both and then could not be stopped with SIGTERM.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty;
  sigemptyset(&empty);
  // The child starts with no blocked signals and default handling for the listed ones, whatever
  // the helper itself set.
  posix_spawnattr_setsigmask(&attr, &empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // `posix_spawn` returns its error code instead of setting errno.
  if (error != 0) throw std::runtime_error(errnoText(error));
  return pid;
}

// `std::from_chars` takes no leading "+" or whitespace. For example "-5" gives -5, while "+5",
// "12a" and "2147483648" give nullopt.
std::optional<int32_t> parseInt32(std::string_view text) {
  int32_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin == end) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string utcTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buffer[64];
  // `gmtime_r` yields UTC, so the fixed "+0000" suffix is always correct.
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return buffer;
}

}  // namespace kelvra::helper
