/*
 * Brings a parsed key's outbound JSON into line with what the core accepts. fit first adjusts the
 * TLS block for every type, then dispatches on the outbound's "type" to the VLESS, VMess or
 * Shadowsocks rules. Each rule does one of three things: it rewrites a value to the core's own
 * spelling, appends a warning to the key when the connection will differ from the link, or throws
 * KeyFormatError to refuse the whole key. The helpers at the top lower-case text, test a name
 * against a fixed list and read string members with an empty fallback.
 */
#include "core_compat.h"

#include "core/vpn/key_format_error.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace {
using json = nlohmann::ordered_json;

// Lower-cases byte by byte; the unsigned char parameter keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

template <std::size_t N>
bool oneOf(const std::string& value, const std::array<std::string_view, N>& list) {
  // An exact, case-sensitive match, so callers lower-case first.
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string text(const json& object, const char* member) {
  const auto it = object.find(member);
  // The member's string, or an empty string when the member is absent or not a string, so a number
  // in place of text reads as empty.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// The uTLS fingerprints the core knows by name.
constexpr std::array<std::string_view, 15> kFingerprints = {"chrome",
                                                            "chrome_psk",
                                                            "chrome_psk_shuffle",
                                                            "chrome_padding_psk_shuffle",
                                                            "chrome_pq",
                                                            "chrome_pq_psk",
                                                            "firefox",
                                                            "edge",
                                                            "safari",
                                                            "360",
                                                            "qq",
                                                            "ios",
                                                            "android",
                                                            "random",
                                                            "randomized"};

// Normalises the uTLS fingerprint and checks the REALITY key and short id. An unknown fingerprint
// is replaced with a warning, while a bad key or short id throws.
void fitTls(json& tls, QStringList& warnings) {
  if (tls.contains("utls") && tls["utls"].is_object()) {
    json& utls = tls["utls"];
    const std::string given = text(utls, "fingerprint");
    const std::string name = lower(given);
    if (name.empty()) {
      // The core reads no fingerprint as chrome.
    } else if (oneOf(name, kFingerprints)) {
      // Stores the lower-cased spelling: "Chrome" becomes "chrome".
      utls["fingerprint"] = name;
    } else {
      // The handshake only looks like another browser's: the server accepts any of them.
      utls["fingerprint"] = "chrome";
      // The warning quotes the name as it was given, before lower-casing.
      warnings << QStringLiteral("отпечаток uTLS «%1» ядро не знает, используется chrome").arg(q(given));
    }
  }
  // With a reality member present, a public key is required even when the member is otherwise
  // empty: no key reads as empty and refuses.
  if (!tls.contains("reality")) return;
  json& reality = tls["reality"];
  // The core reads the key as unpadded URL-safe base64 of 32 bytes and the short id as at most
  // eight bytes of hex; anything else stops it at start-up.
  std::string key = text(reality, "public_key");
  while (!key.empty() && key.back() == '=') key.pop_back();
  // The key is decoded as URL-safe base64 after its '=' padding is stripped, with any decoding
  // error fatal; 32 bytes unpadded is 43 characters.
  const auto decoded =
      QByteArray::fromBase64Encoding(QByteArray::fromStdString(key),
                                     QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (key.empty() || !decoded || decoded.decoded.size() != 32)
    throw KeyFormatError("reality: публичный ключ (pbk) не подходит — нужен ключ x25519 в base64");
  // Writes the key back without padding, the form the core reads.
  reality["public_key"] = key;
  // Checked only when present; an empty short id passes, since all_of holds on an empty string and
  // a length of 0 is even.
  if (reality.contains("short_id")) {
    const std::string sid = text(reality, "short_id");
    const bool hex = std::all_of(sid.begin(), sid.end(),
                                 [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    // Odd lengths and more than 16 hex digits refuse: "abc" fails on length, while
    // "0123456789abcdef" passes.
    if (!hex || sid.size() % 2 != 0 || sid.size() > 16)
      throw KeyFormatError("reality: short id (sid) должен быть шестнадцатеричным, не длиннее 16 знаков");
  }
}

// Accepts no flow or plain Vision, maps the UDP-443 variant onto Vision and refuses any other
// flow.
void fitVless(json& out) {
  const std::string flow = text(out, "flow");
  if (flow.empty() || flow == "xtls-rprx-vision") return;
  // Xray's variant of Vision that also lets UDP to port 443 through: the same flow on the wire.
  if (flow == "xtls-rprx-vision-udp443") {
    out["flow"] = "xtls-rprx-vision";
    return;
  }
  // Case is not folded here, so "XTLS-RPRX-VISION" is refused.
  throw KeyFormatError("vless: поток «" + flow + "» ядро не умеет");
}

void fitVmess(json& out, QStringList& warnings) {
  static constexpr std::array<std::string_view, 6> kSecurity = {
      "auto", "none", "zero", "aes-128-cfb", "aes-128-gcm", "chacha20-poly1305"};
  const std::string given = text(out, "security");
  const std::string name = lower(given);
  // Listed names are stored lower-cased: "AES-128-GCM" becomes "aes-128-gcm". An absent security
  // is not in the list, so it falls through and becomes auto without a warning.
  if (oneOf(name, kSecurity)) {
    out["security"] = name;
    return;
  }
  // The client picks the cipher and the server follows it, so another one still connects.
  out["security"] = "auto";
  if (!given.empty())
    warnings << QStringLiteral("шифрование vmess «%1» ядро не знает, выбрано auto").arg(q(given));
}

// SIP003 options "a=b;c;d=e" as (name, value) pairs.
std::vector<std::pair<std::string, std::string>> pluginOptions(const std::string& opts) {
  // Splits on ';' and then at the first '=': "obfs=http;fast;" gives (obfs, http) and (fast, "").
  // Empty parts from doubled or trailing separators are skipped, and backslashes are kept as plain
  // characters.
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // The <= lets the part after the last ';', or the whole text when there is no ';', be read once;
  // start then passes the end and the loop stops.
  while (start <= opts.size()) {
    std::size_t end = opts.find(';', start);
    if (end == std::string::npos) end = opts.size();
    const std::string part = opts.substr(start, end - start);
    if (!part.empty()) {
      const std::size_t eq = part.find('=');
      out.emplace_back(part.substr(0, eq), eq == std::string::npos ? std::string() : part.substr(eq + 1));
    }
    start = end + 1;
  }
  return out;
}

// Checks the method, the 2022 keys and the plugin with its options, throwing on anything the core
// cannot run; unlike the other rules it never warns.
void fitShadowsocks(json& out) {
  static constexpr std::array<std::string_view, 18> kMethods = {"none",
                                                                "aes-128-gcm",
                                                                "aes-192-gcm",
                                                                "aes-256-gcm",
                                                                "chacha20-ietf-poly1305",
                                                                "xchacha20-ietf-poly1305",
                                                                "2022-blake3-aes-128-gcm",
                                                                "2022-blake3-aes-256-gcm",
                                                                "2022-blake3-chacha20-poly1305",
                                                                "aes-128-ctr",
                                                                "aes-192-ctr",
                                                                "aes-256-ctr",
                                                                "aes-128-cfb",
                                                                "aes-192-cfb",
                                                                "aes-256-cfb",
                                                                "rc4-md5",
                                                                "chacha20-ietf",
                                                                "xchacha20"};
  const std::string given = text(out, "method");
  std::string method = lower(given);
  // Some programs write the IETF variant without its suffix.
  if (method == "chacha20-poly1305") method = "chacha20-ietf-poly1305";
  // The message quotes the method as given, before lower-casing and renaming.
  if (!oneOf(method, kMethods)) throw KeyFormatError("ss: метод «" + given + "» ядро не умеет");
  out["method"] = method;

  // rfind at position 0 serves as a prefix test for the 2022 family.
  if (method.rfind("2022-", 0) == 0) {
    // Each key (a server key and a user key, separated by ":") is base64 of the cipher's key.
    const int size = method == "2022-blake3-aes-128-gcm" ? 16 : 32;
    const std::string password = text(out, "password");
    std::size_t start = 0;
    // Checks each ':'-separated part in turn: "k1:k2" checks k1 and then k2, and an empty part, as
    // after a trailing ':', refuses. These parts use the standard base64 alphabet, unlike the
    // REALITY key.
    while (true) {
      const std::size_t end = password.find(':', start);
      const std::string part =
          password.substr(start, end == std::string::npos ? std::string::npos : end - start);
      const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(part),
                                                          QByteArray::AbortOnBase64DecodingErrors);
      if (part.empty() || !decoded || decoded.decoded.size() != size)
        throw KeyFormatError("ss: для " + method + " пароль должен быть ключом base64 из " +
                             std::to_string(size) + " байт");
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  // A present plugin member must name one of the two plugins below; an empty or non-string value
  // reads as empty and reaches the final refusal.
  if (!out.contains("plugin")) return;
  const std::string plugin = text(out, "plugin");
  const auto options = pluginOptions(text(out, "plugin_opts"));
  // When a name repeats, the last value wins: "mode=quic;mode=grpc" is judged by grpc.
  const auto option = [&](const char* name) -> const std::string* {
    const std::string* found = nullptr;
    for (const auto& [key, value] : options)
      if (key == name) found = &value;
    return found;
  };
  // A missing obfs option passes; only a value other than http or tls refuses.
  if (plugin == "obfs-local") {
    const std::string* mode = option("obfs");
    if (mode && *mode != "http" && *mode != "tls")
      throw KeyFormatError("ss: режим obfs «" + *mode + "» ядро не умеет (только http и tls)");
  } else if (plugin == "v2ray-plugin") {
    const std::string* mode = option("mode");
    if (mode && *mode != "websocket" && *mode != "quic")
      throw KeyFormatError("ss: режим v2ray-plugin «" + *mode + "» ядро не умеет (только websocket и quic)");
    // When given, mux must be one or more ASCII digits: "mux=" and "mux=8x" both refuse.
    if (const std::string* mux = option("mux");
        mux &&
        (mux->empty() || !std::all_of(mux->begin(), mux->end(), [](char c) { return c >= '0' && c <= '9'; })))
      throw KeyFormatError("ss: mux у v2ray-plugin должен быть числом");
  } else {
    throw KeyFormatError("ss: плагин «" + plugin + "» ядро не умеет (только obfs-local и v2ray-plugin)");
  }
}
}  // namespace

void CoreCompat::fit(ParsedKey& key) {
  json& out = key.outbound;
  // A tls member that is not an object is left untouched.
  if (out.contains("tls") && out["tls"].is_object()) fitTls(out["tls"], key.warnings);
  const std::string type = text(out, "type");
  // Types other than these three pass with only the TLS step applied.
  if (type == "vless") fitVless(out);
  if (type == "vmess") fitVmess(out, key.warnings);
  if (type == "shadowsocks") fitShadowsocks(out);
}
