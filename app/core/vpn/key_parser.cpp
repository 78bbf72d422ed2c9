#include "key_parser.h"

#include "core_compat.h"

#include "link_text.h"
#include "link_uri.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace {
using json = nlohmann::ordered_json;
using linktext::lower;
using linktext::percentDecode;
using linktext::trim;

const char* const kSep = " · ";

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

const std::string& orElse(const std::string* value, const std::string& fallback) {
  return value ? *value : fallback;
}

// Transport type of a parameter map, lower case; "tcp" when absent. An empty "type=" is read
// as absent too: it names no transport, and taking it literally would only produce an empty
// label part and a warning about a transport called "".
std::string transportType(const LinkParams& p) {
  const std::string* type = p.nonEmpty("type");
  return type ? lower(*type) : std::string("tcp");
}

std::string securityOf(const LinkParams& p) {
  const std::string* security = p.get("security");
  return security ? lower(*security) : std::string("none");
}

// What the shared rules read from a parameter map, looked up once.
struct Shared {
  std::string type;      // transport type, lower case
  std::string security;  // lower case, "none" when absent
  std::optional<json> tls;
  std::optional<json> transport;
  std::string label;
  QStringList warnings;
};

// The TLS object (absent unless security is tls or reality).
std::optional<json> tlsObject(const LinkParams& p, const std::string& security, const std::string& host) {
  if (security != "tls" && security != "reality") return std::nullopt;
  json tls = json::object();
  tls["enabled"] = true;
  const std::string* sni = p.get("sni");
  if (!sni) sni = p.get("host");
  tls["server_name"] = orElse(sni, host);
  const std::string* allowInsecure = p.get("allowInsecure");
  const std::string* insecure = p.get("insecure");
  tls["insecure"] = (allowInsecure && *allowInsecure == "1") || (insecure && *insecure == "1");
  if (const std::string* alpn = p.nonEmpty("alpn")) tls["alpn"] = split(*alpn, ',');
  json utls = json::object();
  utls["enabled"] = true;
  utls["fingerprint"] = orElse(p.get("fp"), "chrome");
  tls["utls"] = std::move(utls);
  if (security == "reality") {
    json reality = json::object();
    reality["enabled"] = true;
    reality["public_key"] = orElse(p.get("pbk"), "");
    if (const std::string* sid = p.nonEmpty("sid")) reality["short_id"] = *sid;
    tls["reality"] = std::move(reality);
  }
  return tls;
}

std::optional<json> transportObject(const LinkParams& p, const std::string& type, const std::string& host) {
  const std::string* hostParam = p.get("host");
  const std::string* sni = p.get("sni");
  const std::string& serverName = orElse(sni ? sni : hostParam, host);
  json t = json::object();
  if (type == "ws") {
    t["type"] = "ws";
    t["path"] = orElse(p.get("path"), "/");
    json headers = json::object();
    headers["Host"] = orElse(hostParam, serverName);
    t["headers"] = std::move(headers);
  } else if (type == "grpc") {
    t["type"] = "grpc";
    t["service_name"] = orElse(p.get("serviceName"), "");
  } else if (type == "httpupgrade") {
    t["type"] = "httpupgrade";
    t["path"] = orElse(p.get("path"), "/");
    t["host"] = orElse(hostParam, serverName);
  } else if (type == "h2" || type == "http") {
    t["type"] = "http";
    t["path"] = orElse(p.get("path"), "/");
    if (hostParam) {
      json hosts = json::array();
      hosts.push_back(*hostParam);
      t["host"] = std::move(hosts);
    }
  } else {
    return std::nullopt;
  }
  return t;
}

