/*
 * Converts imported keys to and from their stored JSON objects, derives a key's id from its link,
 * and writes and reads the addedAt text. fromJson throws std::invalid_argument for a missing or
 * non-text id or link, and falls back to the caller's time for an unreadable addedAt. toJson
 * writes formatTime's text, which parseTime reads back, keeping the part below the millisecond in
 * addedAtMicros.
 */
#include "custom_key.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <stdexcept>

namespace {
QString textOf(const nlohmann::ordered_json& v) {
  return QString::fromStdString(v.get<std::string>());
}
}  // namespace

nlohmann::ordered_json CustomKey::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = id.toStdString();
  j["name"] = name.toStdString();
  j["link"] = link.toStdString();
  j["addedAt"] = formatTime(addedAt, addedAtMicros).toStdString();
  return j;
}

CustomKey CustomKey::fromJson(const nlohmann::ordered_json& json, const QDateTime& now) {
  if (!json.is_object()) throw std::invalid_argument("custom key is not an object");
  const auto id = json.find("id");
  const auto link = json.find("link");
  if (id == json.end() || !id->is_string()) throw std::invalid_argument("custom key without a text id");
  if (link == json.end() || !link->is_string()) throw std::invalid_argument("custom key without a text link");
  CustomKey key;
  key.id = textOf(*id);
  key.link = textOf(*link);
  const auto name = json.find("name");
  // A null name is treated like a missing one and leaves the name empty; any other non-text value
  // throws.
  if (name != json.end() && !name->is_null()) {
    if (!name->is_string()) throw std::invalid_argument("custom key name is not a text");
    key.name = textOf(*name);
  }
  const auto added = json.find("addedAt");
  if (added == json.end() || !added->is_string() ||
      !parseTime(textOf(*added), &key.addedAt, &key.addedAtMicros)) {
    key.addedAt = now;
    key.addedAtMicros = 0;
  }
  return key;
}

std::uint32_t CustomKey::hash32(const QString& text) {
  // Each UTF-8 byte is XORed in and then multiplied by the prime, wrapping modulo 2^32 through
  // unsigned overflow.
  std::uint32_t h = 2166136261u;
  const QByteArray bytes = text.toUtf8();
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

QString CustomKey::idFor(const QString& link) {
  return QStringLiteral("key-") + QString::number(hash32(link), 16);
}

QString CustomKey::formatTime(const QDateTime& time, int micros) {
  const QDateTime local = time.toLocalTime();
  QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  // Micros 45 appends "045", so ".123" becomes ".123045"; zero appends nothing.
  if (micros > 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
  return text;
}

bool CustomKey::parseTime(const QString& text, QDateTime* time, int* micros) {
  static const QRegularExpression re(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,6}))?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) return false;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  // The fraction is padded to six digits: "1234" becomes "123400", giving 123 ms and 400 micros;
  // no fraction gives zero.
  const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
  const int usec = fraction.toInt();
  const QTime clock(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), usec / 1000);
  // The pattern checks only digit counts, so month 13 or hour 25 is refused here.
  if (!date.isValid() || !clock.isValid()) return false;
  const QString zone = m.captured(8);
  QDateTime result;
  if (zone.isEmpty()) {
    result = QDateTime(date, clock);  // local time
  } else if (zone == QLatin1String("Z")) {
    result = QDateTime(date, clock, QTimeZone::utc()).toLocalTime();
  } else {
    const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
    const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
    // "+05:30" gives 19800 seconds; "-08" has no minutes, so mid(2) is empty and reads as 0,
    // giving -28800.
    const int offset = sign * (digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60);
    result = QDateTime(date, clock, QTimeZone(offset)).toLocalTime();
  }
  if (!result.isValid()) return false;
  *time = result;
  *micros = usec % 1000;
  return true;
}
