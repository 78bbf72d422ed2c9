#pragma once

#include "core/api/telegram_login_service.h"
#include "core/state/observable.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class SessionTokens;

// The waiting part of a Telegram sign-in, as the wait sheet runs it: poll once when opened and
// then on every tick (3 s), never more than one poll in flight, give up 720 seconds after
// opening. A confirmed answer applies the session to the account and closes with true; any word
// other than "pending" stops polling and shows "Sign-in not confirmed ({status})"; failed polls
// are ignored until the next tick. The sheet's look lives in QML; this object is its state.
class TelegramLoginWait : public Observable {
  Q_OBJECT
  Q_PROPERTY(QString message READ messageOrEmpty NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString code READ code CONSTANT)
  Q_PROPERTY(QString url READ url CONSTANT)
  Q_PROPERTY(QString bot READ bot CONSTANT)
 public:
  using Clock = std::function<QDateTime()>;
  static constexpr int kTickMs = 3000;
  static constexpr qint64 kLimitSeconds = 720;

  // `clock` defaults to the system clock; tests inject one and a short tick.
  TelegramLoginWait(TelegramLoginStart start, TelegramLoginService* service, SessionTokens* auth,
                    Clock clock = {}, int tickMs = kTickMs, QObject* parent = nullptr);
  ~TelegramLoginWait() override;

  // Records the opening time, polls at once and starts the timer.
  Q_INVOKABLE void open();
  // Closes with false (the user cancelled); nothing more is sent.
  Q_INVOKABLE void cancel();
  // One tick: a poll unless one is in flight, the wait is closed or polling has stopped.
  Q_INVOKABLE void tick();

  const TelegramLoginStart& start() const { return _start; }
  QString code() const { return _start.code; }
  QString url() const { return _start.url; }
  // "@" + bot name, or "Telegram" when the service named none.
  QString bot() const;
  const std::optional<QString>& message() const { return _message; }
  QString messageOrEmpty() const { return _message.value_or(QString()); }
  bool busy() const { return _busy; }
  bool polling() const { return _timer.isActive(); }
  bool closed() const { return _result.has_value(); }
  // true: signed in; false: cancelled; absent while open.
  const std::optional<bool>& result() const { return _result; }

 signals:
  void finished(bool signedIn);

 private:
  QCoro::Task<void> _poll();
  void _stop();
  void _close(bool result);

  TelegramLoginStart _start;
  TelegramLoginService* _service;
  QPointer<SessionTokens> _auth;
  Clock _clock;
  QTimer _timer;
  QDateTime _openedAt;
  bool _busy = false;
  bool _stopped = false;
  std::optional<QString> _message;
  std::optional<bool> _result;
};