// The TLS object, transport, label and warnings of a link. `tlsByDefault` is Trojan's rule:
// its TLS object reads the parameters as if "security=tls" were given unless the link sets a
// security itself; the warnings still read the parameters as they are.
Shared sharedRules(const char* word, bool vless, const LinkParams& p, const std::string& host,
                   bool tlsByDefault = false) {
  Shared out;
  out.type = transportType(p);
  out.security = securityOf(p);
  const std::string tlsSecurity = tlsByDefault && !p.has("security") ? std::string("tls") : out.security;
  out.tls = tlsObject(p, tlsSecurity, host);
  out.transport = transportObject(p, out.type, host);

  out.label = word;
  if (out.tls) {
    out.label += kSep;
    out.label += out.tls->contains("reality") ? "REALITY" : "TLS";
  }
  if (out.type != "tcp") {
    out.label += kSep;
    out.label += linktext::upper(out.type);
  }

  static const char* const kSupported[] = {"tcp", "raw", "none", "ws", "grpc", "httpupgrade", "h2", "http"};
  bool supported = false;
  for (const char* s : kSupported) supported = supported || out.type == s;
  if (!supported)
    out.warnings << QStringLiteral("транспорт «%1» ядро не умеет").arg(QString::fromStdString(out.type));
  if (out.security == "reality" && !p.nonEmpty("pbk"))
    out.warnings << QStringLiteral("reality без публичного ключа (pbk)");
  if (vless) {
    const std::string* encryption = p.nonEmpty("encryption");
    if (encryption && *encryption != "none")
      out.warnings << QStringLiteral("шифрование vless «%1» не поддерживается")
                          .arg(QString::fromStdString(*encryption));
  }
  return out;
}

std::string nameOf(const LinkUri& uri, const std::string& server) {
  return uri.fragment.empty() ? server : percentDecode(uri.fragment);
}

