/*
 * Byte-level UTF-8 helpers for the link parser: white-space detection and trimming over ASCII and
 * Unicode spaces, a strict UTF-8 validator, and a base64 decoder and a percent decoder that both
 * lean on that validator to refuse or keep bytes. Case mapping takes a byte loop for ASCII and
 * QString otherwise. No state is shared between calls.
 */
#include "link_text.h"

#include <QString>

#include <array>
#include <cstdint>

namespace linktext {

std::size_t spaceAt(std::string_view s, std::size_t i) {
  // Reads past the end yield 0, which matches no byte tested below, so a multi-byte space cut off
  // at the end counts as no space instead of reading out of bounds.
  const auto at = [&](std::size_t k) -> unsigned char {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : 0;
  };
  const unsigned char c = at(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  const unsigned char c1 = at(i + 1), c2 = at(i + 2);
  switch (c) {
    case 0xC2:  // U+0085, U+00A0
      return (c1 == 0x85 || c1 == 0xA0) ? 2 : 0;
    case 0xE1:  // U+1680
      return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;
    case 0xE2:
      // U+2000..U+200A, U+2028, U+2029, U+202F
      if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) return 3;
      if (c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
      return 0;
    case 0xE3:  // U+3000
      return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;
    case 0xEF:  // U+FEFF
      return (c1 == 0xBB && c2 == 0xBF) ? 3 : 0;
    default:
      return 0;
  }
}

namespace {
// Length of the white-space character that ends at s[end - 1], or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  // A three-byte space such as U+3000 ending at end is found only at len 3, because spaceAt
  // returns 0 for a bare continuation byte, so its tail is never taken for a shorter space.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len)
    if (spaceAt(s, end - len) == len) return len;
  return 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::array<signed char, 256> makeBase64Table() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  // The URL-safe alphabet's two letters read as their standard counterparts.
  t['-'] = 62;
  t['_'] = 63;
  return t;
}
constexpr auto kBase64 = makeBase64Table();

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e) {
    const std::size_t n = spaceAt(s, b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    const std::size_t n = spaceBefore(s, e);
    // The e - n < b guard keeps the end from moving past the start.
    if (n == 0 || e - n < b) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0, 0xC1, bytes from 0xF5 and bare continuation bytes all reach the failing branch.
    // Example: E0 80 80 is refused by lo = 0xA0, and ED A0 80 (a surrogate) by hi = 0x9F.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    if (i + len > n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

std::optional<std::string> tryBase64(std::string_view input) {
  const std::string_view s = trim(input);
  if (s.empty()) return std::nullopt;
  // Count the data characters and check that "=" appears only as trailing padding.
  std::size_t data = s.size();
  while (data > 0 && s[data - 1] == '=') --data;
  for (std::size_t i = 0; i < data; ++i)
    if (kBase64[static_cast<unsigned char>(s[i])] < 0) return std::nullopt;
  // After padding to a multiple of four the padding may be at most two characters, and a
  // lone data character in the last group cannot encode a byte.
  const std::size_t padded = (s.size() + 3) / 4 * 4;
  // Example: "QQ" has data 2 and padded 4, so its two implied padding characters pass; "QQ==="
  // gives padded 8 and is refused, and so is "Q" because data % 4 == 1.
  if (padded - data > 2 || data % 4 == 1) return std::nullopt;

  const auto at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(kBase64[static_cast<unsigned char>(s[i])]);
  };
  // Three bytes per full group plus at most two for a partial last group, so the writes stay
  // inside the buffer; the resize drops the excess.
  std::string out(data / 4 * 3 + 2, '\0');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 4 <= data; i += 4) {
    const std::uint32_t v = at(i) << 18 | at(i + 1) << 12 | at(i + 2) << 6 | at(i + 3);
    *o++ = static_cast<char>(v >> 16);
    *o++ = static_cast<char>(v >> 8);
    *o++ = static_cast<char>(v);
  }
  if (data - i >= 2) {
    // Example: "QUI" has no full group; with Q=16, U=20 and I=8 the value yields bytes 65 and 66,
    // "AB". Two data characters give one byte, three give two.
    const std::uint32_t v = at(i) << 18 | at(i + 1) << 12 | (data - i == 3 ? at(i + 2) << 6 : 0);
    *o++ = static_cast<char>(v >> 16);
    if (data - i == 3) *o++ = static_cast<char>(v >> 8);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  // Decoded bytes that are not strict UTF-8 (binary data) make the whole decode fail.
  if (!validUtf8(out)) return std::nullopt;
  return out;
}

std::string percentDecode(std::string_view s) {
  if (s.find('%') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::string run;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '%' || i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    const std::size_t start = i;
    run.clear();
    // The whole run is judged at once, so a character split over several escapes decodes together.
    // Example: in "%D0%9F%FF" the trailing FF makes the run invalid, so all nine characters stay
    // as written.
    while (i + 2 < s.size() && s[i] == '%' && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      run.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 3;
    }
    if (validUtf8(run))
      out += run;
    else
      out.append(s.substr(start, i - start));
  }
  return out;
}

std::string formDecode(std::string_view s) {
  // Replacing "+" before percent-decoding keeps an escaped "%2B" a literal plus.
  if (s.find('+') == std::string_view::npos) return percentDecode(s);
  std::string spaced(s);
  for (char& c : spaced)
    if (c == '+') c = ' ';
  return percentDecode(spaced);
}

std::string lower(std::string_view s) {
  // Only non-ASCII text pays for the round trip through QString.
  if (!isAscii(s)) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
  }
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper(std::string_view s) {
  if (!isAscii(s)) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUpper().toStdString();
  }
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  // substr clamps to the length of s, so a prefix longer than s compares unequal instead of
  // throwing.
  return s.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

}  // namespace linktext
