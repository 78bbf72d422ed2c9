#include "core_config_allowlist.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <utility>

namespace kelvra {

namespace {

using J = nlohmann::ordered_json;

// --- the shape language ---------------------------------------------------------------------

struct Shape;
using ShapePtr = std::shared_ptr<const Shape>;

struct Member {
  std::string name;
  ShapePtr shape;
  bool required = false;
};

struct Shape {
  enum class Kind { value, object, list, byType, byMember };
  Kind kind = Kind::value;
  std::function<bool(const J&)> accepts;                // value
  std::vector<Member> members;                          // object
  ShapePtr item;                                        // list
  size_t minItems = 0;                                  // list
  size_t maxItems = 0;                                  // list
  std::vector<std::pair<std::string, ShapePtr>> cases;  // byType: "type" value; byMember: selecting member
};

ShapePtr value(std::function<bool(const J&)> accepts) {
  auto s = std::make_shared<Shape>();
  s->accepts = std::move(accepts);
  return s;
}

ShapePtr object(std::vector<Member> members) {
  auto s = std::make_shared<Shape>();
  s->kind = Shape::Kind::object;
  s->members = std::move(members);
  return s;
}

ShapePtr list(ShapePtr item, size_t minItems, size_t maxItems) {
  auto s = std::make_shared<Shape>();
  s->kind = Shape::Kind::list;
  s->item = std::move(item);
  s->minItems = minItems;
  s->maxItems = maxItems;
  return s;
}

// An object whose "type" member picks its shape. Each case's shape lists "type" itself.
ShapePtr byType(std::vector<std::pair<std::string, ShapePtr>> cases) {
  auto s = std::make_shared<Shape>();
  s->kind = Shape::Kind::byType;
  s->cases = std::move(cases);
  return s;
}

// An object whose shape is picked by the first of the selecting members that it holds.
ShapePtr byMember(std::vector<std::pair<std::string, ShapePtr>> cases) {
  auto s = std::make_shared<Shape>();
  s->kind = Shape::Kind::byMember;
  s->cases = std::move(cases);
  return s;
}

Member opt(std::string name, ShapePtr shape) {
  return {std::move(name), std::move(shape), false};
}
Member req(std::string name, ShapePtr shape) {
  return {std::move(name), std::move(shape), true};
}

std::vector<Member> join(std::vector<Member> a, const std::vector<Member>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- value tests ------------------------------------------------------------------------------

// Text without control characters: nothing the builder writes has any, and a line break inside a
// value would reach the core's log and error texts as a forged line.
bool plainText(const std::string& s) {
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

ShapePtr text() {
  return value([](const J& v) { return v.is_string() && plainText(v.get_ref<const std::string&>()); });
}

ShapePtr nonEmptyText() {
  return value([](const J& v) {
    return v.is_string() && !v.get_ref<const std::string&>().empty() &&
           plainText(v.get_ref<const std::string&>());
  });
}

ShapePtr oneOf(std::initializer_list<const char*> allowed) {
  std::set<std::string> set(allowed.begin(), allowed.end());
  return value([set = std::move(set)](const J& v) {
    return v.is_string() && set.count(v.get_ref<const std::string&>()) > 0;
  });
}

ShapePtr boolean() {
  return value([](const J& v) { return v.is_boolean(); });
}

ShapePtr integer(int64_t lo, int64_t hi) {
  return value([lo, hi](const J& v) {
    if (v.is_number_unsigned()) {
      const uint64_t n = v.get<uint64_t>();
      return n <= static_cast<uint64_t>(INT64_MAX) && static_cast<int64_t>(n) >= lo &&
             static_cast<int64_t>(n) <= hi;
    }
    if (!v.is_number_integer()) return false;
    const int64_t n = v.get<int64_t>();
    return n >= lo && n <= hi;
  });
}

bool charsIn(const std::string& s, const char* extra) {
  for (const char c : s) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && !std::strchr(extra, c)) return false;
  }
  return true;
}

// Text of 1 to `maxLength` letters, digits and the characters of `extra`.
ShapePtr word(size_t maxLength, const char* extra) {
  return value([maxLength, extra](const J& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    return !s.empty() && s.size() <= maxLength && charsIn(s, extra);
  });
}

// A host name or a literal address (IPv6 without brackets), as the parser writes "server".
ShapePtr host() {
  return word(253, ".:-_%");
}

// An address with or without a prefix length; the kill switch checks the form more closely.
ShapePtr prefix() {
  return word(64, ".:/");
}

ShapePtr interfaceName() {
  return word(64, "._-@:");
}

ShapePtr httpAddress() {
  return value([](const J& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    if (!plainText(s) || s.find(' ') != std::string::npos) return false;
    return s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0;
  });
}

// The options of a shadowsocks plugin, "k=v;k;…" with backslash escapes, read the way the core
// reads them. Only the options that shape the connection are allowed: the v2ray plugin's "cert"
// names a file the core would read as root.
bool safePluginOptions(const std::string& s) {
  static const std::set<std::string> allowed = {"obfs", "obfs-host", "tls", "host",
                                                "path", "mode",      "mux", "certRaw"};
  if (!plainText(s)) return false;
  size_t i = 0;
  while (i < s.size()) {
    std::string key;
    while (i < s.size() && s[i] != '=' && s[i] != ';') {
      if (s[i] == '\\') {
        if (++i >= s.size()) return false;
      }
      key.push_back(s[i++]);
    }
    if (key.empty() || !allowed.count(key)) return false;
    if (i < s.size() && s[i] == '=') {
      ++i;
      while (i < s.size() && s[i] != ';') {
        if (s[i] == '\\' && ++i >= s.size()) return false;
        ++i;
      }
    }
    ++i;  // the separating ";"
  }
  return true;
}

// --- the allowlist ----------------------------------------------------------------------------

ShapePtr tlsShape() {
  return object({
      opt("enabled", boolean()),
      opt("server_name", text()),
      opt("insecure", boolean()),
      opt("alpn", list(text(), 0, 8)),
      opt("utls", object({opt("enabled", boolean()), opt("fingerprint", text())})),
      opt("reality", object({opt("enabled", boolean()), opt("public_key", text()), opt("short_id", text())})),
  });
}

ShapePtr transportShape() {
  return byType({
      {"ws", object({req("type", oneOf({"ws"})), opt("path", text()),
                     opt("headers", object({opt("Host", text())}))})},
      {"grpc", object({req("type", oneOf({"grpc"})), opt("service_name", text())})},
      {"httpupgrade",
       object({req("type", oneOf({"httpupgrade"})), opt("path", text()), opt("host", text())})},
      {"http", object({req("type", oneOf({"http"})), opt("path", text()), opt("host", list(text(), 0, 4))})},
  });
}

ShapePtr outboundShape() {
  auto server = [](const char* type) {
    return std::vector<Member>{req("type", oneOf({type})), opt("tag", nonEmptyText()), req("server", host()),
                               req("server_port", integer(0, 65535)), opt("domain_resolver", text())};
  };
  const std::vector<Member> secured = {opt("tls", tlsShape()), opt("transport", transportShape())};
  return byType({
      {"vless", object(join(join(server("vless"), {opt("uuid", text()), opt("flow", text()),
                                                   opt("packet_encoding", oneOf({"xudp"}))}),
                            secured))},
      {"vmess", object(join(join(server("vmess"), {opt("uuid", text()), opt("security", text()),
                                                   opt("alter_id", integer(0, 65535)),
                                                   opt("packet_encoding", oneOf({"xudp"}))}),
                            secured))},
      {"trojan", object(join(join(server("trojan"), {opt("password", text())}), secured))},
      {"shadowsocks",
       object(join(server("shadowsocks"), {opt("method", text()), opt("password", text()),
                                           opt("plugin", oneOf({"obfs-local", "v2ray-plugin"})),
                                           opt("plugin_opts", value([](const J& v) {
                                                 return v.is_string() &&
                                                        safePluginOptions(v.get_ref<const std::string&>());
                                               }))}))},
      {"direct", object({req("type", oneOf({"direct"})), opt("tag", nonEmptyText())})},
  });
}

ShapePtr inboundShape() {
  return byType({
      {"tun",
       object({req("type", oneOf({"tun"})), opt("tag", nonEmptyText()), opt("address", list(prefix(), 1, 8)),
               opt("mtu", integer(1280, 65535)), opt("auto_route", boolean()), opt("strict_route", boolean()),
               opt("route_exclude_address", list(prefix(), 0, 64))})},
      // The local proxy listens on loopback at its one port, never on an address of the
      // network or a port a root program could take from someone else.
      {"mixed", object({req("type", oneOf({"mixed"})), opt("tag", nonEmptyText()),
                        req("listen", oneOf({"127.0.0.1"})), req("listen_port", integer(20808, 20808))})},
  });
}

ShapePtr ruleShape() {
  const ShapePtr outbound = nonEmptyText();
  return byMember({
      {"action", object({req("action", oneOf({"sniff", "hijack-dns"})), opt("protocol", oneOf({"dns"}))})},
      {"ip_is_private", object({req("ip_is_private", boolean()), req("outbound", outbound)})},
      {"process_path_regex",
       object({req("process_path_regex", list(nonEmptyText(), 1, 4096)), req("outbound", outbound)})},
      {"domain_suffix",
       object({req("domain_suffix", list(nonEmptyText(), 1, 65536)), req("outbound", outbound)})},
      {"rule_set", object({req("rule_set", list(nonEmptyText(), 1, 16)), req("outbound", outbound)})},
  });
}

ShapePtr remoteRuleSetShape() {
  return byType({
      {"remote", object({req("type", oneOf({"remote"})), req("tag", nonEmptyText()),
                         opt("format", oneOf({"binary", "source"})), req("url", httpAddress()),
                         // Which outbound fetches the list, and nothing else of the HTTP client (its TLS
                         // options name certificate files).
                         opt("http_client", object({req("detour", oneOf({"proxy", "direct"}))})),
                         opt("update_interval", nonEmptyText())})},
  });
}

ShapePtr configShape() {
  return object({
      opt("log", object({opt("level", oneOf({"trace", "debug", "info", "warn", "error", "fatal", "panic"})),
                         opt("timestamp", boolean())})),
      opt("dns",
          object(
              {opt("servers",
                   list(byType(
                            {{"https", object({req("type", oneOf({"https"})), opt("tag", nonEmptyText()),
                                               req("server", host()), opt("detour", nonEmptyText())})},
                             {"local", object({req("type", oneOf({"local"})), opt("tag", nonEmptyText())})}}),
                        0, 4)),
               opt("final", nonEmptyText()),
               opt("strategy", oneOf({"prefer_ipv4", "prefer_ipv6", "ipv4_only", "ipv6_only"}))})),
      opt("inbounds", list(inboundShape(), 0, 1)),
      opt("outbounds", list(outboundShape(), 0, 2)),
      opt("route", object({opt("default_interface", interfaceName()), opt("auto_detect_interface", boolean()),
                           opt("default_domain_resolver", text()), opt("final", nonEmptyText()),
                           opt("rules", list(ruleShape(), 0, 16)),
                           opt("rule_set", list(remoteRuleSetShape(), 0, 8))})),
      // The control API answers on loopback at its one port, and only to callers that hold the
      // secret: without one, any local user could drive the root core through it.
      opt("experimental",
          object({opt("clash_api", object({req("external_controller", oneOf({"127.0.0.1:20806"})),
                                           req("secret", nonEmptyText())})),
                  opt("cache_file", object({opt("enabled", boolean())}))})),
  });
}

const Shape& allowlist() {
  static const ShapePtr root = configShape();
  return *root;
}

// --- the walk ---------------------------------------------------------------------------------

// A member name as it appears in a refusal: as it stands when it is a plain word, else quoted
// as JSON, so that an empty name, or one holding dots, brackets or control characters, can neither
// vanish from the text nor pass for another path.
std::string shown(const std::string& name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '$';
  });
  return plain ? name : J(name).dump();
}