// The host as shown in a message: control characters replaced and a long text cut, so that a
// garbled link cannot flood or break the line it is shown in.
std::string shownHost(std::string_view host) {
  std::string out;
  std::size_t i = 0;
  while (i < host.size() && out.size() < 64) {
    const auto c = static_cast<unsigned char>(host[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '?';
      ++i;
      continue;
    }
    std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    len = std::min(len, host.size() - i);
    out.append(host.substr(i, len));
    i += len;
  }
  if (i < host.size()) out += "…";
  return out;
}

// The server and port a key dials, checked the same way for every kind of link: a port of 0
// means the link gave none, and a server that is neither a host name nor an address is a
// broken link (or a piece of something else taken for the server). Either fails here rather
// than becoming a key that cannot connect.
std::string checkedServer(const char* kind, std::string_view host, long long port) {
  if (port <= 0 || port > 65535) throw KeyFormatError(std::string(kind) + ": нет порта сервера");
  auto server = serverAddress(host);
  if (!server)
    throw KeyFormatError(std::string(kind) + ": адрес сервера «" + shownHost(host) +
                         "» — не имя хоста и не IP-адрес");
  return std::move(*server);
}

void addTlsAndTransport(json& outbound, Shared& shared) {
  if (shared.tls) outbound["tls"] = std::move(*shared.tls);
  if (shared.transport) outbound["transport"] = std::move(*shared.transport);
}

ParsedKey finish(const char* protocol, const std::string& name, const std::string& server, int port,
                 json outbound, const std::string& label, QStringList warnings) {
  ParsedKey key;
  key.protocol = QString::fromLatin1(protocol);
  key.name = QString::fromStdString(name);
  key.server = QString::fromStdString(server);
  key.port = port;
  key.outbound = std::move(outbound);
  key.label = QString::fromStdString(label);
  key.warnings = std::move(warnings);
  return key;
}

ParsedKey parseVless(std::string_view link) {
  const LinkUri uri = LinkUri::parse(link);
  if (uri.userInfo.empty() || uri.host.empty()) throw KeyFormatError("vless: нет uuid или адреса");
  const std::string server = checkedServer("vless", uri.host, uri.port);
  const LinkParams p = uri.params();
  Shared shared = sharedRules("VLESS", true, p, server);
  json out = json::object();
  out["type"] = "vless";
  out["server"] = server;
  out["server_port"] = uri.port;
  out["uuid"] = uri.userInfo;
  if (const std::string* flow = p.nonEmpty("flow")) out["flow"] = *flow;
  out["packet_encoding"] = "xudp";
  addTlsAndTransport(out, shared);
  return finish("vless", nameOf(uri, server), server, uri.port, std::move(out), shared.label,
                std::move(shared.warnings));
}

ParsedKey parseTrojan(std::string_view link) {
  const LinkUri uri = LinkUri::parse(link);
  if (uri.userInfo.empty() || uri.host.empty()) throw KeyFormatError("trojan: нет пароля или адреса");
  const std::string server = checkedServer("trojan", uri.host, uri.port);
  const LinkParams p = uri.params();
  // Trojan always runs over TLS unless the link says otherwise.
  Shared shared = sharedRules("TROJAN", false, p, server, true);
  json out = json::object();
  out["type"] = "trojan";
  out["server"] = server;
  out["server_port"] = uri.port;
  out["password"] = percentDecode(uri.userInfo);
  addTlsAndTransport(out, shared);
  return finish("trojan", nameOf(uri, server), server, uri.port, std::move(out), shared.label,
                std::move(shared.warnings));
}

// The members of a VMess link's JSON object, each read as text: strings as they are, numbers
// and booleans as JSON writes them, lists and objects as compact JSON, null as absent. Read
// with the JSON reader's event interface rather than into a tree: it is several times faster
// for these small objects, and since nothing here recurses, no nesting depth can exhaust the
// stack.
class MemberTexts {
 public:
  using json_t = nlohmann::json;

  // Reads the text; throws KeyFormatError with the reader's message on a syntax error.
  explicit MemberTexts(const std::string& text) {
    if (!json_t::sax_parse(text, this)) {
      // The reader's own message, without the text it last read (that is part of the key).
      std::string message = _error;
      if (const std::size_t cut = message.find("; last read:"); cut != std::string::npos) message.resize(cut);
      throw KeyFormatError(message);
    }
  }

  // The member's text; absent when missing or null. Of repeated names the last counts.
  std::optional<std::string> get(std::string_view name) const {
    for (auto it = _members.rbegin(); it != _members.rend(); ++it)
      if (it->first == name) return it->second;
    return std::nullopt;
  }

  // Event interface of the reader.
  bool null() { return _value(std::nullopt, "null"); }
  bool boolean(bool v) { return _value(v ? "true" : "false", v ? "true" : "false"); }
  bool number_integer(json_t::number_integer_t v) { return _scalar(std::to_string(v)); }
  bool number_unsigned(json_t::number_unsigned_t v) { return _scalar(std::to_string(v)); }
  bool number_float(json_t::number_float_t v, const std::string&) { return _scalar(json_t(v).dump()); }
  bool string(std::string& v) {
    if (_open.empty()) return _value(std::move(v), {});
    return _value(std::nullopt, _quoted(v));
  }
  bool binary(json_t::binary_t&) { return true; }
  bool start_object(std::size_t) { return _start(true); }
  bool end_object() { return _end('}'); }
  bool start_array(std::size_t) { return _start(false); }
  bool end_array() { return _end(']'); }
  bool key(std::string& k) {
    if (_open.empty()) {
      _key = std::move(k);
      return true;
    }
    _separate();
    _container += _quoted(k);
    _container += ':';
    _open.back().afterKey = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    _error = e.what();
    return false;
  }

 private:
  struct Open {
    bool object;
    bool first = true;
    bool afterKey = false;
  };

  static std::string _quoted(const std::string& s) {
    return json_t(s).dump(-1, ' ', false, json_t::error_handler_t::replace);
  }
  void _separate() {
    Open& top = _open.back();
    if (top.afterKey) {
      top.afterKey = false;
      return;
    }
    if (!top.first) _container += ',';
    top.first = false;
  }
  bool _scalar(std::string text) { return _open.empty() ? _value(text, {}) : _value(std::nullopt, text); }
  // A value: at member level `member` is what the member reads as; inside a list or object
  // `json` is its JSON text.
  bool _value(std::optional<std::string> member, std::string_view json) {
    if (!_rootOpen) return true;
    if (_open.empty()) {
      _members.emplace_back(_key, std::move(member));
      return true;
    }
    _separate();
    _container += json;
    return true;
  }
  bool _start(bool object) {
    if (!_rootOpen) {
      _rootOpen = object;  // the text starts with "{", so the root is an object
      return true;
    }
    if (_open.empty()) {
      _container.clear();
    } else {
      _separate();
    }
    _container += object ? '{' : '[';
    _open.push_back({object});
    return true;
  }
  bool _end(char close) {
    if (_open.empty()) return true;  // the root closes
    _container += close;
    _open.pop_back();
    if (_open.empty()) _members.emplace_back(_key, _container);
    return true;
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> _members;
  std::vector<Open> _open;  // lists and objects open inside the current member
  std::string _key;
  std::string _container;
  std::string _error;
  bool _rootOpen = false;
};

// A whole decimal number, optionally signed and surrounded by white space; anything else
// (fractions, exponents, overflow) is not.
std::optional<long long> wholeNumber(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view s = trim(*text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 18) return std::nullopt;
  long long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

ParsedKey parseVmess(std::string_view body) {
  if (const std::size_t hash = body.find('#'); hash != std::string_view::npos) body = body.substr(0, hash);
  const auto decoded = linktext::tryBase64(body);
  if (!decoded || !linktext::startsWith(trim(*decoded), "{"))
    throw KeyFormatError("vmess: ожидался base64 с JSON");
  const MemberTexts j(*decoded);

  const std::string address = j.get("add").value_or("");
  const long long rawPort = wholeNumber(j.get("port")).value_or(0);
  // A port outside the TCP range is as unusable as none at all.
  const int port = rawPort >= 0 && rawPort <= 65535 ? static_cast<int>(rawPort) : 0;
  const std::string id = j.get("id").value_or("");
  if (address.empty() || port == 0 || id.empty()) throw KeyFormatError("vmess: нет адреса, порта или id");
  const std::string server = checkedServer("vmess", address, port);

  LinkParams p;
  p.set("type", lower(j.get("net").value_or("tcp")));
  p.set("security", lower(j.get("tls").value_or("")) == "tls" ? "tls" : "none");
  if (auto sni = j.get("sni"))
    p.set("sni", *sni);
  else if (auto host = j.get("host"))
    p.set("sni", *host);
  else
    p.set("sni", server);
  for (const char* name : {"host", "path", "fp", "alpn"}) {
    auto value = j.get(name);
    if (value && !value->empty()) p.set(name, *value);
  }

  const long long alterId = wholeNumber(j.get("aid")).value_or(0);
  Shared shared = sharedRules("VMESS", false, p, server);
  json out = json::object();
  out["type"] = "vmess";
  out["server"] = server;
  out["server_port"] = port;
  out["uuid"] = id;
  out["security"] = j.get("scy").value_or("auto");
  out["alter_id"] = alterId >= INT32_MIN && alterId <= INT32_MAX ? alterId : 0;
  out["packet_encoding"] = "xudp";
  addTlsAndTransport(out, shared);
  const std::string ps = j.get("ps").value_or("");
  return finish("vmess", ps.empty() ? server : ps, server, port, std::move(out), shared.label,
                std::move(shared.warnings));
}

// "^\[?([^\]]+?)\]?:(\d+)$" without a regular-expression engine: an optional "[", the shortest
// host free of "]" after which an optional "]", ":" and only digits follow.
bool splitHostPort(std::string_view s, std::string& host, std::string& port) {
  const auto digitsToEnd = [&](std::size_t from) {
    if (from >= s.size()) return false;
    for (std::size_t i = from; i < s.size(); ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  const auto tryFrom = [&](std::size_t start) {
    for (std::size_t e = start + 1; e < s.size(); ++e) {
      if (s[e - 1] == ']') return false;  // the host cannot hold "]"
      if ((s[e] == ':' && digitsToEnd(e + 1)) ||
          (s[e] == ']' && e + 1 < s.size() && s[e + 1] == ':' && digitsToEnd(e + 2))) {
        host = std::string(s.substr(start, e - start));
        port = std::string(s.substr(s[e] == ':' ? e + 1 : e + 2));
        return true;
      }
    }
    return false;
  };
  if (!s.empty() && s[0] == '[' && tryFrom(1)) return true;
  return tryFrom(0);
}

// "obfs=…;obfs-host=…" from parameters of those names, each only when present, not empty and
// free of the characters that separate plugin options.
std::string obfsOptions(const LinkParams& q) {
  std::string opts;
  for (const char* name : {"obfs", "obfs-host"}) {
    const std::string* value = q.nonEmpty(name);
    if (!value || value->find_first_of(";=\\") != std::string::npos) continue;
    if (!opts.empty()) opts += ';';
    opts += std::string(name) + "=" + *value;
  }
  return opts;
}

ParsedKey parseShadowsocks(std::string_view body) {
  std::string name;
  if (const std::size_t hash = body.find('#'); hash != std::string_view::npos) {
    name = percentDecode(body.substr(hash + 1));
    body = body.substr(0, hash);
  }
  // The query goes first: plugin options of free lists carry "@" ("obfs-host=(TG@name)host"),
  // and an "@" there must not move the split between password and server.
  std::string text(body);
  LinkParams q;
  bool hasQuery = false;
  const auto cutQuery = [&](std::string& t) {
    const std::size_t question = t.find('?');
    if (question == std::string::npos) return;
    if (!hasQuery) q = LinkParams::fromQuery(std::string_view(t).substr(question + 1));
    hasQuery = true;
    t.resize(question);
  };
  cutQuery(text);
  if (text.find('@') == std::string::npos) {
    // The legacy form: the whole "method:password@host:port" in base64.
    auto decoded = linktext::tryBase64(std::string_view(text).substr(0, text.find('/')));
    if (!decoded || decoded->find('@') == std::string::npos)
      throw KeyFormatError("ss: не удалось разобрать ключ");
    text = std::move(*decoded);
    cutQuery(text);
  }
  // Passwords may hold "@": the server follows the last one.
  const std::size_t at = text.rfind('@');
  std::string user = text.substr(0, at);
  std::string hostPart = text.substr(at + 1);
  if (!hostPart.empty() && hostPart.back() == '/') hostPart.pop_back();

  if (user.find(':') == std::string::npos) {
    auto decoded = linktext::tryBase64(user);
    if (!decoded || decoded->find(':') == std::string::npos)
      throw KeyFormatError("ss: не удалось разобрать метод и пароль");
    user = std::move(*decoded);
  }
  const std::size_t colon = user.find(':');
  const std::string method = user.substr(0, colon);
  const std::string password = percentDecode(std::string_view(user).substr(colon + 1));

  std::string host, portText;
  if (!splitHostPort(trim(hostPart), host, portText))
    throw KeyFormatError("не разобрать адрес: " + shownHost(hostPart));
  // Ports past 65535 are refused here as well: no server listens there.
  int port = 0;
  for (char c : portText) {
    port = port * 10 + (c - '0');
    if (port > 65535) throw KeyFormatError("не разобрать адрес: " + shownHost(hostPart));
  }
  const std::string server = checkedServer("ss", host, port);

  json out = json::object();
  out["type"] = "shadowsocks";
  out["server"] = server;
  out["server_port"] = port;
  out["method"] = method;
  out["password"] = password;
  QStringList warnings;
  if (q.nonEmpty("prefix"))
    warnings << QStringLiteral(
        "маскировка prefix из Outline: наше ядро её не умеет, на сетях с фильтрацией такой ключ может не "
        "открыться");
  if (const std::string* plugin = q.nonEmpty("plugin")) {
    const std::vector<std::string> parts = split(*plugin, ';');
    out["plugin"] = replaceAll(parts.front(), "simple-obfs", "obfs-local");
    const std::string& first = parts.front();
    if (parts.size() > 1) {
      std::string opts = parts[1];
      for (std::size_t i = 2; i < parts.size(); ++i) opts += ";" + parts[i];
      out["plugin_opts"] = opts;
    } else if (first == "obfs-local" || first == "simple-obfs") {
      // Some generators write the obfs options as parameters of their own
      // ("plugin=obfs-local&obfs=tls&obfs-host=…"); left out, the plugin would fall back to
      // http obfuscation and never reach a tls-obfs server.
      if (std::string opts = obfsOptions(q); !opts.empty()) out["plugin_opts"] = opts;
    }
    if (first != "obfs-local" && first != "simple-obfs" && first != "v2ray-plugin")
      warnings << QStringLiteral("плагин «%1» не поддерживается").arg(QString::fromStdString(first));
  }
  return finish("shadowsocks", name.empty() ? server : name, server, port, std::move(out),
                "SS · " + linktext::upper(method), std::move(warnings));
}

bool looksLikeKeyUtf8(std::string_view text) {
  const std::string_view t = trim(text);
  for (std::string_view scheme : {"vless://", "vmess://", "trojan://", "ss://"}) {
    if (t.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i) {
      char c = t[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == scheme[i];
    }
    if (same) return true;
  }
  return false;
}
}  // namespace

ParsedKey KeyParser::parse(const QString& link) {
  const std::string utf8 = link.toStdString();
  const std::string_view text = trim(utf8);
  const std::size_t sep = text.find("://");
  const std::string scheme = lower(text.substr(0, sep));
  const std::string_view body = sep == std::string_view::npos ? std::string_view() : text.substr(sep + 3);
  ParsedKey key;
  if (scheme == "vless")
    key = parseVless(text);
  else if (scheme == "trojan")
    key = parseTrojan(text);
  else if (scheme == "ss")
    key = parseShadowsocks(body);
  else if (scheme == "vmess")
    key = parseVmess(body);
  else
    throw KeyFormatError("Неизвестный тип ссылки: " + scheme + "://");
  // What the core would refuse is refused here, where the user sees why.
  CoreCompat::fit(key);
  return key;
}

QStringList KeyParser::extractLinks(const QString& text) {
  const std::string utf8 = text.toStdString();
  const std::string_view s = utf8;
  QStringList links;
  std::unordered_set<std::string> seen;
  const auto take = [&](std::string_view link) {
    if (seen.emplace(link).second)
      links << QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size()));
  };

  std::size_t i = 0;
  while (i < s.size()) {
    if (const std::size_t n = linktext::spaceAt(s, i)) {
      i += n;
      continue;
    }
    const std::size_t start = i;
    while (i < s.size() && linktext::spaceAt(s, i) == 0) ++i;
    const std::string_view token = s.substr(start, i - start);
    if (looksLikeKeyUtf8(token)) {
      take(token);
      continue;
    }
    auto decoded = linktext::tryBase64(token);
    if (!decoded || !linktext::contains(*decoded, "://")) continue;
    const std::string_view body = *decoded;
    std::size_t pos = 0;
    while (pos < body.size()) {
      std::size_t end = body.find_first_of("\r\n", pos);
      if (end == std::string_view::npos) end = body.size();
      const std::string_view line = trim(body.substr(pos, end - pos));
      if (looksLikeKeyUtf8(line)) take(line);
      pos = end + 1;
    }
  }
  return links;
}

bool KeyParser::looksLikeKey(const QString& text) {
  return looksLikeKeyUtf8(text.toStdString());
}

QString KeyParser::_decode(const QString& text) {
  return QString::fromStdString(percentDecode(text.toStdString()));
}

std::optional<QString> KeyParser::_tryBase64(const QString& text) {
  auto decoded = linktext::tryBase64(text.toStdString());
  if (!decoded) return std::nullopt;
  return QString::fromStdString(*decoded);
}
