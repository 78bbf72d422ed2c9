/*
 * Splits a share link into the LinkUri fields and checks the host and port as it goes, throwing
 * KeyFormatError at the first fault. LinkParams::fromQuery turns the query text into name/value
 * pairs. The host checks (IPv4, IPv6, host name) back both the parser and serverAddress, which
 * percent-decodes a host and converts an internationalised name to ASCII before accepting it. Only
 * the message of fail reaches the caller, never the input.
 */
#include "link_uri.h"

#include "key_format_error.h"
#include "link_text.h"

#include <QString>
#include <QUrl>

namespace {
// The message holds the fault and a byte offset only.
[[noreturn]] void fail(const char* what, std::size_t offset) {
  throw KeyFormatError(std::string("URI: ") + what + " at offset " + std::to_string(offset));
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// unreserved / sub-delims, plus anything non-ASCII (an internationalised name as typed).
bool isRegNameChar(char c) {
  if (static_cast<unsigned char>(c) >= 0x80) return true;
  if (isAlpha(c) || isDigit(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

bool isLdhChar(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '_';
}

// Digit runs are capped at three, so "1234" stops before its fourth digit and then fails on a
// character that is not a dot. Leading zeros ("01"), values above 255 and a part count other than
// four are refused.
bool isIpv4(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    int value = 0;
    while (i < s.size() && isDigit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
    const std::size_t len = i - start;
    if (len == 0 || value > 255 || (len > 1 && s[start] == '0')) return false;
    ++parts;
    if (i == s.size()) return parts == 4;
    if (s[i] != '.' || parts == 4) return false;
    ++i;
  }
}
}  // namespace

// Example: "2001:db8::1" reads 2001 and db8, sets compressed at "::", then reads 1, giving three
// groups, which passes because compressed allows at most seven. A run of five hex digits stops
// after four and fails on the next character.
bool isIpv6Literal(std::string_view s) {
  if (s.size() < 2) return false;
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (s.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
    if (i == s.size()) return true;
  } else if (s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    std::size_t start = i;
    while (i < s.size() && isHex(s[i]) && i - start < 4) ++i;
    if (i < s.size() && s[i] == '.') {
      // An embedded IPv4 address closes the address and counts as two groups.
      if (!isIpv4(s.substr(start))) return false;
      groups += 2;
      i = s.size();
      break;
    }
    if (i == start) return false;
    ++groups;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    // A second ":" right after a separator is the one allowed "::"; a repeat returns false.
    if (i < s.size() && s[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == s.size()) break;
    } else if (i == s.size()) {
      return false;  // a single trailing ":"
    }
  }
  // Without "::" all eight groups must be written; with it, the elided part stands for at least
  // one group.
  return compressed ? groups <= 7 : groups == 8;
}

bool isIpv4Literal(std::string_view s) {
  return isIpv4(s);
}

bool isHostName(std::string_view s) {
  // The final dot is dropped before the 253-character limit is checked.
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  if (s.empty() || s.size() > 253) return false;
  bool lastAllDigits = true;
  std::size_t start = 0;
  while (true) {
    std::size_t end = s.find('.', start);
    if (end == std::string_view::npos) end = s.size();
    const std::string_view label = s.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    lastAllDigits = true;
    for (char c : label) {
      if (!isLdhChar(c)) return false;
      lastAllDigits = lastAllDigits && isDigit(c);
    }
    if (end == s.size()) break;
    start = end + 1;
  }
  // Only the last label decides, because lastAllDigits is reset for each label.
  return !lastAllDigits;
}

std::optional<std::string> serverAddress(std::string_view host) {
  std::string text = linktext::percentDecode(host);
  // Decoding comes first, so escaped brackets or digits are judged in decoded form.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
    if (!isIpv6Literal(text)) return std::nullopt;
    return text;
  }
  if (isIpv4(text) || isIpv6Literal(text)) return text;
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) {
    // The core and the resolver take names in their ASCII form only.
    const QByteArray ace = QUrl::toAce(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // An empty result means Qt could not convert the name.
    if (ace.isEmpty()) return std::nullopt;
    text = ace.toStdString();
  }
  if (!isHostName(text)) return std::nullopt;
  return text;
}

const std::string* LinkParams::get(std::string_view name) const {
  for (auto it = _values.rbegin(); it != _values.rend(); ++it)
    if (it->first == name) return &it->second;
  return nullptr;
}

const std::string* LinkParams::nonEmpty(std::string_view name) const {
  const std::string* v = get(name);
  return v && !v->empty() ? v : nullptr;
}

LinkParams LinkParams::fromQuery(std::string_view query) {
  LinkParams out;
  std::size_t i = 0;
  // The <= bound lets the piece after the last "&" be read; an empty query ends after one empty
  // piece, and a trailing "&" adds only an empty piece that is skipped.
  while (i <= query.size()) {
    std::size_t amp = query.find('&', i);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view piece = query.substr(i, amp - i);
    if (!piece.empty()) {
      // Only the first "=" splits, so "a=b=c" gives name "a" and value "b=c".
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        out.set(linktext::formDecode(piece), std::string());
      else
        out.set(linktext::formDecode(piece.substr(0, eq)), linktext::formDecode(piece.substr(eq + 1)));
    }
    i = amp + 1;
  }
  return out;
}

LinkUri LinkUri::parse(std::string_view text) {
  // The whole text is scanned before anything else, so the offsets refer to the raw link; bytes
  // from 0x80 are not control characters.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (isControl(text[i])) fail("control character", i);

  LinkUri uri;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) fail("missing scheme", 0);
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
      fail("invalid character in scheme", i);
  }
  uri.scheme = std::string(text.substr(0, colon));
  if (text.substr(colon + 1, 2) != "//") fail("missing authority", colon + 1);

  const std::size_t authStart = colon + 3;
  // The authority ends at the first "/", "?" or "#" after "//".
  std::size_t authEnd = text.find_first_of("/?#", authStart);
  if (authEnd == std::string_view::npos) authEnd = text.size();
  const std::string_view authority = text.substr(authStart, authEnd - authStart);

  std::size_t hostStart = 0;
  // rfind makes the last "@" end the user-info: "a@b@host" gives user-info "a@b" and host "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    uri.userInfo = std::string(authority.substr(0, at));
    hostStart = at + 1;
  }
  std::string_view hostPort = authority.substr(hostStart);
  const std::size_t base = authStart + hostStart;  // offset of hostPort in text

