#include "guard.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "util.h"

namespace kelvra::helper {

namespace {

const char* kWhileUp = " while the kill switch is up: disconnect first, then connect to the new server";

bool isIPv6Entry(const std::string& entry) {
  return entry.find(':') != std::string::npos;
}

std::string joinFamily(const std::vector<std::string>& entries, bool v6) {
  std::string out;
  for (const auto& entry : entries) {
    if (isIPv6Entry(entry) != v6) continue;
    if (!out.empty()) out += ", ";
    out += entry;
  }
  return out;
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

}  // namespace

Guard::Guard(Settings settings, Resolver resolver)
    : _settings(std::move(settings)), _resolver(resolver ? std::move(resolver) : Resolver(&Guard::resolve)) {}

bool Guard::isUp() {
  std::lock_guard lock(_lock);
  return _up;
}

std::optional<GuardSpec> Guard::current() {
  std::lock_guard lock(_lock);
  return _current;
}

std::optional<std::string> Guard::heldToken() {
  std::lock_guard lock(_lock);
  return _token;
}

bool Guard::enabledWithoutReference() {
  std::lock_guard lock(_lock);
  return _enabledWithoutReference;
}

std::pair<int, std::string> Guard::pfctl(const std::vector<std::string>& arguments) {
  return run(_settings.pfctlPath, arguments);
}

void Guard::apply(const GuardSpec& spec) {
  bool wasUp;
  {
    std::lock_guard lock(_lock);
    wasUp = _up;
    if (_up && _current == spec) return;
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
  const std::string text = rules(spec, server, dns, _settings.anchorName);

  std::lock_guard lock(_lock);
  if (_up && _current == spec) return;
  wasUp = _up;

  createDirectories(_settings.workDir);
  const std::string path = _settings.anchorFilePath();
  try {
    writeFileAtomically(path, text, 0600);
  } catch (const std::exception& e) {
    throw GuardError("cannot write " + path + ": " + e.what());
  }

  takeReference();

  const auto [loadCode, loadOutput] = pfctl({"-a", _settings.anchorName, "-f", path});
  if (loadCode != 0) {
    if (!wasUp) releaseReference();
    throw GuardError("pfctl -f " + path + " failed (code " + std::to_string(loadCode) +
                     "): " + oneLine(loadOutput));
  }

  // Rules in a sub-anchor are only evaluated when the main ruleset still holds the anchor point;
  // a hand-edited pf.conf can lose it, and then the guard would silently guard nothing.
  const auto [mainCode, mainOutput] = pfctl({"-s", "rules"});
  if (mainCode == 0 && mainOutput.find("anchor \"com.apple/*\"") == std::string::npos) {
    pfctl(_settings.anchorFlush);
    if (!wasUp) releaseReference();
    _up = false;
    _current.reset();
    throw GuardError(
        "the main pf ruleset has no \"com.apple/*\" anchor point, the guard would not be evaluated "
        "(restore it: sudo pfctl -f /etc/pf.conf)");
  }

  _up = true;
  _current = spec;
  log("kill switch up: " + spec.host + ":" + std::to_string(spec.port) + ", " +
      std::to_string(server.size()) + " server address(es), " + std::to_string(dns.size()) +
      " dns server(s)");
}

bool Guard::remove() {
  std::lock_guard lock(_lock);
  const bool wasUp = _up;
  _up = false;
  _current.reset();
  if (!wasUp) return false;
  const auto [code, output] = pfctl(_settings.anchorFlush);
  if (code != 0) {
    log("kill switch: pfctl -F failed (code " + std::to_string(code) + "), run by hand: sudo pfctl -a " +
        _settings.anchorName + " -F rules");
  } else {
    log("kill switch removed");
  }
  releaseReference();
  _enabledWithoutReference = false;
  return true;
}

void Guard::clearLeftover() {
  const auto [code, output] = pfctl({"-a", _settings.anchorName, "-s", "rules"});
  if (code != 0) return;
  if (trim(output).empty()) return;
  const auto [flushCode, flushOutput] = pfctl(_settings.anchorFlush);
  if (flushCode != 0) {
    log("kill switch rules left over from a previous run and could not be removed: sudo pfctl -a " +
        _settings.anchorName + " -F rules");
  } else {
    log("kill switch rules left over from a previous run, removed");
  }
}

void Guard::takeReference() {
  if (_token || _enabledWithoutReference) return;
  const auto [infoCode, info] = pfctl({"-s", "info"});
  if (infoCode == 0 && info.find("Status: Enabled") != std::string::npos) {
    const auto [refCode, references] = pfctl({"-s", "References"});
    if (refCode == 0 && trim(references).empty()) {
      // Someone enabled pf with "pfctl -e"; taking a reference now would let our "-X" switch it
      // off underneath them later, so we leave pf as it is.
      _enabledWithoutReference = true;
      log("pf is enabled without references (pfctl -e), leaving it as is");
      return;
    }
  }
  const auto [code, output] = pfctl({"-E"});
  if (code != 0) throw GuardError("pfctl -E failed (code " + std::to_string(code) + "): " + oneLine(output));
  _token = token(output);
  if (!_token) log("pfctl -E gave no token, pf will stay enabled after the guard is removed");
}

void Guard::releaseReference() {
  if (!_token) return;
  const std::string held = *_token;
  _token.reset();
  const auto [code, output] = pfctl({"-X", held});
  if (code != 0) {
    log("pfctl -X " + held + " failed (code " + std::to_string(code) + "): " + oneLine(output));
  }
}

std::string Guard::rules(const GuardSpec& spec, const std::vector<std::string>& server,
                         const std::vector<std::string>& dns, const std::string& anchorName) {
  std::string out;
  auto line = [&](const std::string& text) {
    out += text;
    out += '\n';
  };
  auto listLine = [&](const std::vector<std::string>& entries, bool v6, const std::string& before,
                      const std::string& after) {
    const std::string joined = joinFamily(entries, v6);
    if (!joined.empty()) line(before + joined + after);
  };
  const std::string port = std::to_string(spec.port);

  line("# Kelvra VPN kill switch, written by vpnkelvra-helper into pf anchor " + anchorName + ".");
  line("# Stands while the tunnel is up and after the core dies; removed on disconnect.");
  line("# Remove by hand:  sudo pfctl -a " + anchorName + " -F rules");
  line("pass out quick on lo0 all");
  listLine(spec.tunAddresses, false, "pass out quick inet from { ", " } to any keep state");
  listLine(spec.tunAddresses, true, "pass out quick inet6 from { ", " } to any keep state");
  listLine(spec.excludes, false, "pass out quick inet to { ", " } keep state");
  listLine(spec.excludes, true, "pass out quick inet6 to { ", " } keep state");
  line("pass out quick inet to { 224.0.0.0/24, 255.255.255.255 }");
  line("pass out quick inet6 to ff02::/16");
  listLine(server, false, "pass out quick inet proto { tcp, udp } to { ", " } port " + port + " keep state");
  listLine(server, true, "pass out quick inet6 proto { tcp, udp } to { ", " } port " + port + " keep state");
  listLine(dns, false, "pass out quick inet proto { tcp, udp } to { ", " } port 53 keep state");
  listLine(dns, true, "pass out quick inet6 proto { tcp, udp } to { ", " } port 53 keep state");
  line("block drop out quick all");
  return out;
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
  const auto [code, output] = run(_settings.scutilPath, {"--dns"});
  if (code == 0) {
    for (const auto& raw : split(output, "\n")) {
      const std::string line = trim(raw);
      if (line.rfind("nameserver[", 0) != 0) continue;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      add(trim(std::string_view(line).substr(colon + 1)));
    }
  }
  if (const auto conf = readFile(_settings.resolvConfPath); conf && isValidUtf8(*conf)) {
    for (const auto& line : split(*conf, "\n")) {
      // Tabs separate fields as well as spaces in resolv.conf.
      const auto pieces = split(line, " \t\r");
      if (pieces.size() >= 2 && pieces[0] == "nameserver") add(pieces[1]);
    }
  }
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
