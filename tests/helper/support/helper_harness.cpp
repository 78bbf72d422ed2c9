/*
 * Supplies the pieces the helper tests share: throwaway folders, small file and polling helpers,
 * and a scripted pfctl whose whole state is files in one folder. It also captures the process's
 * log lines through setLogSink and builds configurations shaped like the application's. LineClient
 * buffers socket reads, so lines split across reads come back whole; request discards event lines
 * until one carrying "ok" arrives. HelperProcess merges the environment, forks and execs the real
 * helper with stderr sent to a file, then polls until the socket accepts or the child has exited.
 * Its destructor escalates from SIGTERM to SIGKILL so that no child is left behind.
 */
#include "helper_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace kelvra::helper::test {

// Both paths are compile-time macros baked into the harness build.
std::string fakesDir() {
  return KELVRA_FAKES_BIN_DIR;
}
std::string helperBinary() {
  return KELVRA_HELPER_BIN;
}
bool isRoot() {
  return ::geteuid() == 0;
}

TempDir::TempDir() {
  // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array.
  char pattern[] = "/tmp/kelvra-helper-test.XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (!made) throw std::runtime_error("mkdtemp failed");
  path = made;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Binary mode returns the bytes unchanged. The result is nullopt only when the file cannot be
// opened; an empty file gives "".
std::optional<std::string> readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// Signal 0 only checks that the pid exists and may be signalled; nothing is delivered.
bool processExists(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  // A zombie still answers signal 0; it is gone for our purposes.
  const auto stat = readText("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  const auto close = stat->rfind(')');
  // The state letter follows ") ". If the stat text cannot be parsed this way, the process is
  // treated as still existing.
  return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] != 'Z';
}

// Polls every 10 ms and checks once more after the deadline, so a condition that turns true at the
// last moment still counts. A zero timeout means a single check.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// --- FakePfctl --------------------------------------------------------------------------------

FakePfctl::FakePfctl(std::string dir) : _dir(std::move(dir)) {
  // The variable is set in the test process itself, so helpers forked later and code run
  // in-process both find the same folder.
  std::filesystem::create_directories(_dir);
  ::setenv("KELVRA_FAKE_PFCTL_DIR", _dir.c_str(), 1);
}

std::string FakePfctl::path() const {
  return fakesDir() + "/pfctl";
}

// Each part goes to its own file named after the key, with a .out, .code or .delay-ms suffix. Only
// the parts given are written, so parts staged earlier for the same key stay in place.
void FakePfctl::stage(const std::string& key, std::optional<std::string> out, std::optional<int> code,
                      std::optional<int> delayMs) {
  if (out) writeText(_dir + "/" + key + ".out", *out);
  if (code) writeText(_dir + "/" + key + ".code", std::to_string(*code));
  if (delayMs) writeText(_dir + "/" + key + ".delay-ms", std::to_string(*delayMs));
}

// Writes both marker files that the scripted pfctl keeps for an enabled firewall.
void FakePfctl::enableWithoutReference() {
  writeText(_dir + "/enabled", "");
  writeText(_dir + "/enabled-e", "");
}

bool FakePfctl::enabled() const {
  return ::access((_dir + "/enabled").c_str(), F_OK) == 0;
}

// The log keeps each call's arguments separated by tabs, and the tabs become spaces here; for
// example "-a\tcom.apple/kelvravpn\t-s\trules" becomes "-a com.apple/kelvravpn -s rules". A
// missing log gives an empty list.
std::vector<std::string> FakePfctl::calls() const {
  std::vector<std::string> out;
  std::stringstream text(readText(_dir + "/calls.log").value_or(""));
  std::string line;
  while (std::getline(text, line)) {
    std::replace(line.begin(), line.end(), '\t', ' ');
    out.push_back(line);
  }
  return out;
}

void FakePfctl::clearCalls() {
  ::unlink((_dir + "/calls.log").c_str());
}

std::string FakePfctl::anchorRules() const {
  return readText(_dir + "/anchor.rules").value_or("");
}

// --- LogCapture -------------------------------------------------------------------------------

namespace {
// The buffer is global because the sink is a plain function pointer with no object to carry state.
// Every LogCapture instance shares this one list.
std::mutex captureMutex;
std::vector<std::string> captured;
// Strips the helper prefix and one trailing line feed, so "[vpnkelvra-helper] started\n" is stored
// as "started".
void captureLine(std::string_view line) {
  std::string text(line);
  const std::string prefix = "[vpnkelvra-helper] ";
  if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::lock_guard lock(captureMutex);
  captured.push_back(text);
}
}  // namespace

// Clearing happens before the sink is installed, so lines captured by an earlier instance do not
// show up here.
LogCapture::LogCapture() {
  clear();
  setLogSink(&captureLine);
}

LogCapture::~LogCapture() {
  setLogSink(nullptr);
}

// Returns a copy taken under the lock, so callers can iterate over it while the sink keeps
// appending.
std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(captureMutex);
  return captured;
}

