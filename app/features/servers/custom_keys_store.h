#pragma once

#include "features/servers/custom_key.h"

#include <QByteArray>
#include <QList>

#include <QCoro/QCoroTask>

class SecureStore;

// The user's imported keys, kept as one JSON array under "vpnkelvra_custom_keys" in the
// credential store (they are secrets: whoever has a key can use the server).
class CustomKeysStore {
 public:
  // `store` defaults to the process's SecureStore.
  explicit CustomKeysStore(SecureStore* store = nullptr);

  // The stored keys in stored order. Absent or empty text, text that is not a JSON array of
  // objects, or any element without a text "id" and "link" gives the empty list: the next
  // write replaces what could not be read.
  QCoro::Task<QList<CustomKey>> read();
  // Replaces the stored list as a whole. A store that cannot save fails the call.
  QCoro::Task<void> write(QList<CustomKey> keys);

  // The stored text and its reading, without the store (pure; safe off the event loop).
  static QByteArray encode(const QList<CustomKey>& keys);
  static QList<CustomKey> decode(const QByteArray& text, const QDateTime& now);

 private:
  SecureStore* _store;
};
