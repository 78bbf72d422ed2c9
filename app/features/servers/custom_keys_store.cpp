#include "custom_keys_store.h"

#include "core/async/off_thread.h"
#include "core/storage/secure_store.h"

#include <QDebug>

namespace {
// Below this many keys the text is made on the event loop: a thread costs more than the work.
constexpr int kOffThreadFrom = 500;
}  // namespace

CustomKeysStore::CustomKeysStore(SecureStore* store) : _store(store ? store : &SecureStore::shared()) {}

namespace {
// A JSON string as the JSON library writes it (UTF-8 kept, quotes, backslashes and control
// characters escaped), written straight into the output: building a document of thousands of
// objects first costs several times more.
void appendJsonString(QByteArray& out, const QString& text) {
  static const char* const hex = "0123456789abcdef";
  const QByteArray utf8 = text.toUtf8();
  out += '"';
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += hex[u >> 4];
          out += hex[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}
}  // namespace

QByteArray CustomKeysStore::encode(const QList<CustomKey>& keys) {
  // The same text as CustomKey::toJson() of each key in an array, dumped compactly.
  QByteArray out;
  out.reserve(keys.size() * 256 + 2);
  out += '[';
  for (qsizetype i = 0; i < keys.size(); ++i) {
    const CustomKey& key = keys[i];
    if (i > 0) out += ',';
    out += "{\"id\":";
    appendJsonString(out, key.id);
    out += ",\"name\":";
    appendJsonString(out, key.name);
    out += ",\"link\":";
    appendJsonString(out, key.link);
    out += ",\"addedAt\":";
    appendJsonString(out, CustomKey::formatTime(key.addedAt, key.addedAtMicros));
    out += '}';
  }
  out += ']';
  return out;
}

QList<CustomKey> CustomKeysStore::decode(const QByteArray& text, const QDateTime& now) {
  QList<CustomKey> keys;
  if (text.trimmed().isEmpty()) return keys;
  try {
    const auto json = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
    if (!json.is_array()) return {};
    keys.reserve(static_cast<qsizetype>(json.size()));
    for (const auto& element : json) keys.append(CustomKey::fromJson(element, now));
  } catch (const std::exception& e) {
    qDebug().noquote() << "[KelvraVPN] custom keys unreadable:" << QString::fromUtf8(e.what()).left(120);
    return {};
  }
  return keys;
}

QCoro::Task<QList<CustomKey>> CustomKeysStore::read() {
  std::optional<QString> stored;
  try {
    stored = co_await _store->read(QString::fromLatin1(SecureKeys::customKeys));
  } catch (const std::exception& e) {
    qDebug().noquote() << "[KelvraVPN] custom keys unreadable:" << QString::fromUtf8(e.what());
  }
  if (!stored || stored->isEmpty()) co_return QList<CustomKey>{};
  const QDateTime now = QDateTime::currentDateTime();
  if (stored->size() < kOffThreadFrom * 100) co_return decode(stored->toUtf8(), now);
  // A long list is converted to UTF-8 and read off the event loop. The job is made in a
  // statement of its own: GCC 12 mishandles closures that are temporaries of a co_await
  // expression.
  const QString whole = *stored;
  auto job = kelvra::runOffThread([whole, now] { return decode(whole.toUtf8(), now); });
  QList<CustomKey> keys = co_await std::move(job);
  co_return keys;
}

QCoro::Task<void> CustomKeysStore::write(QList<CustomKey> keys) {
  // (No co_await inside a conditional expression: GCC destroys its temporaries too early.)
  // A long list's text is made and converted off the event loop, both in proportion to its size.
  QString text;
  if (keys.size() < kOffThreadFrom) {
    text = QString::fromUtf8(encode(keys));
  } else {
    auto job = kelvra::runOffThread([keys] { return QString::fromUtf8(encode(keys)); });
    text = co_await std::move(job);
  }
  co_await _store->write(QString::fromLatin1(SecureKeys::customKeys), text);
}
