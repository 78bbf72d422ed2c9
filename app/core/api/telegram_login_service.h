#pragma once

#include "core/api/api_client.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// What the service hands out to start a Telegram sign-in. Immutable.
struct TelegramLoginStart {
  QString code;         // the one-time code
  QString url;          // opens the bot with the code
  QString botUsername;  // without "@"; empty when the service sent none
};

// One poll's answer. Immutable.
struct TelegramLoginResult {
  QString status;  // "pending", "confirmed" or the service's other word
  std::optional<QString> accessToken;
  std::optional<QString> refreshToken;
  std::optional<QString> email;
  bool confirmed() const { return status == QLatin1String("confirmed") && accessToken && refreshToken; }
};

// The two calls of the Telegram sign-in. Both decode strictly: a body that is not a JSON object
// (or has members of the wrong type) fails the call with FormatException.
class TelegramLoginService {
 public:
  explicit TelegramLoginService(ApiConfig api) : _client(std::move(api)) {}

  // POST /auth/telegram/login/start, no headers, empty body, 12 s. A non-200 answer fails with
  // ApiException(the body's "error" or "telegram_login_unavailable").
  QCoro::Task<TelegramLoginStart> start() const;
  // POST /auth/telegram/login/poll {"code"}, 12 s. A non-200 answer fails with
  // ApiException(the body's "error" or "telegram_login_failed").
  QCoro::Task<TelegramLoginResult> poll(QString code) const;

 private:
  ApiClient _client;
};
