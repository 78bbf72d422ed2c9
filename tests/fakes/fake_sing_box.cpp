// Stand-in for the sing-box proxy core, for tests and demos. Never installed.
//
//   sing-box run -c CONFIG -D DIR [--disable-color]
//   sing-box version
//
// It reads CONFIG as JSON (a broken file ends it with status 1, as the real core does), changes
// into DIR, prints scripted lines and a "started" line, runs until SIGTERM/SIGINT (exit 0) or until
// a scripted exit. What it does is scripted per start, by the member "_fake" of the configuration
// or by a script filed for the configuration (fake_core_script.h: the helper passes no member it
// does not know), or by environment variables (per helper run); the per-start script wins:
//
//   "_fake" member      environment                          meaning
//   lines [text]        KELVRA_FAKE_CORE_LINES (a|b|c)       stdout lines at start, one write
//   stderrLines [text]  KELVRA_FAKE_CORE_STDERR_LINES        stderr lines at start, one write
//   chunk text          -                                    raw stdout text in one write
//   chunkHex text       -                                    raw stdout bytes (hex) in one write
//   exitAfterMs n       KELVRA_FAKE_CORE_EXIT_AFTER_MS       end by itself after n ms …
//   exitCode n          KELVRA_FAKE_CORE_EXIT_CODE           … with this status (default 0)
//   ignoreSigterm bool  KELVRA_FAKE_CORE_IGNORE_SIGTERM=1    SIGTERM does nothing (needs SIGKILL)
//   record path         KELVRA_FAKE_CORE_RECORD              append "pid arg1 arg2 …" to this file
//   quiet bool          KELVRA_FAKE_CORE_QUIET=1             no "started"/"stopped" lines
//   laterLines [text]   -                                    stdout lines written laterMs after start
//   laterMs n           -                                    (default 300), when a client listens
//   laterChunkHex text  -                                    raw stdout bytes (hex) written after them
//   uploadTotal n       -                                    added to the API's upload counter
//   downloadTotal n     -                                    added to the API's download counter
//
// Services, from the configuration itself:
//   - a "mixed" (or "http") inbound with "listen"/"listen_port": a local HTTP proxy that
//     forwards CONNECT tunnels and plain requests directly to their destination;
//   - "experimental.clash_api.external_controller": the control API with GET /version and
//     GET /connections ({"uploadTotal", "downloadTotal", "connections": []}, the proxy's byte
//     counters); with a "secret" every request must carry "Authorization: Bearer <secret>"
//     (401 otherwise).
// A listener that cannot be opened (its port is taken, often by another test's core on the
// product's fixed ports) is skipped without a word; with "strictListen": true in "_fake" it
// ends the core with status 1 and a FATAL line instead, as the real core does.
//   startDelayMs n      KELVRA_FAKE_CORE_START_DELAY_MS      wait before any output (default 50)
//
// Like the real core, which needs a moment to set up before it prints anything, the stand-in
// waits a little before its first line: a client subscribes only after the helper's reply to
// "start", and output written before that reaches nobody.
//
// The class below keeps start-up output, services and the wait for the end apart, so that
// services (a local proxy on the configuration's inbound, a control API) can be added in
// startServices() without touching the rest.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_core_script.h"
#include "mini_http.h"

#include <atomic>
#include <thread>

namespace {

using nlohmann::json;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> splitBar(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream stream(text);
  std::string piece;
  while (std::getline(stream, piece, '|')) out.push_back(piece);
  return out;
}

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string stamp(const char* level) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "+0000 %Y-%m-%d %H:%M:%S ", &tm);
  return std::string(buffer) + level + " ";
}

struct FakeOptions {
  std::vector<std::string> lines;
  std::vector<std::string> stderrLines;
  std::string chunk;
  std::optional<int> exitAfterMs;
  int exitCode = 0;
  bool ignoreSigterm = false;
  std::string record;
  bool quiet = false;
  std::vector<std::string> laterLines;
  std::string laterChunk;
  int laterMs = 300;
  int64_t uploadTotal = 0;
  int64_t downloadTotal = 0;
  bool strictListen = false;
  int startDelayMs = 50;

