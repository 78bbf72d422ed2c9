#pragma once

#include "core/vpn/key_format_error.h"
#include "core/vpn/parsed_key.h"

#include <QString>
#include <QStringList>

#include <optional>

// Turns proxy share links ("keys") of four kinds — vless://, vmess://, trojan://, ss:// — into
// the core's outbound, a display name, a protocol label and warnings, and finds such links in
// arbitrary text. Every function is pure. The input comes from the clipboard and from the
// network: nothing it holds may crash, hang or blow up the parser, and no link ever ends up
// in an error message.
class KeyParser {
 public:
  // The parsed key, or KeyFormatError with a Russian message (or the URI or JSON reader's own
  // text when the link is malformed at that level).
  static ParsedKey parse(const QString& link);

  // Every share link in the text, once each, in order of first appearance. A token that is
  // not a link itself but decodes as base64 to text holding links (a subscription body)
  // contributes the links on its lines. Never fails.
  static QStringList extractLinks(const QString& text);

  // The trimmed text starts with one of the four schemes (any case).
  static bool looksLikeKey(const QString& text);

  // Tolerant percent-decoding for names taken from links: runs of escapes that are not valid
  // UTF-8 (and stray "%") stay as written; "+" stays "+". Never fails.
  static QString _decode(const QString& text);

  // The base64 rule of links and subscription bodies: URL-safe or standard alphabet, padding
  // optional, the result must be UTF-8. Absent on any failure.
  static std::optional<QString> _tryBase64(const QString& text);
};
