#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class SecureStore;

// The session's tokens and e-mail in the credential map. Owned by AuthState.
class TokenStorage {
 public:
  explicit TokenStorage(SecureStore* store) : _store(store) {}

  // Writes the access token, then the refresh token, then, only when given, the e-mail (an
  // absent e-mail leaves a stored one in place). Store failures pass to the caller.
  QCoro::Task<void> saveTokens(QString accessToken, QString refreshToken, std::optional<QString> email);
  QCoro::Task<std::optional<QString>> readAccessToken();
  QCoro::Task<std::optional<QString>> readRefreshToken();
  QCoro::Task<std::optional<QString>> readEmail();
  // Deletes the access token, the refresh token and the e-mail, in that order. Imported keys
  // and other entries stay.
  QCoro::Task<void> clear();

 private:
  SecureStore* _store;
};
