#pragma once

#include "core/api/telegram_login_service.h"
#include "features/auth/auth_state.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class TelegramLoginWait;

// The rules of the sign-in, registration and recovery screens, as plain functions so that each
// can be checked case by case. Texts come back in the current language.
namespace AuthRules {
// The registration form's local checks in their order; the first that fails, or nothing.
// The e-mail is checked trimmed, the passwords as typed.
std::optional<QString> registrationError(const QString& email, const QString& password,
                                         const QString& repeat);
// The recovery form's only check (an "@"); its text has no full stop, unlike registration's.
std::optional<QString> recoveryError(const QString& email);
// The sign-in form's note: the service's error, else the session-expiry explanation, else none.
QString loginNote(const std::optional<QString>& error, bool sessionExpired);
// The recovery screen's sent text for the trimmed e-mail.
QString resetSentText(const QString& email);
}  // namespace AuthRules

// The sign-in screen's logic: which form shows, the note, the submits, the Telegram start. One
// per open screen (a child of it); work that finishes after the screen has gone does nothing.
class LoginScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(AuthState* auth READ auth WRITE setAuth NOTIFY changed)
  Q_PROPERTY(bool codeForm READ codeForm NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString prefillEmail READ prefillEmail NOTIFY changed)
  Q_PROPERTY(bool telegramStarting READ telegramStarting NOTIFY changed)
 public:
  explicit LoginScreenModel(QObject* parent = nullptr);
  ~LoginScreenModel() override;

  AuthState* auth() const { return _auth; }
  void setAuth(AuthState* auth);
  // The two-factor form replaces the password form while a challenge is held.
  bool codeForm() const;
  QString note() const;
  bool loading() const;
  // The e-mail to put in the field when the screen opens after a session expiry.
  QString prefillEmail() const;
  bool telegramStarting() const { return _telegramStarting; }

  // After the first frame: an error left over from elsewhere is not shown.
  Q_INVOKABLE void shown();
  // Trims the e-mail, keeps the password as typed; closes the screen once signed in.
  Q_INVOKABLE void submit(const QString& email, const QString& password);
  // A blank code does nothing.
  Q_INVOKABLE void submitCode(const QString& code);
  Q_INVOKABLE void backToPassword();
  Q_INVOKABLE void continueAsGuest();
  // Asks the service for a one-time code; on success the bot's link is to be opened and the
  // wait sheet shown (telegramStarted), on failure a notice (telegramUnavailable).
  Q_INVOKABLE void startTelegram();
  // The wait sheet of the last start; owned by this model.
  TelegramLoginWait* wait() const { return _wait.get(); }
  // The wait sheet closed: true when the sign-in was completed.
  Q_INVOKABLE void telegramFinished(bool signedIn);

  // Tests only: the Telegram calls go to this service instead of one on the session's origin.
  void setTelegramService(std::shared_ptr<TelegramLoginService> service) { _telegram = std::move(service); }

 signals:
  void changed();
  // The screen should close itself (signed in).
  void closeRequested();
  // Every screen above the first one of the stack should close (back to the main window).
  void closeAllRequested();
  void telegramStarted(TelegramLoginWait* wait, const QString& url);
  void telegramUnavailable(const QString& text);

 private:
  QCoro::Task<void> _submit(QString email, QString password);
  QCoro::Task<void> _submitCode(QString code);
  QCoro::Task<void> _startTelegram();
  void _watch();

  QPointer<AuthState> _auth;
  QMetaObject::Connection _authChanged;
  std::shared_ptr<TelegramLoginService> _telegram;
  std::unique_ptr<TelegramLoginWait> _wait;
  bool _telegramStarting = false;
};

// The registration screen's logic: the local checks, the note, the submit.
class RegisterScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(AuthState* auth READ auth WRITE setAuth NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
 public:
  explicit RegisterScreenModel(QObject* parent = nullptr);
  ~RegisterScreenModel() override;

  AuthState* auth() const { return _auth; }
  void setAuth(AuthState* auth);
  // The local error, else the service's.
  QString note() const;
  bool loading() const;

  Q_INVOKABLE void shown();
  Q_INVOKABLE void submit(const QString& email, const QString& password, const QString& repeat);

 signals:
  void changed();
  void closeRequested();

 private:
  QCoro::Task<void> _submit(QString email, QString password);

  QPointer<AuthState> _auth;
  QMetaObject::Connection _authChanged;
  std::optional<QString> _localError;
};

// The recovery screen's logic: sent, busy, the local error.
class ForgotPasswordModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(AuthState* auth READ auth WRITE setAuth NOTIFY changed)
  Q_PROPERTY(bool sent READ sent NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString sentText READ sentText NOTIFY changed)
 public:
  explicit ForgotPasswordModel(QObject* parent = nullptr);
  ~ForgotPasswordModel() override;

  AuthState* auth() const { return _auth; }
  void setAuth(AuthState* auth);
  bool sent() const { return _sent; }
  bool busy() const { return _busy; }
  QString error() const { return _error.value_or(QString()); }
  QString sentText() const { return _sent ? AuthRules::resetSentText(_email) : QString(); }

  Q_INVOKABLE void submit(const QString& email);

 signals:
  void changed();

 private:
  QCoro::Task<void> _submit(QString email);

  QPointer<AuthState> _auth;
  bool _sent = false;
  bool _busy = false;
  std::optional<QString> _error;
  QString _email;
};