// Matches whole lines only, not substrings.
bool LogCapture::contains(const std::string& text) const {
  for (const auto& line : lines()) {
    if (line == text) return true;
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard lock(captureMutex);
  captured.clear();
}

// --- configurations ---------------------------------------------------------------------------

namespace {
Json proxyOutbound(const std::string& server, int port) {
  return Json{{"type", "vless"},
              {"tag", "proxy"},
              {"server", server},
              {"server_port", port},
              {"uuid", "5f1c9a52-3b3c-4a1e-9d0e-2f5a4b6c7d8e"},
              {"flow", "xtls-rprx-vision"},
              {"tls", {{"enabled", true}, {"server_name", "example.com"}}},
              {"domain_resolver", "local"}};
}

// The shape shared by both modes; only the inbound and the proxy server vary. The clash controller
// listens on loopback with a secret, and a test changes that address to check that the helper
// rejects it.
Json baseConfig(Json inbound, const std::string& server, int port) {
  Json config;
  config["log"] = {{"level", "warn"}, {"timestamp", true}};
  config["dns"] = {
      {"servers",
       Json::array({{{"type", "https"}, {"tag", "remote"}, {"server", "1.1.1.1"}, {"detour", "proxy"}},
                    {{"type", "local"}, {"tag", "local"}}})},
      {"final", "remote"},
      {"strategy", "ipv4_only"}};
  config["inbounds"] = Json::array({std::move(inbound)});
  config["outbounds"] = Json::array({proxyOutbound(server, port), {{"type", "direct"}, {"tag", "direct"}}});
  config["route"] = {{"auto_detect_interface", true},
                     {"default_domain_resolver", "local"},
                     {"final", "proxy"},
                     {"rules", Json::array({{{"action", "sniff"}},
                                            {{"protocol", "dns"}, {"action", "hijack-dns"}},
                                            {{"ip_is_private", true}, {"outbound", "direct"}}})}};
  config["experimental"] = {
      {"clash_api", {{"external_controller", "127.0.0.1:20806"}, {"secret", "c1a5h-secret"}}}};
  return config;
}
}  // namespace

Json tunnelConfig(const std::string& server, int port) {
  return baseConfig(
      {{"type", "tun"},
       {"tag", "tun-in"},
       {"address", {"172.19.0.1/30", "fdfe:dcba:9876::1/126"}},
       {"mtu", 1500},
       {"auto_route", true},
       {"strict_route", true},
       {"route_exclude_address",
        {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16", "fc00::/7", "fe80::/10"}}},
      server, port);
}

Json proxyConfig() {
  return baseConfig({{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", 20808}},
                    "203.0.113.7", 443);
}

// The config is taken by value, so the caller's Json is left unchanged. As an ordered_json,
// "_fake" is added as its last member, and the result is the serialised text a start request
// expects.
std::string withFake(Json config, const Json& fake) {
  config["_fake"] = fake;
  return config.dump();
}

Settings testSettings(const TempDir& dir, const FakePfctl& pfctl, uint32_t orphanSeconds) {
  Settings s = Settings::forFolders(fakesDir(), dir / "work");
  s.pfctlPath = pfctl.path();
  s.orphanSeconds = orphanSeconds;
  // The scutil path points at a file in the temporary folder that this harness never creates.
  s.scutilPath = dir / "no-scutil";
  s.resolvConfPath = dir / "resolv.conf";
  s.derive();
  return s;
}

// --- LineClient -------------------------------------------------------------------------------

LineClient LineClient::connectTo(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The value-initialised address plus copying at most sun_path - 1 bytes keeps a terminating
  // zero. Longer paths are cut off.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // A failed connect yields a client with fd -1, whose valid() is false; HelperProcess's
    // start-up loop relies on this.
    return LineClient(-1);
  }
  return LineClient(fd);
}

// The moved-from client is left with fd -1, so its destructor does not close the descriptor that
// now belongs here.
LineClient::LineClient(LineClient&& other) noexcept
    : _fd(std::exchange(other._fd, -1)), _buffer(std::move(other._buffer)), _eof(other._eof) {}

LineClient::~LineClient() {
  close();
}

// Can be called repeatedly; after the first call the descriptor is -1 and nothing is closed again.
void LineClient::close() {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
}

// Loops over partial sends. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
// SIGPIPE that would kill the test. On error it stops silently, and the failure shows up later as
// a missing reply.
void LineClient::sendRaw(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::send(_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

// A complete buffered line is returned before anything is read, even after end of stream. A
// trailing partial line with no feed is never returned. A poll that times out or is interrupted
// just loops back to the deadline check, and a read of 0 or an error marks end of stream.
std::optional<std::string> LineClient::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto feed = _buffer.find('\n');
    if (feed != std::string::npos) {
      std::string line = _buffer.substr(0, feed);
      _buffer.erase(0, feed + 1);
      return line;
    }
    if (_eof || _fd < 0) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is truncated to whole milliseconds; 0.7 ms left becomes 0 and ends the
    // wait instead of polling with no timeout.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t got = ::read(_fd, chunk, sizeof chunk);
    if (got <= 0) {
      _eof = true;
      continue;
    }
    _buffer.append(chunk, static_cast<size_t>(got));
  }
}

std::optional<Msg> LineClient::readJson(std::chrono::milliseconds timeout) {
  const auto line = readLine(timeout);
  if (!line) return std::nullopt;
  // Msg::parse throws on a line that is not JSON, which fails the test with the parse error.
  return Msg::parse(*line);
}

// Any events read before the reply are discarded. On time-out the result is an empty Msg, which
// compares unequal to every expected reply, so the test fails with a readable mismatch.
Msg LineClient::request(const Json& request, std::chrono::milliseconds timeout) {
  send(request);
  const auto reply = waitFor([](const Msg& j) { return j.contains("ok"); }, timeout);
  return reply ? *reply : Msg();
}

// One deadline covers all lines, and each readJson gets only the time that is left. Lines that do
// not match are consumed and lost.
std::optional<Msg> LineClient::waitFor(const std::function<bool(const Msg&)>& match,
                                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const auto line = readJson(left);
    if (!line) return std::nullopt;
    if (match(*line)) return line;
  }
}

// True only when no line arrived, end of stream was seen and no partial bytes are left over. A
// time-out on a socket that is still open gives false.
bool LineClient::closedWithin(std::chrono::milliseconds timeout) {
  const auto line = readLine(timeout);
  return !line && _eof && _buffer.empty();
}

// --- HelperProcess ----------------------------------------------------------------------------

HelperProcess::HelperProcess(const TempDir& dir, const FakePfctl& pfctl, Options options)
    : _options(std::move(options)) {
  // Empty options are filled from the temporary folder and the test doubles' folder.
  if (_options.socketPath.empty()) _options.socketPath = dir / "s.sock";
  if (_options.binDir.empty()) _options.binDir = fakesDir();
  if (_options.workDir.empty()) _options.workDir = dir / "work";
  // The object's address goes into the file name, so two helpers sharing one temporary folder keep
  // separate stderr logs.
  _stderrPath = dir / ("helper-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".err");

  // The inherited environment goes into a map first, so later settings replace earlier ones and
  // Options.env, applied last, wins. The map also sorts the entries by name.
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string item = *e;
    const auto eq = item.find('=');
    if (eq != std::string::npos) env[item.substr(0, eq)] = item.substr(eq + 1);
  }
  // In a namespace the helper uses the real firewall, so VPNKELVRA_PFCTL is removed;
  // KELVRA_FAKE_PFCTL_DIR may still be inherited from FakePfctl's setenv.
  if (_options.netns.empty()) {
    env["VPNKELVRA_PFCTL"] = pfctl.path();
    env["KELVRA_FAKE_PFCTL_DIR"] = pfctl.dir();
  } else {
    env.erase("VPNKELVRA_PFCTL");
  }
  for (const auto& [k, v] : _options.env) env[k] = v;
  // envp and argv point into these strings, so they must live until execve. They are all built
  // before fork, so the child only calls dup2, execve and _exit.
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = {helperBinary(), _options.socketPath, _options.binDir,
                                         _options.workDir};
  if (!_options.netns.empty()) {
    // "ip netns exec" replaces itself with the helper, so the pid below is still the helper's.
    argStrings.insert(argStrings.begin(), {"/usr/sbin/ip", "netns", "exec", _options.netns});
  }
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // O_CLOEXEC applies only to this descriptor. The copy dup2 makes on descriptor 2 does not carry
  // it, so only stderr stays open across execve.
  const int errFd = ::open(_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  _pid = ::fork();
  if (_pid == 0) {
    ::dup2(errFd, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(errFd);
  // Waits, up to eventually's 5 s default, until a connection succeeds or the child has already
  // exited. Each probe connection is closed straight away when its temporary LineClient is
  // destroyed.
  if (_options.waitUntilListening) {
    eventually(
        [&] { return LineClient::connectTo(_options.socketPath).valid() || waitExit(0ms).has_value(); });
  }
}

// Skipped when the exit status has already been collected or fork failed. Otherwise it sends
// SIGTERM and allows 8 s, then sends SIGKILL and waits 2 s more to reap the child.
HelperProcess::~HelperProcess() {
  if (_status || _pid <= 0) return;
  terminate();
  if (!waitExit(8s)) {
    ::kill(_pid, SIGKILL);
    waitExit(2s);
  }
}

std::string HelperProcess::stderrText() const {
  return readText(_stderrPath).value_or("");
}

bool HelperProcess::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  return eventually([&] { return stderrText().find(text) != std::string::npos; }, timeout);
}

// The status is cached, so later calls never waitpid on a pid that has already been reaped. A
// normal exit gives its code, and death by signal gives 128 plus the signal, so SIGTERM (15) gives
// 143. It polls every 5 ms, and a 0 ms timeout means one check.
std::optional<int> HelperProcess::waitExit(std::chrono::milliseconds timeout) {
  if (_status) return _status;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(_pid, &status, WNOHANG);
    if (got == _pid) {
      _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return _status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

void HelperProcess::terminate() const {
  if (_pid > 0) ::kill(_pid, SIGTERM);
}

}  // namespace kelvra::helper::test
