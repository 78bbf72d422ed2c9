/*
 * Stores the session's access token, refresh token and optional e-mail under fixed keys in a
 * SecureStore. Each coroutine awaits its writes, reads or removals one after another, so each step
 * finishes before the next begins.
 */
#include "token_storage.h"

#include "core/storage/secure_store.h"

namespace {
// Turns a key constant into a QString, reading its bytes as Latin-1.
QString k(const char* key) {
  return QString::fromLatin1(key);
}
}  // namespace

QCoro::Task<void> TokenStorage::saveTokens(QString accessToken, QString refreshToken,
                                           std::optional<QString> email) {
  co_await _store->write(k(SecureKeys::accessToken), accessToken);
  co_await _store->write(k(SecureKeys::refreshToken), refreshToken);
  if (email) co_await _store->write(k(SecureKeys::userEmail), *email);
}

QCoro::Task<std::optional<QString>> TokenStorage::readAccessToken() {
  // Each read passes on the store's optional result as it is.
  co_return co_await _store->read(k(SecureKeys::accessToken));
}

QCoro::Task<std::optional<QString>> TokenStorage::readRefreshToken() {
  co_return co_await _store->read(k(SecureKeys::refreshToken));
}

QCoro::Task<std::optional<QString>> TokenStorage::readEmail() {
  co_return co_await _store->read(k(SecureKeys::userEmail));
}

QCoro::Task<void> TokenStorage::clear() {
  co_await _store->remove(k(SecureKeys::accessToken));
  co_await _store->remove(k(SecureKeys::refreshToken));
  co_await _store->remove(k(SecureKeys::userEmail));
}
