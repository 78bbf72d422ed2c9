// One request line through the helper's protocol handler. The core and the guard are real, but
// pointed at a missing sing-box and a missing pfctl and given a resolver that never touches the
// network, so every command runs its whole path and fails fast where it would start a program.
// Every line must get exactly one reply line: a JSON object with "ok".
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "core.h"
#include "guard.h"
#include "protocol.h"
#include "settings.h"

using namespace kelvra::helper;

namespace {

struct World {
  std::string dir;
  std::shared_ptr<Guard> guard;
  std::shared_ptr<Core> core;
  std::mutex commandLock;
  std::unique_ptr<Protocol> protocol;
};

void quiet(std::string_view) {}

World& world() {
  static World* w = [] {
    auto* made = new World;
    char pattern[] = "/tmp/kelvra-helper-fuzz.XXXXXX";
    made->dir = ::mkdtemp(pattern);
    Settings settings = Settings::forFolders(made->dir + "/no-bin", made->dir + "/work");
    settings.pfctlPath = made->dir + "/no-pfctl";
    settings.scutilPath = made->dir + "/no-scutil";
    settings.resolvConfPath = made->dir + "/resolv.conf";
    settings.orphanSeconds = 3600;
    made->guard = std::make_shared<Guard>(settings, [](const std::string& host) -> std::vector<std::string> {
      if (Guard::isLiteral(host)) return {host};
      throw GuardError("cannot resolve " + host + " (no network while fuzzing)");
    });
    made->core = Core::create(settings, made->guard);
    made->protocol = std::make_unique<Protocol>(made->core, made->guard, made->commandLock, "3");
    setLogSink(&quiet);
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (line.find('\n') != std::string_view::npos) return -1;  // the handler never sees a feed
  World& w = world();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) abort();
  w.protocol->processLine(fds[0], line);
  w.core->unsubscribe(fds[0]);
  ::shutdown(fds[0], SHUT_WR);
  std::string reply;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fds[1], buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<size_t>(got));
  ::close(fds[0]);
  ::close(fds[1]);

  if (reply.empty() || reply.back() != '\n' || reply.find('\n') != reply.size() - 1) {
    std::fprintf(stderr, "not exactly one reply line: %s\n", reply.c_str());
    abort();
  }
  const auto parsed = nlohmann::json::parse(reply, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("ok") || !parsed["ok"].is_boolean())
    abort();
  if (!parsed["ok"].get<bool>() && !parsed.contains("error")) abort();
  return 0;
}
