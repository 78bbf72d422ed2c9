/*
 * Builds the helper's settings from the command line and environment and holds the shared
 * utilities for logging and running outside tools. `fromCommandLine` fills the positional paths,
 * picks the firewall backend from the platform and the environment, then calls `derive` so that
 * dependent paths follow the final folders. `log` writes either to the test sink or to standard
 * error. `run` starts a tool through `spawnProcess` and collects its combined output through one
 * pipe.
 */
#include "settings.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <stdexcept>

#include "platform/platform.h"
#include "util.h"

extern char** environ;

namespace kelvra::helper {

// Only digits may follow the optional "+", so "-5", " 7" or "+" give the default. For example
// "+30" gives 30, while "4294967296" fails with out-of-range and gives the default 90.
uint32_t parseOrphanSeconds(const std::optional<std::string>& value) {
  if (!value || value->empty()) return kDefaultOrphanSeconds;
  std::string_view text = *value;
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultOrphanSeconds;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultOrphanSeconds;
  }
  uint32_t parsed = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || ptr != text.data() + text.size()) return kDefaultOrphanSeconds;
  return parsed;
}

// The split is at the first "=", so a value may itself contain "=". Entries without one are
// skipped. Because `emplace` does not overwrite, the first of two entries with the same name wins.
std::map<std::string, std::string> captureEnvironment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view item = *entry;
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
  }
  return env;
}

// Must run after any change to workDir or anchorName. Both construction paths call it last.
void Settings::derive() {
  pidPath = workDir + "/core.pid";
  anchorFlush = {"-a", anchorName, "-F", "rules"};
}

// Positional order is socket path, binary folder, work folder, and absent ones keep their
// defaults. The core log moves into the work folder only when that folder is given.
Settings Settings::fromCommandLine(std::vector<std::string> args,
                                   std::map<std::string, std::string> environment) {
  Settings s;
  s.args = std::move(args);
  s.versionRequested = s.args.size() >= 2 && s.args[1] == "--version";
  if (s.args.size() >= 2) s.socketPath = s.args[1];
  if (s.args.size() >= 3) s.binDir = s.args[2];
  if (s.args.size() >= 4) {
    s.workDir = s.args[3];
    s.logPath = s.args[3] + "/core.log";
  }
  s.environment = std::move(environment);
  const auto pfctl = s.environment.find("VPNKELVRA_PFCTL");
  if (pfctl != s.environment.end()) s.pfctlPath = pfctl->second;
  // Where nftables is the platform's filter it carries the guard, unless a pfctl was named
  // explicitly (the scripted pfctl of the tests stands in for pf on every platform).
  s.firewall = platform::nativeFirewall() == Firewall::nftables && pfctl == s.environment.end()
                   ? Firewall::nftables
                   : Firewall::pf;
  // Taken even when empty, and read on pf too, though only nftables uses it.
  if (auto it = s.environment.find("VPNKELVRA_NFT"); it != s.environment.end()) s.nftPath = it->second;
  // The nftables case has no scutil, and it reads resolved's upstream list.
  if (s.firewall == Firewall::nftables) {
    s.scutilPath.clear();
    s.resolvedConfPath = "/run/systemd/resolve/resolv.conf";
  }
  std::optional<std::string> orphan;
  if (auto it = s.environment.find("VPNKELVRA_KS_ORPHAN_SECONDS"); it != s.environment.end())
    orphan = it->second;
  s.orphanSeconds = parseOrphanSeconds(orphan);
  s.derive();
  return s;
}

// The firewall stays pf here, because `fromCommandLine` alone consults the platform.
Settings Settings::forFolders(std::string binDir, std::string workDir) {
  Settings s;
  s.binDir = std::move(binDir);
  s.workDir = std::move(workDir);
  s.logPath = s.workDir + "/core.log";
  s.derive();
  return s;
}

namespace {
// An atomic function pointer, so `setLogSink` and `log` may race between threads without a lock.
std::atomic<LogSink> logSink{nullptr};
}

void setLogSink(LogSink sink) {
  logSink.store(sink);
}

void log(std::string_view message) {
  std::string line = "[vpnkelvra-helper] ";
  line.append(message);
  line.push_back('\n');
  if (LogSink sink = logSink.load()) {
    sink(line);
    return;
  }
  // One write, so that lines of different threads never interleave.
  ssize_t put;
  // Only an interrupted write is retried; a short write is not continued.
  do {
    put = ::write(2, line.data(), line.size());
  } while (put < 0 && errno == EINTR);
}

// The pipe is close-on-exec, so only the child's dup2'd standard output and error keep its write
// end across exec.
std::pair<int, std::string> run(const std::string& path, const std::vector<std::string>& arguments) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, errnoText(errno)};
  pid_t pid;
  try {
    pid = spawnProcess(path, arguments, fds[1], fds[1]);
  } catch (const std::exception& e) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {-1, e.what()};
  }
  ::close(fds[1]);
  std::string output;
  char buffer[65536];
  // The pipe is drained before `waitpid`: a child whose output fills the pipe would otherwise
  // block for ever while the helper waits for it.
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (got == 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {-1, errnoText(errno)};
  }
  // A normal exit gives its status and a killed child gives its signal number. Any other status
  // gives -1.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  if (!isValidUtf8(output)) output.clear();
  return {code, output};
}

}  // namespace kelvra::helper
