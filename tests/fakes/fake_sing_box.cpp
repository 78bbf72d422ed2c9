// Stand-in for the sing-box proxy core, for tests and demos. Never installed.
//
//   sing-box run -c CONFIG -D DIR [--disable-color]
//   sing-box version
//
// It reads CONFIG as JSON (a broken file ends it with status 1, as the real core does), changes
// into DIR, prints scripted lines and a "started" line, runs until SIGTERM/SIGINT (exit 0) or until
// a scripted exit. What it does is scripted by the member "_fake" of the configuration (per start)
// or by environment variables (per helper run); the configuration wins:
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
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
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

  static FakeOptions load(const json& config) {
    FakeOptions o;
    if (auto v = env("KELVRA_FAKE_CORE_LINES")) o.lines = splitBar(*v);
    if (auto v = env("KELVRA_FAKE_CORE_STDERR_LINES")) o.stderrLines = splitBar(*v);
    if (auto v = env("KELVRA_FAKE_CORE_EXIT_AFTER_MS")) o.exitAfterMs = std::atoi(v->c_str());
    if (auto v = env("KELVRA_FAKE_CORE_EXIT_CODE")) o.exitCode = std::atoi(v->c_str());
    if (auto v = env("KELVRA_FAKE_CORE_IGNORE_SIGTERM")) o.ignoreSigterm = *v == "1";
    if (auto v = env("KELVRA_FAKE_CORE_RECORD")) o.record = *v;
    if (auto v = env("KELVRA_FAKE_CORE_QUIET")) o.quiet = *v == "1";
    const auto it = config.find("_fake");
    if (it == config.end() || !it->is_object()) return o;
    const json& f = *it;
    if (f.contains("lines")) o.lines = f["lines"].get<std::vector<std::string>>();
    if (f.contains("stderrLines")) o.stderrLines = f["stderrLines"].get<std::vector<std::string>>();
    if (f.contains("chunk")) o.chunk = f["chunk"].get<std::string>();
    if (f.contains("chunkHex")) o.chunk = fromHex(f["chunkHex"].get<std::string>());
    if (f.contains("exitAfterMs")) o.exitAfterMs = f["exitAfterMs"].get<int>();
    if (f.contains("exitCode")) o.exitCode = f["exitCode"].get<int>();
    if (f.contains("ignoreSigterm")) o.ignoreSigterm = f["ignoreSigterm"].get<bool>();
    if (f.contains("record")) o.record = f["record"].get<std::string>();
    if (f.contains("quiet")) o.quiet = f["quiet"].get<bool>();
    return o;
  }
};

class FakeCore {
 public:
  FakeCore(json config, FakeOptions options, std::vector<std::string> args)
      : _config(std::move(config)), _options(std::move(options)), _args(std::move(args)) {}

  int run() {
    record();
    emitStartupOutput();
    startServices();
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

  // Local services of the configuration (inbound listeners, control API) go here.
  void startServices() {}

  int waitForEnd() {
    if (_options.ignoreSigterm) ::signal(SIGTERM, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    if (!_options.ignoreSigterm) sigaddset(&set, SIGTERM);
    for (;;) {
      int sig = 0;
      if (_options.exitAfterMs) {
        const int ms = *_options.exitAfterMs;
        const timespec timeout{ms / 1000, (ms % 1000) * 1000000L};
        siginfo_t info{};
        sig = ::sigtimedwait(&set, &info, &timeout);
        if (sig < 0 && errno == EAGAIN) return _options.exitCode;
        if (sig < 0) continue;
      } else if (::sigwait(&set, &sig) != 0) {
        continue;
      }
      if (!_options.quiet) writeAll(2, stamp("INFO") + "sing-box stopped\n");
      return 0;
    }
  }

  json _config;
  FakeOptions _options;
  std::vector<std::string> _args;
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
