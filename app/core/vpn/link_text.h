#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Byte-level text helpers of the share-link parser. Everything here works on UTF-8 in
// std::string so that the parser runs without a round trip through UTF-16 per step; none of
// these functions throws or allocates more than a small multiple of its input.
namespace linktext {

// Length in bytes of the white-space character that starts at s[i], or 0 when there is none.
// White space is the ASCII set (tab, line feed, vertical tab, form feed, carriage return,
// space) and the Unicode space separators that pasted text carries (no-break space, the
// U+2000 block, line and paragraph separators, ideographic space, the byte-order mark, …).
std::size_t spaceAt(std::string_view s, std::size_t i);
std::string_view trim(std::string_view s);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s);

// The link parser's base64 rule: trim; "-" → "+", "_" → "/"; non-empty and only base64
// characters; padded with "=" to a multiple of four; standard base64; strict UTF-8.
std::optional<std::string> tryBase64(std::string_view s);

// Tolerant percent-decoding: every maximal run of %XX escapes is decoded as UTF-8 on its own,
// and a run that is not valid UTF-8 stays as written, as does a "%" without two hex digits.
// "+" stays "+".
std::string percentDecode(std::string_view s);
// Form decoding of one query key or value: "+" is a space, then percentDecode.
std::string formDecode(std::string_view s);

// Case mapping: ASCII directly, anything else through Unicode rules.
std::string lower(std::string_view s);
std::string upper(std::string_view s);

bool startsWith(std::string_view s, std::string_view prefix);
bool contains(std::string_view s, std::string_view needle);

}  // namespace linktext
