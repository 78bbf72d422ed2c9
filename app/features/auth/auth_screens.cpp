/*
 * Holds the form rules and three screen models for sign-in, registration and password recovery,
 * each model driving the AuthState it is given through setAuth. The sign-in and registration
 * models relay AuthState's changed signal as their own through one stored connection, so their
 * getters always read live state. Each submit checks its input locally, then starts a coroutine
 * that runs on after its task object is dropped. That coroutine holds a QPointer to its model and
 * does nothing further once the model is gone.
 */
#include "auth_screens.h"

#include "core/api/telegram_login_wait.h"
#include "core/l10n/l.h"
#include "features/auth/auth_state.h"

#include <QDebug>

namespace AuthRules {

// The checks stop at the first failure. For "a@b", "1234567", "1234567" the e-mail passes and the
// password is non-empty but has 7 characters, so the length text returns before the mismatch is
// checked.
std::optional<QString> registrationError(const QString& email, const QString& password,
                                         const QString& repeat) {
  const QString trimmed = email.trimmed();
  if (trimmed.isEmpty() || !trimmed.contains(QLatin1Char('@')))
    return L::t("Введите корректный email.", "Enter a valid email.");
  if (password.isEmpty()) return L::t("Введите пароль.", "Enter a password.");
  if (password.size() < 8)
    return L::t("Пароль должен быть не короче 8 символов.", "Password must be at least 8 characters.");
  if (repeat != password) return L::t("Пароли не совпадают.", "Passwords do not match.");
  return std::nullopt;
}

std::optional<QString> recoveryError(const QString& email) {
  // An empty or whitespace-only address has no "@" and fails here too.
  if (!email.trimmed().contains(QLatin1Char('@')))
    return L::t("Введите корректный email", "Enter a valid email");
  return std::nullopt;
}

QString loginNote(const std::optional<QString>& error, bool sessionExpired) {
  // A service error hides the expiry explanation when both apply.
  if (error) return *error;
  if (sessionExpired)
    return L::t("Сессия истекла: вход действует 30 дней. Войдите ещё раз.",
                "Your session has expired: a sign-in lasts 30 days. Sign in again.");
  return QString();
}

QString resetSentText(const QString& email) {
  return L::t(
             "Если аккаунт с адресом %1 существует, мы отправили на него письмо со ссылкой для сброса "
             "пароля. Ссылка действует один час.",
             "If an account for %1 exists, we have sent it an email with a reset link. The link is valid for "
             "one hour.")
      .arg(email);
}

}  // namespace AuthRules

// ---------------------------------------------------------------------------------------------
// Sign-in

LoginScreenModel::LoginScreenModel(QObject* parent) : QObject(parent) {}

LoginScreenModel::~LoginScreenModel() = default;

void LoginScreenModel::setAuth(AuthState* auth) {
  if (_auth == auth) return;
  // The old relay is cut before the new one is made, so a replaced AuthState no longer triggers
  // this model.
  QObject::disconnect(_authChanged);
  _auth = auth;
  if (_auth) _authChanged = connect(_auth, &Observable::changed, this, &LoginScreenModel::changed);
  emit changed();
}

bool LoginScreenModel::codeForm() const {
  return _auth && _auth->twoFactorChallenge().has_value();
}

QString LoginScreenModel::note() const {
  return _auth ? AuthRules::loginNote(_auth->error(), _auth->sessionExpired()) : QString();
}

bool LoginScreenModel::loading() const {
  return _auth && _auth->loading();
}

QString LoginScreenModel::prefillEmail() const {
  // Empty unless the session expired; markSessionExpired keeps the e-mail through the clearing so
  // it is still available here.
  if (!_auth || !_auth->sessionExpired()) return QString();
  return _auth->email().value_or(QString());
}

void LoginScreenModel::shown() {
  if (_auth) _auth->clearError();
}

void LoginScreenModel::submit(const QString& email, const QString& password) {
  // Ignored while a request runs, so a double press sends one request.
  if (!_auth || _auth->loading()) return;
  // The coroutine runs on by itself; the task object only hands it over.
  auto task = _submit(email.trimmed(), password);
  Q_UNUSED(task);
}

QCoro::Task<void> LoginScreenModel::_submit(QString email, QString password) {
  QPointer<LoginScreenModel> self(this);
  QPointer<AuthState> auth = _auth;
  co_await auth->loginWithEmail(email, password);
  // The screen may have been closed while the request ran.
  if (!self || !auth) co_return;
  // A two-factor challenge or an error leaves the screen open, and codeForm or note then shows it.
  if (auth->status() == AuthStatus::signedIn) emit closeRequested();
}

void LoginScreenModel::submitCode(const QString& code) {
  const QString trimmed = code.trimmed();
  // The code is trimmed before the blank check, so spaces alone count as blank.
  if (trimmed.isEmpty() || !_auth || _auth->loading()) return;
  auto task = _submitCode(trimmed);
  Q_UNUSED(task);
}