  std::string_view portText;
  bool hasPort = false;
  if (!hostPort.empty() && hostPort[0] == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) fail("unterminated IPv6 address", base);
    const std::string_view literal = hostPort.substr(1, close - 1);
    if (!isIpv6Literal(literal)) fail("invalid IPv6 address", base + 1);
    uri.host = linktext::lower(literal);
    const std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') fail("unexpected character after IPv6 address", base + close + 1);
      portText = rest.substr(1);
      hasPort = true;
    }
  } else {
    const std::size_t portColon = hostPort.find(':');
    const std::string_view host = hostPort.substr(0, portColon);
    for (std::size_t i = 0; i < host.size(); ++i) {
      const char c = host[i];
      // A valid %XX escape is skipped as one unit and left encoded here; serverAddress decodes it.
      if (c == '%' && i + 2 < host.size() && isHex(host[i + 1]) && isHex(host[i + 2])) {
        i += 2;
        continue;
      }
      if (!isRegNameChar(c)) fail("invalid character in host", base + i);
    }
    uri.host = linktext::lower(host);
    if (portColon != std::string_view::npos) {
      portText = hostPort.substr(portColon + 1);
      hasPort = true;
    }
  }
  if (hasPort) {
    // portText always ends at authEnd, so its start offset is derived from there.
    const std::size_t portOffset = authEnd - portText.size();
    long value = 0;
    for (std::size_t i = 0; i < portText.size(); ++i) {
      if (!isDigit(portText[i])) fail("invalid port", portOffset + i);
      value = value * 10 + (portText[i] - '0');
      // The limit is checked after every digit, so the running value cannot overflow: "65536"
      // fails at its last digit. An empty port after ":" leaves port 0.
      if (value > 65535) fail("port out of range", portOffset);
    }
    uri.port = static_cast<int>(value);
  }

  std::string_view rest = text.substr(authEnd);
  // The fragment is cut off before the query is looked for, so a "?" inside the fragment stays in
  // the fragment.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    uri.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    uri.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  uri.path = std::string(rest);
  return uri;
}
