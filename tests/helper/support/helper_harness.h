// Shared pieces of the helper tests: temporary folders, the scripted pfctl's state, sing-box
// configurations like the application's, a line client for the socket and the real helper binary
// run as a child process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings.h"

namespace kelvra::helper::test {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;  // configurations, in the application's member order
using Msg = nlohmann::json;           // replies and events, compared without regard to order

std::string fakesDir();      // holds the stand-in "sing-box" and the scripted "pfctl"
std::string helperBinary();  // the built vpnkelvra-helper
bool isRoot();

// A fresh folder under /tmp, removed with everything in it at the end of the test.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

std::optional<std::string> readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
bool processExists(pid_t pid);
// Polls `condition` until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s);

// The scripted pfctl's state folder; exported to children through KELVRA_FAKE_PFCTL_DIR.
class FakePfctl {
 public:
  explicit FakePfctl(std::string dir);
  std::string path() const;  // the executable
  const std::string& dir() const { return _dir; }
  // Stages an answer for a command key (see fake_pfctl.cpp): output, exit status, delay.
  void stage(const std::string& key, std::optional<std::string> out, std::optional<int> code = {},
             std::optional<int> delayMs = {});
  void enableWithoutReference();  // as after "pfctl -e"
  bool enabled() const;
  std::vector<std::string> calls() const;  // each call's arguments joined by single spaces
  void clearCalls();
  std::string anchorRules() const;

 private:
  std::string _dir;
};

// Collects `log` lines of the test process itself while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;  // without prefix and line feed
  bool contains(const std::string& text) const;
  void clear();
};

// A tunnel-mode configuration as the application builds it (with the clash secret).
Json tunnelConfig(const std::string& server = "127.0.0.1", int port = 443);
// A system-proxy configuration as the application builds it.
Json proxyConfig();
// Adds the stand-in core's script ("_fake") to a configuration.
std::string withFake(Json config, const Json& fake);

// Settings for an in-process Core/Guard against temporary folders and the test doubles.
Settings testSettings(const TempDir& dir, const FakePfctl& pfctl, uint32_t orphanSeconds = 90);

// One end of a socket, read line by line with time-outs.
class LineClient {
 public:
  explicit LineClient(int fd) : _fd(fd) {}
  static LineClient connectTo(const std::string& socketPath);
  LineClient(LineClient&& other) noexcept;
  ~LineClient();
  int fd() const { return _fd; }
  bool valid() const { return _fd >= 0; }
  void sendRaw(const std::string& bytes);
  void send(const Json& request) { sendRaw(request.dump() + "\n"); }
  // The next line without its feed; nothing on time-out or end of stream.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = 5s);
  std::optional<Msg> readJson(std::chrono::milliseconds timeout = 5s);
  // Sends and reads the reply, skipping events (lines without "ok").
  Msg request(const Json& request, std::chrono::milliseconds timeout = 10s);
  // True when the peer closed the connection (with no further data) within the time-out.
  bool closedWithin(std::chrono::milliseconds timeout);
  // Reads lines until one satisfies `match`; returns it, or nothing on time-out.
  std::optional<Msg> waitFor(const std::function<bool(const Msg&)>& match,
                             std::chrono::milliseconds timeout = 5s);
  void close();

 private:
  int _fd = -1;
  std::string _buffer;
  bool _eof = false;
};

// The real helper binary as a child process, with the test doubles wired in.
class HelperProcess {
 public:
  struct Options {
    std::string socketPath;                  // default: the temp folder's "s.sock"
    std::string binDir;                      // default: the test doubles' folder
    std::string workDir;                     // default: the temp folder's "work"
    std::map<std::string, std::string> env;  // extra environment
    bool waitUntilListening = true;
    // When set, the helper runs inside this network namespace ("ip netns exec", which shows the
    // namespace's /etc/netns files as /etc) on the platform's own firewall: no scripted pfctl.
    std::string netns;
  };
  HelperProcess(const TempDir& dir, const FakePfctl& pfctl, Options options);
  ~HelperProcess();
  const std::string& socketPath() const { return _options.socketPath; }
  const std::string& workDir() const { return _options.workDir; }
  pid_t pid() const { return _pid; }
  LineClient connect() const { return LineClient::connectTo(_options.socketPath); }
  std::string stderrText() const;
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 5s) const;
  // Waits for the process to end; its exit status, or nothing on time-out.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = 10s);
  void terminate() const;  // SIGTERM

 private:
  Options _options;
  std::string _stderrPath;
  pid_t _pid = -1;
  std::optional<int> _status;
};

}  // namespace kelvra::helper::test