QCoro::Task<void> LoginScreenModel::_submitCode(QString code) {
  QPointer<LoginScreenModel> self(this);
  QPointer<AuthState> auth = _auth;
  co_await auth->submitTwoFactorCode(code);
  if (!self || !auth) co_return;
  if (auth->status() == AuthStatus::signedIn) emit closeRequested();
}

void LoginScreenModel::backToPassword() {
  if (_auth) _auth->cancelTwoFactor();
}

void LoginScreenModel::continueAsGuest() {
  if (_auth) _auth->continueAsGuest();
  emit closeAllRequested();
}

void LoginScreenModel::startTelegram() {
  if (_telegramStarting || !_auth) return;
  auto task = _startTelegram();
  Q_UNUSED(task);
}

QCoro::Task<void> LoginScreenModel::_startTelegram() {
  QPointer<LoginScreenModel> self(this);
  // The service is made on first use from the AuthState's API settings unless a test set one. The
  // local shared_ptr copy keeps it alive through the await even if _telegram is replaced
  // meanwhile.
  if (!_telegram) _telegram = std::make_shared<TelegramLoginService>(_auth->api());
  const auto service = _telegram;
  _telegramStarting = true;
  emit changed();
  std::optional<TelegramLoginStart> start;
  try {
    start = co_await service->start();
  } catch (const std::exception& e) {
    qDebug().noquote() << "[KelvraVPN] telegram start failed:" << e.what();
  }
  if (!self) co_return;
  _telegramStarting = false;
  emit changed();
  if (!start) {
    emit telegramUnavailable(
        L::t("Вход через Telegram сейчас недоступен", "Telegram sign-in is unavailable right now"));
    co_return;
  }
  // A new start replaces the wait of an earlier one.
  _wait = std::make_unique<TelegramLoginWait>(*start, service.get(), _auth.data());
  emit telegramStarted(_wait.get(), start->url);
}

void LoginScreenModel::telegramFinished(bool signedIn) {
  // Closes only when the wait reported success and AuthState also reports the status as signedIn.
  if (signedIn && _auth && _auth->status() == AuthStatus::signedIn) emit closeRequested();
}

// ---------------------------------------------------------------------------------------------
// Registration

RegisterScreenModel::RegisterScreenModel(QObject* parent) : QObject(parent) {}

RegisterScreenModel::~RegisterScreenModel() = default;

void RegisterScreenModel::setAuth(AuthState* auth) {
  if (_auth == auth) return;
  QObject::disconnect(_authChanged);
  _auth = auth;
  if (_auth) _authChanged = connect(_auth, &Observable::changed, this, &RegisterScreenModel::changed);
  emit changed();
}

QString RegisterScreenModel::note() const {
  // A failed local check hides the service's error until a submit whose checks pass clears it.
  if (_localError) return *_localError;
  return _auth ? _auth->errorOrEmpty() : QString();
}

bool RegisterScreenModel::loading() const {
  return _auth && _auth->loading();
}

void RegisterScreenModel::shown() {
  if (_auth) _auth->clearError();
}

void RegisterScreenModel::submit(const QString& email, const QString& password, const QString& repeat) {
  if (!_auth || _auth->loading()) return;
  // changed is emitted whether the check failed or passed, so an earlier local error disappears as
  // soon as a submit gets through.
  _localError = AuthRules::registrationError(email, password, repeat);
  emit changed();
  if (_localError) return;
  auto task = _submit(email.trimmed(), password);
  Q_UNUSED(task);
}

QCoro::Task<void> RegisterScreenModel::_submit(QString email, QString password) {
  QPointer<RegisterScreenModel> self(this);
  QPointer<AuthState> auth = _auth;
  co_await auth->registerWithEmail(email, password);
  if (!self || !auth) co_return;
  if (auth->status() == AuthStatus::signedIn) emit closeRequested();
}

// ---------------------------------------------------------------------------------------------
// Password recovery

ForgotPasswordModel::ForgotPasswordModel(QObject* parent) : QObject(parent) {}

ForgotPasswordModel::~ForgotPasswordModel() = default;

void ForgotPasswordModel::setAuth(AuthState* auth) {
  if (_auth == auth) return;
  _auth = auth;
  emit changed();
}

void ForgotPasswordModel::submit(const QString& email) {
  // _sent makes the form one-shot: after an accepted request, later submits do nothing.
  if (_busy || _sent || !_auth) return;
  const QString trimmed = email.trimmed();
  if (auto error = AuthRules::recoveryError(trimmed)) {
    _error = error;
    emit changed();
    return;
  }
  auto task = _submit(trimmed);
  Q_UNUSED(task);
}

QCoro::Task<void> ForgotPasswordModel::_submit(QString email) {
  QPointer<ForgotPasswordModel> self(this);
  QPointer<AuthState> auth = _auth;
  _busy = true;
  _error.reset();
  emit changed();
  const std::optional<QString> text = co_await auth->requestPasswordReset(email);
  if (!self) co_return;
  _busy = false;
  _error = text;
  // An error leaves _sent false so the user can try again; on success _email is kept for sentText.
  _sent = !text.has_value();
  _email = email;
  emit changed();
}
