// Process-wide settings of vpnkelvra-helper and the two utilities every other part uses:
// `log` (one diagnostic line on standard error) and `run` (an outside tool, no shell).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra::helper {

inline constexpr const char* kHelperVersion = "3";
inline constexpr const char* kDefaultSocketPath = "/var/run/de.ruvivizuz.helper.sock";
inline constexpr const char* kDefaultBinDir = "/Library/PrivilegedHelperTools/de.ruvivizuz";
inline constexpr const char* kDefaultWorkDir = "/Library/Application Support/KelvraVPN";
inline constexpr const char* kDefaultCoreLogPath = "/var/log/de.ruvivizuz.core.log";
inline constexpr const char* kDefaultPfctlPath = "/sbin/pfctl";
inline constexpr const char* kDefaultNftPath = "/usr/sbin/nft";
inline constexpr uint32_t kDefaultOrphanSeconds = 90;

// Which packet filter carries the kill switch: pf through pfctl (macOS, and the scripted pfctl
// of the tests) or an nftables table through nft (Linux).
enum class Firewall { pf, nftables };

// Everything the helper takes from its command line and environment, plus the fixed paths of
// the outside tools it runs. Written once during start-up, read-only afterwards; Core and Guard
// keep their own copy so that tests can build them against temporary folders and test doubles.
struct Settings {
  std::string helperVersion = kHelperVersion;
  std::vector<std::string> args;  // program path first
  std::string socketPath = kDefaultSocketPath;
  std::string binDir = kDefaultBinDir;
  std::string workDir = kDefaultWorkDir;
  std::map<std::string, std::string> environment;
  std::string pfctlPath = kDefaultPfctlPath;
  // Settings built by hand (tests, tools) keep pf, so that they never reach a real firewall
  // unless they ask for one; the daemon's command line picks the platform's own.
  Firewall firewall = Firewall::pf;
  std::string nftPath = kDefaultNftPath;  // "VPNKELVRA_NFT" when set (even if empty)
  std::string nftTable = "kelvravpn";     // the kill switch's table, family inet
  uint32_t orphanSeconds = kDefaultOrphanSeconds;
  std::string anchorName = "com.apple/kelvravpn";
  std::vector<std::string> anchorFlush;  // "-a", anchorName, "-F", "rules"
  std::string pidPath;                   // workDir + "/core.pid"
  std::string logPath = kDefaultCoreLogPath;
  // The core log's greatest size: the client chooses the core's log level, and the file is root's.
  size_t coreLogLimit = 16 * 1024 * 1024;

  // Outside tools and files; fixed on a real system, pointed at doubles by tests.
  std::string psPath = "/bin/ps";
  std::string scutilPath = "/usr/sbin/scutil";  // empty where there is none (Linux)
  std::string resolvConfPath = "/etc/resolv.conf";
  // systemd-resolved's list of upstream servers: with the stub resolver in resolv.conf these are
  // the servers that actually receive the queries. Empty: not read.
  std::string resolvedConfPath;

  // True when the first argument asks for the version line instead of a daemon.
  bool versionRequested = false;

  // Builds the settings from `args` (program path first) and the environment. Unparsable
  // environment values fall back to their defaults silently.
  static Settings fromCommandLine(std::vector<std::string> args,
                                  std::map<std::string, std::string> environment);

  // Settings for a helper whose work and binary folders are given directly (tests, tools):
  // derived fields (pidPath, anchorFlush, logPath inside workDir) are filled in.
  static Settings forFolders(std::string binDir, std::string workDir);

  // Recomputes pidPath and anchorFlush after workDir or anchorName changed.
  void derive();

  std::string configPath() const { return workDir + "/config.json"; }
  std::string anchorFilePath() const { return workDir + "/killswitch.pf.conf"; }
  std::string nftFilePath() const { return workDir + "/killswitch.nft"; }
  // The tool that loads the kill switch's rules, for the start-up line.
  const std::string& firewallToolPath() const { return firewall == Firewall::nftables ? nftPath : pfctlPath; }
  std::string corePath() const { return binDir + "/sing-box"; }
};

// Parses "VPNKELVRA_KS_ORPHAN_SECONDS": an unsigned decimal number with an optional leading
// "+", fitting 32 bits; anything else (also absence) gives the default.
uint32_t parseOrphanSeconds(const std::optional<std::string>& value);

// The current process environment as a map.
std::map<std::string, std::string> captureEnvironment();

// Writes "[vpnkelvra-helper] {message}\n" to standard error in one write. Safe from any thread.
void log(std::string_view message);

// Test hook: while set, `log` lines go to this function instead of standard error.
using LogSink = void (*)(std::string_view line);
void setLogSink(LogSink sink);

// Runs the executable at `path` with `arguments` (no shell, the environment inherited), one
// pipe for standard output and standard error together, read to its end; then waits for the
// exit. Returns the exit status (a signal's number for a killed process) and the output as
// UTF-8 (empty when the bytes are not valid UTF-8). When the executable cannot be started the
// code is -1 and the output is the system's description of the start error. No time-out.
std::pair<int, std::string> run(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace kelvra::helper