std::string child(const std::string& path, const std::string& name) {
  return path.empty() ? shown(name) : path + "." + shown(name);
}

std::optional<std::string> walk(const Shape& shape, const J& v, const std::string& path);

std::optional<std::string> walkObject(const Shape& shape, const J& v, const std::string& path) {
  if (!v.is_object()) return path;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const Member* found = nullptr;
    for (const Member& m : shape.members) {
      if (m.name == it.key()) found = &m;
    }
    if (!found) return child(path, it.key());
    if (auto refused = walk(*found->shape, it.value(), child(path, it.key()))) return refused;
  }
  for (const Member& m : shape.members) {
    if (m.required && !v.contains(m.name)) return child(path, m.name);
  }
  return std::nullopt;
}

std::optional<std::string> walk(const Shape& shape, const J& v, const std::string& path) {
  switch (shape.kind) {
    case Shape::Kind::value:
      if (shape.accepts(v)) return std::nullopt;
      return path;
    case Shape::Kind::object:
      return walkObject(shape, v, path);
    case Shape::Kind::list: {
      if (!v.is_array() || v.size() < shape.minItems || v.size() > shape.maxItems) return path;
      for (size_t i = 0; i < v.size(); ++i) {
        if (auto refused = walk(*shape.item, v[i], path + "[" + std::to_string(i) + "]")) return refused;
      }
      return std::nullopt;
    }
    case Shape::Kind::byType: {
      if (!v.is_object()) return path;
      const auto type = v.find("type");
      if (type == v.end() || !type->is_string()) return child(path, "type");
      for (const auto& [name, variant] : shape.cases) {
        if (name == type->get_ref<const std::string&>()) return walkObject(*variant, v, path);
      }
      return child(path, "type");
    }
    case Shape::Kind::byMember: {
      if (!v.is_object()) return path;
      for (const auto& [name, variant] : shape.cases) {
        if (v.contains(name)) return walkObject(*variant, v, path);
      }
      return path;
    }
  }
  return path;
}

