#include "custom_keys_store.h"

#include "core/async/off_thread.h"
#include "core/storage/secure_store.h"

#include <QDebug>

namespace {
// Below this many keys the text is made on the event loop: a thread costs more than the work.
constexpr int kOffThreadFrom = 500;
}  // namespace

CustomKeysStore::CustomKeysStore(SecureStore* store) : _store(store ? store : &SecureStore::shared()) {}

QByteArray CustomKeysStore::encode(const QList<CustomKey>& keys) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const CustomKey& key : keys) array.push_back(key.toJson());
  return QByteArray::fromStdString(array.dump());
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
  const std::optional<QString> stored = co_await _store->read(QString::fromLatin1(SecureKeys::customKeys));
  if (!stored || stored->isEmpty()) co_return QList<CustomKey>{};
  QByteArray text = stored->toUtf8();
  const QDateTime now = QDateTime::currentDateTime();
  if (text.size() < kOffThreadFrom * 100) co_return decode(text, now);
  QList<CustomKey> keys = co_await kelvra::runOffThread([text, now] { return decode(text, now); });
  co_return keys;
}

QCoro::Task<void> CustomKeysStore::write(QList<CustomKey> keys) {
  // (No co_await inside a conditional expression: GCC destroys its temporaries too early.)
  QByteArray text;
  if (keys.size() < kOffThreadFrom) {
    text = encode(keys);
  } else {
    text = co_await kelvra::runOffThread([keys] { return encode(keys); });
  }
  co_await _store->write(QString::fromLatin1(SecureKeys::customKeys), QString::fromUtf8(text));
}