  static FakeOptions load(const json& config) {
    FakeOptions o;
    if (auto v = env("KELVRA_FAKE_CORE_LINES")) o.lines = splitBar(*v);
    if (auto v = env("KELVRA_FAKE_CORE_STDERR_LINES")) o.stderrLines = splitBar(*v);
    if (auto v = env("KELVRA_FAKE_CORE_EXIT_AFTER_MS")) o.exitAfterMs = std::atoi(v->c_str());
    if (auto v = env("KELVRA_FAKE_CORE_EXIT_CODE")) o.exitCode = std::atoi(v->c_str());
    if (auto v = env("KELVRA_FAKE_CORE_IGNORE_SIGTERM")) o.ignoreSigterm = *v == "1";
    if (auto v = env("KELVRA_FAKE_CORE_RECORD")) o.record = *v;
    if (auto v = env("KELVRA_FAKE_CORE_QUIET")) o.quiet = *v == "1";
    if (auto v = env("KELVRA_FAKE_CORE_START_DELAY_MS")) o.startDelayMs = std::atoi(v->c_str());
    json f;
    if (const auto it = config.find("_fake"); it != config.end() && it->is_object()) {
      f = *it;
    } else if (auto filed = kelvra::fakes::findScript(config); filed && filed->is_object()) {
      f = std::move(*filed);
    } else {
      return o;
    }
    if (f.contains("lines")) o.lines = f["lines"].get<std::vector<std::string>>();
    if (f.contains("stderrLines")) o.stderrLines = f["stderrLines"].get<std::vector<std::string>>();
    if (f.contains("chunk")) o.chunk = f["chunk"].get<std::string>();
    if (f.contains("chunkHex")) o.chunk = fromHex(f["chunkHex"].get<std::string>());
    if (f.contains("exitAfterMs")) o.exitAfterMs = f["exitAfterMs"].get<int>();
    if (f.contains("exitCode")) o.exitCode = f["exitCode"].get<int>();
    if (f.contains("ignoreSigterm")) o.ignoreSigterm = f["ignoreSigterm"].get<bool>();
    if (f.contains("record")) o.record = f["record"].get<std::string>();
    if (f.contains("quiet")) o.quiet = f["quiet"].get<bool>();
    if (f.contains("laterLines")) o.laterLines = f["laterLines"].get<std::vector<std::string>>();
    if (f.contains("laterMs")) o.laterMs = f["laterMs"].get<int>();
    if (f.contains("laterChunkHex")) o.laterChunk = fromHex(f["laterChunkHex"].get<std::string>());
    if (f.contains("strictListen")) o.strictListen = f["strictListen"].get<bool>();
    if (f.contains("uploadTotal")) o.uploadTotal = f["uploadTotal"].get<int64_t>();
    if (f.contains("downloadTotal")) o.downloadTotal = f["downloadTotal"].get<int64_t>();
    if (f.contains("startDelayMs")) o.startDelayMs = f["startDelayMs"].get<int>();
    return o;
  }
};

class FakeCore {
 public:
  FakeCore(json config, FakeOptions options, std::vector<std::string> args)
      : _config(std::move(config)), _options(std::move(options)), _args(std::move(args)) {}

  int run() {
    record();
    if (_options.ignoreSigterm) ::signal(SIGTERM, SIG_IGN);
    // A stop request during the start-up pause ends the stand-in at once, as it would a real core.
    if (_options.startDelayMs > 0 && waitSignal(_options.startDelayMs) > 0) return stopped();
    if (!startServices()) return 1;
    emitStartupOutput();
    if (!_options.laterLines.empty() || !_options.laterChunk.empty()) {
      std::thread([lines = _options.laterLines, chunk = _options.laterChunk, ms = _options.laterMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        writeAll(1, out + chunk);
      }).detach();
    }
    return waitForEnd();
  }