void collect(const Shape& shape, const std::string& path, std::vector<std::string>& out) {
  switch (shape.kind) {
    case Shape::Kind::value:
      return;
    case Shape::Kind::object:
      for (const Member& m : shape.members) {
        out.push_back(child(path, m.name));
        collect(*m.shape, child(path, m.name), out);
      }
      return;
    case Shape::Kind::list:
      return collect(*shape.item, path + "[]", out);
    case Shape::Kind::byType:
    case Shape::Kind::byMember:
      for (const auto& [name, variant] : shape.cases) {
        const std::string selector = shape.kind == Shape::Kind::byType ? "type=" + name : name;
        collect(*variant, path + "{" + selector + "}", out);
      }
      return;
  }
}

// --- the strict reader ------------------------------------------------------------------------

// The core matches member names without regard to letter case, with the two non-ASCII letters
// that fold to ASCII ("ſ" to s, the Kelvin sign to k); duplicates are found in that folded form.
std::string fold(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == 0xC5 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0xBF) {
      out.push_back('s');
      ++i;
    } else if (c == 0xE2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x84 &&
               static_cast<unsigned char>(name[i + 2]) == 0xAA) {
      out.push_back('k');
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Far deeper than any configuration we build; keeps a hostile text from nesting without end.
constexpr int kMaxDepth = 32;

}  // namespace

