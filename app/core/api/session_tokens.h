#pragma once

#include "core/state/observable.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The signed-in session as the API clients see it: the access token to send, a way to buy a new
// one, and what to do when the service refuses the session. The account state implements it;
// the clients never learn more about the account than this. It is an Observable so that a
// client can hold it in a QPointer across waits and drop late work once it is gone.
class SessionTokens : public Observable {
  Q_OBJECT
 public:
  using Observable::Observable;

  // The token for the Authorization header; absent without a session.
  virtual const std::optional<QString>& accessToken() const = 0;
  // Buys a new access token. False on every failure; refreshRejected() then tells whether the
  // service refused the refresh token. Overlapping calls share one request.
  virtual QCoro::Task<bool> refreshAccessToken() = 0;
  // Whether the last refresh was refused by the service (401/403), not merely unreachable.
  virtual bool refreshRejected() const = 0;
  // Ends a session the service no longer accepts.
  virtual QCoro::Task<void> markSessionExpired() = 0;
  // Takes a session obtained by another sign-in path (Telegram). Store failures pass to the
  // caller.
  virtual QCoro::Task<void> applySession(QString accessToken, std::optional<QString> email,
                                         QString refreshToken) = 0;
};