 private:
  void record() {
    if (_options.record.empty()) return;
    std::string line = std::to_string(::getpid());
    for (const auto& a : _args) line += " " + a;
    line += "\n";
    const int fd = ::open(_options.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    writeAll(fd, line);
    ::close(fd);
  }

  void emitStartupOutput() {
    std::string out;
    for (const auto& l : _options.lines) out += l + "\n";
    if (!out.empty()) writeAll(1, out);
    if (!_options.chunk.empty()) writeAll(1, _options.chunk);
    std::string err;
    for (const auto& l : _options.stderrLines) err += l + "\n";
    if (!err.empty()) writeAll(2, err);
    if (!_options.quiet) writeAll(2, stamp("INFO") + "sing-box started (stand-in)\n");
  }

  // Local services of the configuration: the proxy inbound and the control API. They are up
  // before the "started" line, as with the real core.
  bool startServices() {
    _up = _options.uploadTotal;
    _down = _options.downloadTotal;
    if (_config.contains("inbounds") && _config["inbounds"].is_array()) {
      for (const json& inbound : _config["inbounds"]) {
        const std::string type = inbound.value("type", "");
        if ((type != "mixed" && type != "http") || !inbound.contains("listen_port")) continue;
        if (!serve(inbound.value("listen", "127.0.0.1"), inbound["listen_port"].get<int>(),
                   [this](int fd) { proxyConnection(fd); }))
          return false;
      }
    }
    const json api = _config.value("experimental", json::object()).value("clash_api", json::object());
    const std::string controller = api.value("external_controller", "");
    if (!controller.empty()) {
      const size_t colon = controller.rfind(':');
      std::string host = controller.substr(0, colon);
      if (host.empty() || host == "0.0.0.0") host = "127.0.0.1";
      _secret = api.value("secret", "");
      if (!serve(host, std::atoi(controller.substr(colon + 1).c_str()),
                 [this](int fd) { apiConnection(fd); }))
        return false;
    }
    return true;
  }

  template <class Handler>
  bool serve(const std::string& host, int port, Handler handler) {
    const int listener = minihttp::listenTcp(host, port);
    if (listener < 0) {
      const std::string why = "listen tcp " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
      if (_options.strictListen) {
        writeAll(2, stamp("FATAL") + "start service: " + why + "\n");
        return false;
      }
      return true;  // silently: tests that count the core's lines must not see it
    }
    std::thread([listener, handler] {
      for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::thread([fd, handler] {
          handler(fd);
          ::close(fd);
        }).detach();
      }
    }).detach();
    return true;
  }

  void proxyConnection(int fd) {
    auto request = minihttp::readRequest(fd);
    if (!request) return;
    std::string host, port = "80", forward;
    if (request->method == "CONNECT") {
      const size_t colon = request->target.rfind(':');
      host = request->target.substr(0, colon);
      port = colon == std::string::npos ? "443" : request->target.substr(colon + 1);
    } else {
      // Plain request in absolute form: http://host[:port]/path → origin form upstream.
      const std::string prefix = "http://";
      if (request->target.rfind(prefix, 0) != 0) {
        minihttp::respond(fd, 400, "Bad Request", "", "text/plain");
        return;
      }
      const std::string rest = request->target.substr(prefix.size());
      const size_t slash = rest.find('/');
      const std::string authority = rest.substr(0, slash);
      const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
      const size_t colon = authority.rfind(':');
      host = authority.substr(0, colon);
      if (colon != std::string::npos) port = authority.substr(colon + 1);
      forward = request->method + " " + path + " " + request->version + "\r\n";
      for (const auto& [name, value] : request->headers) {
        if (name == "proxy-connection" || name == "proxy-authorization") continue;
        forward += name + ": " + value + "\r\n";
      }
      forward += "\r\n" + request->rest;
    }
    if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const int upstream = minihttp::connectTcp(host, port);
    if (upstream < 0) {
      minihttp::respond(fd, 502, "Bad Gateway", "", "text/plain");
      return;
    }
    if (request->method == "CONNECT") {
      minihttp::sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
      if (!request->rest.empty()) minihttp::sendAll(upstream, request->rest);
    } else {
      minihttp::sendAll(upstream, forward);
    }
    _up += static_cast<int64_t>(forward.size() + (request->method == "CONNECT" ? request->rest.size() : 0));
    minihttp::pipe(fd, upstream, _up, _down);
    ::close(upstream);
  }

