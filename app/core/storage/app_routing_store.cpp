/*
 * Keeps the set of application paths that bypass the VPN as compact JSON text in the secure store.
 * Each change reads the whole set, edits it and writes it all back.
 */
#include "app_routing_store.h"

#include "core/storage/secure_store.h"

#include <QJsonArray>
#include <QJsonDocument>

QCoro::Task<QStringList> AppRoutingStore::readBlockedPackages() const {
  const auto text = co_await _store->read(QString::fromLatin1(SecureKeys::blockedApps));
  if (!text || text->isEmpty()) co_return QStringList();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) co_return QStringList();
  QStringList out;
  for (const QJsonValue& v : doc.array()) {
    if (!v.isString()) co_return QStringList();
    if (!out.contains(v.toString())) out << v.toString();
  }
  co_return out;
}

// The path is taken by value so that it stays alive in the coroutine frame across both awaits.
QCoro::Task<void> AppRoutingStore::setRouteThroughVpn(QString path, bool throughVpn) const {
  QStringList paths = co_await readBlockedPackages();
  // For example, with ["a","b"]: path "a" and true gives ["b"]; path "c" and false gives
  // ["a","b","c"].
  if (throughVpn)
    paths.removeAll(path);
  else if (!paths.contains(path))
    paths << path;
  co_await _store->write(
      QString::fromLatin1(SecureKeys::blockedApps),
      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact)));
}
