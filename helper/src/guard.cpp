#include "guard.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "guard_nft.h"
#include "guard_pf.h"
#include "util.h"

namespace kelvra::helper {

namespace {

const char* kWhileUp = " while the kill switch is up: disconnect first, then connect to the new server";

bool isIPv6Entry(const std::string& entry) {
  return entry.find(':') != std::string::npos;
}

void addUnique(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

std::vector<std::string> split(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  size_t i = 0;
  while (i < text.size()) {
    const size_t next = text.find_first_of(separators, i);
    const size_t end = next == std::string_view::npos ? text.size() : next;
    if (end > i) pieces.emplace_back(text.substr(i, end - i));
    i = end + 1;
  }
  return pieces;
}

std::unique_ptr<GuardBackend> backendFor(const Settings& settings) {
  if (settings.firewall == Firewall::nftables) return std::make_unique<NftGuard>(settings);
  return std::make_unique<PfGuard>(settings);
}

}  // namespace

std::string joinFamily(const std::vector<std::string>& entries, bool v6) {
  std::string out;
  for (const auto& entry : entries) {
    if (isIPv6Entry(entry) != v6) continue;
    if (!out.empty()) out += ", ";
    out += entry;
  }
  return out;
}

Guard::Guard(Settings settings, Resolver resolver)
    : _settings(std::move(settings)),
      _resolver(resolver ? std::move(resolver) : Resolver(&Guard::resolve)),
      _backend(backendFor(_settings)) {}

bool Guard::isUp() {
  std::lock_guard lock(_lock);
  return _up;
}

Guard::State Guard::state() {
  std::lock_guard lock(_lock);
  return {_up, _backend->loaded()};
}

std::optional<GuardSpec> Guard::current() {
  std::lock_guard lock(_lock);
  return _current;
}

std::optional<std::string> Guard::heldToken() {
  std::lock_guard lock(_lock);
  return _backend->heldToken();
}

bool Guard::enabledWithoutReference() {
  std::lock_guard lock(_lock);
  return _backend->enabledWithoutReference();
}

void Guard::apply(const GuardSpec& spec) {
  bool wasUp;
  uint64_t raise;
  {
    std::lock_guard lock(_lock);
    raise = ++_raises;
    wasUp = _up;
    if (_up && _current == spec) {
      // Our flag alone does not mean the rules are in force: another firewall manager may have
      // flushed the whole ruleset (a reload of the nftables service does). A backend that can ask
      // the kernel is asked; one that finds the rules gone loads them again.
      if (_backend->loaded() != false) return;
      log("kill switch: its rules were no longer in the firewall, loading them again");
    }
  }

  // Name lookups can take seconds; they happen before the lock so that status queries and the
  // core's termination handler are never held up by a slow resolver.
  const bool literal = isLiteral(spec.host);
  std::vector<std::string> server;
  try {
    server = _resolver(spec.host);
  } catch (const GuardError& e) {
    if (wasUp) throw GuardError::withText(e.what() + std::string(kWhileUp));
    throw;
  }
  const std::vector<std::string> dns = literal ? std::vector<std::string>{} : systemNameservers();
  const std::string text = _backend->rules(spec, server, dns);

  std::lock_guard lock(_lock);
  // Raised for the same server by someone else while we looked up the names.
  if (_raises != raise && _up && _current == spec) return;
  wasUp = _up;

  createDirectories(_settings.workDir);
  const std::string path = _backend->rulesPath();
  try {
    writeFileAtomically(path, text, 0600);
  } catch (const std::exception& e) {
    throw GuardError("cannot write " + path + ": " + e.what());
  }

  try {
    _backend->load(path, wasUp);
  } catch (const GuardDroppedError&) {
    _up = false;
    _current.reset();
    throw;
  }

  _up = true;
  _current = spec;
  log("kill switch up: " + spec.host + ":" + std::to_string(spec.port) + ", " +
      std::to_string(server.size()) + " server address(es), " + std::to_string(dns.size()) +
      " dns server(s)");
}

uint64_t Guard::raises() {
  std::lock_guard lock(_lock);
  return _raises;
}

bool Guard::removeUnlessRaisedSince(uint64_t raises) {
  std::lock_guard lock(_lock);
  if (_raises != raises) return false;
  return removeLocked();
}

bool Guard::remove() {
  std::lock_guard lock(_lock);
  return removeLocked();
}

bool Guard::removeLocked() {
  const bool wasUp = _up;
  _up = false;
  _current.reset();
  if (!wasUp) return false;
  _backend->unload();
  return true;
}

void Guard::clearLeftover() {
  std::lock_guard lock(_lock);
  _backend->clearLeftover();
}

std::string Guard::rules(const GuardSpec& spec, const std::vector<std::string>& server,
                         const std::vector<std::string>& dns, const std::string& anchorName) {
  return PfGuard::rules(spec, server, dns, anchorName);
}

std::vector<std::string> Guard::resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (error != 0) throw GuardError("cannot resolve " + host + " (" + ::gai_strerror(error) + ")");
  if (!result) throw GuardError("cannot resolve " + host + " (no addresses)");
  std::vector<std::string> addresses;
  for (const addrinfo* item = result; item; item = item->ai_next) {
    char buffer[1025];
    if (::getnameinfo(item->ai_addr, item->ai_addrlen, buffer, sizeof buffer, nullptr, 0, NI_NUMERICHOST) !=
        0)
      continue;
    std::string text = buffer;
    if (const auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);
    addUnique(addresses, text);
  }
  ::freeaddrinfo(result);
  if (addresses.empty()) throw GuardError(host + " has no addresses");
  return addresses;
}

bool Guard::isLiteral(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::vector<std::string> Guard::systemNameservers() {
  std::vector<std::string> found;
  auto add = [&](const std::string& candidate) {
    const auto pieces = split(candidate, "%");
    if (pieces.empty()) return;
    if (isLiteral(pieces.front())) addUnique(found, pieces.front());
  };
  // No scutil path: a platform without it (Linux) has its name servers in the files below.
  const auto [code, output] = _settings.scutilPath.empty() ? std::pair<int, std::string>{-1, ""}
                                                           : run(_settings.scutilPath, {"--dns"});
  if (code == 0) {
    for (const auto& raw : split(output, "\n")) {
      const std::string line = trim(raw);
      if (line.rfind("nameserver[", 0) != 0) continue;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      add(trim(std::string_view(line).substr(colon + 1)));
    }
  }
  auto readResolvConf = [&](const std::string& path) {
    if (path.empty()) return;
    const auto conf = readFile(path);
    if (!conf || !isValidUtf8(*conf)) return;
    for (const auto& line : split(*conf, "\n")) {
      // Tabs separate fields as well as spaces in resolv.conf.
      const auto pieces = split(line, " \t\r");
      if (pieces.size() >= 2 && pieces[0] == "nameserver") add(pieces[1]);
    }
  };
  readResolvConf(_settings.resolvConfPath);
  // With systemd-resolved, resolv.conf names only its stub on loopback (which passes anyway);
  // the queries leave the machine for the upstream servers listed here.
  readResolvConf(_settings.resolvedConfPath);
  return found;
}

std::optional<std::string> Guard::token(std::string_view output) {
  // Token\s*:\s*([0-9]+) — first match; the token is the digits after the colon.
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  size_t from = 0;
  while ((from = output.find("Token", from)) != std::string_view::npos) {
    size_t i = from + 5;
    while (i < output.size() && isSpace(output[i])) ++i;
    if (i < output.size() && output[i] == ':') {
      ++i;
      while (i < output.size() && isSpace(output[i])) ++i;
      const size_t digits = i;
      while (i < output.size() && output[i] >= '0' && output[i] <= '9') ++i;
      if (i > digits) return std::string(output.substr(digits, i - digits));
    }
    from += 5;
  }
  return std::nullopt;
}

std::string Guard::oneLine(std::string_view text) {
  std::string flat(text);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  flat = trim(flat);
  // At most 300 characters, not bytes: never cut a UTF-8 sequence in half.
  size_t count = 0;
  for (size_t i = 0; i < flat.size(); ++i) {
    if ((static_cast<unsigned char>(flat[i]) & 0xC0) != 0x80) {
      if (count == 300) {
        flat.resize(i);
        break;
      }
      ++count;
    }
  }
  return flat;
}

}  // namespace kelvra::helper
