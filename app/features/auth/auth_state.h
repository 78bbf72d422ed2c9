#pragma once

#include "core/api/api_client.h"
#include "core/api/session_tokens.h"
#include "core/storage/token_storage.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class SecureStore;

enum class AuthStatus {
  signedOut,  // only during start-up, before the session restore has decided
  guest,      // no session; every clearing of a session ends here
  signedIn,   // tokens held
};

QString authStatusName(AuthStatus status);

// The account session: status, tokens, e-mail, plan, a pending two-factor challenge, a busy
// flag and the last sign-in error. Performs the sign-in, registration, two-factor, restore,
// refresh, sign-out, deletion and password-reset calls. Sign-in operations never fail to their
// caller: every outcome ends in the fields. Tokens are never exposed to QML or written to a log.
class AuthState : public SessionTokens {
  Q_OBJECT
  Q_PROPERTY(QString status READ statusName NOTIFY changed)
  Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY changed)
  Q_PROPERTY(QString email READ emailOrEmpty NOTIFY changed)
  Q_PROPERTY(QString error READ errorOrEmpty NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString plan READ planOrEmpty NOTIFY changed)
  Q_PROPERTY(QDateTime planExpiresAt READ planExpiresAtOrNull NOTIFY changed)
  Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY changed)
  Q_PROPERTY(bool twoFactorPending READ twoFactorPending NOTIFY changed)
 public:
  // `store` defaults to the process's SecureStore; `api` to the build setting's origin.
  explicit AuthState(ApiConfig api = ApiConfig::fromBuildSettings(), SecureStore* store = nullptr,
                     QObject* parent = nullptr);
  ~AuthState() override;

  AuthStatus status() const { return _status; }
  const std::optional<QString>& email() const { return _email; }
  const std::optional<QString>& error() const { return _error; }
  bool loading() const { return _loading; }
  const std::optional<QString>& accessToken() const override { return _accessToken; }
  const std::optional<QString>& refreshToken() const { return _refreshToken; }
  const std::optional<QString>& plan() const { return _plan; }
  const std::optional<QDateTime>& planExpiresAt() const { return _planExpiresAt; }
  bool refreshRejected() const override { return _refreshRejected; }
  bool sessionExpired() const { return _sessionExpired; }
  const std::optional<QString>& twoFactorChallenge() const { return _twoFactorChallenge; }
  const ApiConfig& api() const { return _client.config(); }

  // Start-up only, before the interface exists: takes a stored session (both tokens) and
  // starts the account info fetch. Sends no notification.
  QCoro::Task<void> restoreSession();
  QCoro::Task<void> loginWithEmail(QString email, QString password);
  QCoro::Task<void> registerWithEmail(QString email, QString password);
  // Runs the sign-in request with the held challenge (the empty text when none is held).
  QCoro::Task<void> submitTwoFactorCode(QString code);
  // Drops the challenge and the error: back to the password form.
  Q_INVOKABLE void cancelTwoFactor();
  Q_INVOKABLE void continueAsGuest();
  // A session obtained elsewhere (Telegram sign-in). Store failures pass to the caller.
  QCoro::Task<void> applySession(QString accessToken, std::optional<QString> email,
                                 QString refreshToken) override;
  // Buys a new access token. False on every failure; refreshRejected tells whether the
  // service refused the refresh token (401/403). Overlapping calls share one request.
  QCoro::Task<bool> refreshAccessToken() override;
  // Ends a signed-in session the service no longer accepts; the e-mail stays for the form.
  QCoro::Task<void> markSessionExpired() override;
  // Guest at once, then the logout call (its answer ignored).
  QCoro::Task<void> signOut();
  // Absent when the account was deleted, else the text to show.
  QCoro::Task<std::optional<QString>> deleteAccount(QString password);
  // Absent when the mail was sent, else the text to show. Works in any status.
  QCoro::Task<std::optional<QString>> requestPasswordReset(QString email);
  Q_INVOKABLE void clearError();
  // Account info (plan and plan end); failures are swallowed. Also run by the shell when the
  // application returns to the foreground.
  QCoro::Task<void> fetchAccountInfo() { return _fetchAccountInfo(); }
  // How many account info fetches are under way (they run on by themselves after a sign-in
  // or a restore); a short-lived process waits for them before it ends.
  int accountInfoInFlight() const { return _accountInfoRuns; }

  QString statusName() const { return authStatusName(_status); }
  bool isSignedIn() const { return _status == AuthStatus::signedIn; }
  QString emailOrEmpty() const { return _email.value_or(QString()); }
  QString errorOrEmpty() const { return _error.value_or(QString()); }
  QString planOrEmpty() const { return _plan.value_or(QString()); }
  QDateTime planExpiresAtOrNull() const { return _planExpiresAt.value_or(QDateTime()); }
  bool twoFactorPending() const { return _twoFactorChallenge.has_value(); }

 signals:
  // A refresh request finished (ok = new tokens held); joins overlapping refreshes.
  void refreshFinished(bool ok);

 private:
  QCoro::Task<void> _authRequest(QString path, QJsonObject body);
  QCoro::Task<void> _fetchAccountInfo();
  QCoro::Task<bool> _refreshOnce();
  // Guest, session fields cleared, tokens deleted from the store; notifies when asked.
  QCoro::Task<void> _clearLocalSession(bool notify);
  void _startAccountInfo();

  ApiClient _client;
  TokenStorage _tokens;
  AuthStatus _status = AuthStatus::signedOut;
  std::optional<QString> _email;
  std::optional<QString> _error;
  bool _loading = false;
  std::optional<QString> _accessToken;
  std::optional<QString> _refreshToken;
  std::optional<QString> _plan;
  std::optional<QDateTime> _planExpiresAt;
  bool _refreshRejected = false;
  bool _sessionExpired = false;
  std::optional<QString> _twoFactorChallenge;
  bool _refreshing = false;
  int _accountInfoRuns = 0;
};