  void apiConnection(int fd) {
    auto request = minihttp::readRequest(fd);
    if (!request) return;
    if (!_secret.empty() && request->headers["authorization"] != "Bearer " + _secret) {
      minihttp::respond(fd, 401, "Unauthorized", R"({"message":"Unauthorized"})");
      return;
    }
    if (request->method == "GET" && request->target == "/version") {
      minihttp::respond(fd, 200, "OK", R"({"version":"stand-in","premium":false})");
    } else if (request->method == "GET" && request->target == "/connections") {
      const json body = {{"uploadTotal", _up.load()},
                         {"downloadTotal", _down.load()},
                         {"connections", json::array()},
                         {"memory", 0}};
      minihttp::respond(fd, 200, "OK", body.dump());
    } else if (request->method == "GET" && request->target == "/") {
      minihttp::respond(fd, 200, "OK", R"({"hello":"clash"})");
    } else {
      minihttp::respond(fd, 404, "Not Found", R"({"message":"not found"})");
    }
  }

  // Waits up to `ms` (forever when negative) for SIGINT or, unless ignored, SIGTERM. Returns the
  // signal, or 0 when the time ran out.
  int waitSignal(int ms) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    if (!_options.ignoreSigterm) sigaddset(&set, SIGTERM);
    for (;;) {
      int sig = 0;
      if (ms >= 0) {
        const timespec timeout{ms / 1000, (ms % 1000) * 1000000L};
        siginfo_t info{};
        sig = ::sigtimedwait(&set, &info, &timeout);
        if (sig < 0 && errno == EAGAIN) return 0;
        if (sig < 0) continue;  // interrupted; the remaining time restarts, which is fine for a double
      } else if (::sigwait(&set, &sig) != 0) {
        continue;
      }
      return sig;
    }
  }

  int stopped() {
    if (!_options.quiet) writeAll(2, stamp("INFO") + "sing-box stopped\n");
    return 0;
  }

  int waitForEnd() {
    if (waitSignal(_options.exitAfterMs.value_or(-1)) == 0) return _options.exitCode;
    return stopped();
  }

  json _config;
  FakeOptions _options;
  std::vector<std::string> _args;
  std::string _secret;
  std::atomic<int64_t> _up{0};
  std::atomic<int64_t> _down{0};
};

int usage() {
  writeAll(2, "usage: sing-box run -c CONFIG -D DIR [--disable-color]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread exists, so that services' threads never take these signals.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);

  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "version") {
    writeAll(1, "sing-box version 0.0.0-stand-in\n");
    return 0;
  }
  if (args.size() < 5 || args[0] != "run" || args[1] != "-c" || args[3] != "-D") return usage();
  for (size_t i = 5; i < args.size(); ++i) {
    if (args[i] != "--disable-color") return usage();
  }
  std::ifstream file(args[2]);
  if (!file) {
    writeAll(2, stamp("FATAL") + "read config at " + args[2] + ": no such file\n");
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();
  const json config = json::parse(text.str(), nullptr, false, true);
  if (config.is_discarded() || !config.is_object()) {
    writeAll(2, stamp("FATAL") + "decode config at " + args[2] + ": not a JSON object\n");
    return 1;
  }
  if (::chdir(args[4].c_str()) != 0) {
    writeAll(2, stamp("FATAL") + "set working directory: " + args[4] + "\n");
    return 1;
  }
  FakeOptions options;
  try {
    options = FakeOptions::load(config);
  } catch (const json::exception& e) {
    writeAll(2, stamp("FATAL") + std::string("bad _fake member: ") + e.what() + "\n");
    return 1;
  }
  return FakeCore(config, std::move(options), args).run();
}
