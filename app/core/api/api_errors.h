#pragma once

#include <QString>

#include <exception>
#include <string>

// Failures of the service API clients. Every failure has a text form (`text()`, also what()
// as UTF-8) because callers classify failures by their text: the offline test looks for the
// resolver's and the socket layer's words, the connect flow strips the "Exception: " prefix of
// a generic failure before mapping service codes to user texts. None of these texts ever
// carries a token, a password or a share link.
class ApiError : public std::exception {
 public:
  explicit ApiError(QString text) : _text(std::move(text)), _utf8(_text.toStdString()) {}
  const QString& text() const { return _text; }
  const char* what() const noexcept override { return _utf8.c_str(); }

 private:
  QString _text;
  std::string _utf8;
};

// A call needs a signed-in session that is not there or is no longer valid.
class AuthRequiredException : public ApiError {
 public:
  AuthRequiredException() : ApiError(QStringLiteral("auth_required")) {}
};

// The chosen server is only for paid plans.
class PaidPlanRequiredException : public ApiError {
 public:
  PaidPlanRequiredException() : ApiError(QStringLiteral("paid_plan_required")) {}
};

// A failure carrying a message (a service code such as "server_inactive" or a readable text).
// Text form: "Exception: " + message.
class ApiException : public ApiError {
 public:
  explicit ApiException(QString message)
      : ApiError(QStringLiteral("Exception: ") + message), _message(std::move(message)) {}
  const QString& message() const { return _message; }

 private:
  QString _message;
};

// The exchange did not complete: no route, failed name lookup, refused or dropped connection,
// TLS failure or time-out. The text names the kind the way the classifiers expect it:
// "TimeoutException …", "SocketException: Failed host lookup …", "SocketException: Network is
// unreachable", "ClientException: Connection closed …".
class TransportException : public ApiError {
 public:
  enum class Kind { timeout, hostLookup, unreachable, refused, closed, tls, other };
  TransportException(Kind kind, QString text) : ApiError(std::move(text)), _kind(kind) {}
  Kind kind() const { return _kind; }

 private:
  Kind _kind;
};

// A body that a strictly decoding client could not use (not JSON, wrong member types).
class FormatException : public ApiError {
 public:
  explicit FormatException(const QString& what) : ApiError(QStringLiteral("FormatException: ") + what) {}
};

// The text form of whatever a call threw (for the offline test and the debug lines).
QString failureText(const std::exception& e);