CoreConfigAllowlist::Verdict CoreConfigAllowlist::check(std::string_view text) {
  Verdict verdict;
  const std::string notJson = "not a JSON object";
  // The JSON reader skips a byte-order mark by itself; the core's does not, so neither do we. A
  // NUL ends the text for some readers and not for others.
  if (text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos) {
    verdict.refused = notJson;
    return verdict;
  }
  std::vector<std::set<std::string>> seen;
  std::optional<std::string> duplicate;
  int depth = 0;
  bool tooDeep = false;
  const J::parser_callback_t track = [&](int, J::parse_event_t event, J& parsed) {
    switch (event) {
      case J::parse_event_t::object_start:
        seen.emplace_back();
        [[fallthrough]];
      case J::parse_event_t::array_start:
        if (++depth > kMaxDepth) tooDeep = true;
        break;
      case J::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        [[fallthrough]];
      case J::parse_event_t::array_end:
        --depth;
        break;
      case J::parse_event_t::key:
        if (!seen.empty() && parsed.is_string() &&
            !seen.back().insert(fold(parsed.get_ref<const std::string&>())).second && !duplicate)
          duplicate = parsed.get<std::string>();
        break;
      default:
        break;
    }
    return true;
  };
  // Comments and trailing commas are syntax errors here (the reader's defaults); invalid UTF-8
  // and lone surrogates are too.
  J root = J::parse(text, track, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (root.is_discarded() || !root.is_object() || tooDeep) {
    verdict.refused = notJson;
    return verdict;
  }
  if (duplicate) {
    verdict.refused = "duplicate member " + shown(*duplicate);
    return verdict;
  }
  if (auto refused = refusedMember(root)) {
    verdict.refused = std::move(refused);
    return verdict;
  }
  verdict.tree = std::move(root);
  return verdict;
}

std::optional<std::string> CoreConfigAllowlist::refusedMember(const J& config) {
  if (!config.is_object()) return std::string("not a JSON object");
  return walk(allowlist(), config, "");
}

std::string CoreConfigAllowlist::canonicalText(const J& config) {
  return config.dump(2, ' ', /*ensure_ascii=*/false, J::error_handler_t::strict) + "\n";
}

std::vector<std::string> CoreConfigAllowlist::memberPaths() {
  std::vector<std::string> out;
  collect(allowlist(), "", out);
  return out;
}

}  // namespace kelvra
