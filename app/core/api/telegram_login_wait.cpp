/*
 * Drives one Telegram sign-in wait. open records the start time, polls once right away and starts
 * a timer that polls on every tick until the code is confirmed, the service answers with another
 * status, the time limit passes or the user cancels. Each poll is a coroutine guarded by _busy, so
 * a tick is skipped while a poll is still awaiting, and by a QPointer, so a wait destroyed during
 * an await is not touched. A confirmed result is handed to SessionTokens::applySession and ends
 * the wait with finished(true); cancel ends it with finished(false).
 */
#include "telegram_login_wait.h"

#include "core/api/api_conventions.h"
#include "core/api/api_errors.h"
#include "core/api/session_tokens.h"
#include "core/l10n/l.h"

TelegramLoginWait::TelegramLoginWait(TelegramLoginStart start, TelegramLoginService* service,
                                     SessionTokens* auth, Clock clock, int tickMs, QObject* parent)
    : Observable(parent),
      _start(std::move(start)),
      _service(service),
      _auth(auth),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {
  _timer.setInterval(tickMs);
  connect(&_timer, &QTimer::timeout, this, &TelegramLoginWait::tick);
}

TelegramLoginWait::~TelegramLoginWait() = default;

QString TelegramLoginWait::bot() const {
  return _start.botUsername.isEmpty() ? QStringLiteral("Telegram") : QLatin1Char('@') + _start.botUsername;
}

void TelegramLoginWait::open() {
  _openedAt = _clock();
  tick();
  // The first tick can stop the wait before it returns, so the timer starts only when the wait is
  // neither stopped nor closed.
  if (!_stopped && !closed()) _timer.start();
}

void TelegramLoginWait::cancel() {
  _close(false);
}

void TelegramLoginWait::tick() {
  auto running = _poll();
  Q_UNUSED(running);
}

void TelegramLoginWait::_stop() {
  _stopped = true;
  _timer.stop();
}

void TelegramLoginWait::_close(bool result) {
  if (closed()) return;
  _stop();
  _result = result;
  notifyListeners();
  emit finished(result);
}

QCoro::Task<void> TelegramLoginWait::_poll() {
  if (_busy || closed() || _stopped) co_return;
  // Expiry only stops polling and sets a message. It does not close, so finished is not emitted
  // until the user cancels.
  if (_openedAt.msecsTo(_clock()) > kLimitSeconds * 1000) {
    _stop();
    _message = L::t("Код истёк — попробуйте ещё раз", "The code expired — try again");
    notifyListeners();
    co_return;
  }
  QPointer<TelegramLoginWait> self(this);
  _busy = true;
  notifyListeners();
  try {
    const TelegramLoginResult result = co_await _service->poll(_start.code);
    // The wait may have been destroyed during the await; in that case no member may be touched.
    if (!self) co_return;
    if (closed()) {
      _busy = false;
      co_return;
    }
    if (result.confirmed()) {
      // The timer stops before the session is stored, so a failed store leaves polling stopped, as
      // the catch comment says.
      _stop();
      if (!_auth) throw AuthRequiredException();
      co_await _auth->applySession(*result.accessToken, result.email, *result.refreshToken);
      if (!self) co_return;
      _busy = false;
      _close(true);
      co_return;
    }
    // Any other status stops polling and shows that status in the message, while "pending" keeps
    // the timer running.
    if (result.status != QLatin1String("pending")) {
      _stop();
      _message = L::t("Вход не подтверждён (", "Sign-in not confirmed (") + result.status + QLatin1Char(')');
    }
  } catch (const std::exception& e) {
    // Retried at the next tick (a failed session store leaves the timer stopped: the user
    // has to cancel).
    ApiConventions::debugFailure(QStringLiteral("telegram poll"), failureText(e));
  }
  // Clearing _busy here lets the next tick poll again, including after a caught failure.
  if (!self) co_return;
  _busy = false;
  notifyListeners();
}
