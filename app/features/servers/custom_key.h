#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>

// A proxy key the user imported. Immutable; the link is a secret and never logged.
struct CustomKey {
  QString id;         // "key-" + lower-case hex of a 32-bit hash of the link as imported
  QString name;       // the user's name for it; may be empty
  QString link;       // the share link, trimmed
  QDateTime addedAt;  // local time of the import
  // Microseconds below the millisecond of addedAt. QDateTime stops at milliseconds; a stored
  // time with microseconds keeps them through a read and a write.
  int addedAtMicros = 0;

  // The stored object: "id", "name", "link", "addedAt" in this order; addedAt is the local
  // date-time in ISO 8601 without a zone, with milliseconds and, when not zero, microseconds
  // ("2025-03-01T18:04:05.123", "2025-03-01T18:04:05.123456").
  nlohmann::ordered_json toJson() const;
  // Reads the stored object. "id" and "link" must be texts (std::invalid_argument otherwise);
  // a missing "name" is the empty name; a missing or unreadable "addedAt" is `now`.
  static CustomKey fromJson(const nlohmann::ordered_json& json, const QDateTime& now);

  // The id a link gets on import: the 32-bit FNV-1a hash of its UTF-8 bytes, as "key-" and
  // lower-case hexadecimal without leading zeros. FNV-1a is stable across builds, platforms
  // and processes (unlike std::hash or qHash with its per-process seed), so the same link
  // always gets the same id.
  static QString idFor(const QString& link);
  static std::uint32_t hash32(const QString& text);

  // The addedAt text and its reading (also accepts a zone designator, which is then honoured).
  static QString formatTime(const QDateTime& time, int micros);
  static bool parseTime(const QString& text, QDateTime* time, int* micros);

  bool operator==(const CustomKey& other) const = default;
};
