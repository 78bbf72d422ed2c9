/*
 * Implements the shared decoding and failure-text helpers that the API clients call after each
 * exchange. A client uses tryDecode when a bad body should still give a fallback error text, or
 * decodeStrict when it should fail with FormatException. optionalText and requiredText then check
 * members one at a time, and errorText reads the service's "error" member through optionalText.
 * For a call that threw, failureText gives the text that isOffline and transportFailureText
 * classify into a user text, and debugFailure logs it. None of these functions keeps state.
 */
#include "api_conventions.h"

#include "core/api/api_errors.h"
#include "core/l10n/l.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

QString failureText(const std::exception& e) {
  // An ApiError gives its QString directly instead of going through the UTF-8 what(); the what()
  // of any other exception is read as UTF-8.
  if (const auto* api = dynamic_cast<const ApiError*>(&e)) return api->text();
  return QString::fromUtf8(e.what());
}

namespace ApiConventions {

std::optional<QJsonObject> tryDecode(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  // Valid JSON whose top level is an array or a scalar, such as "[1]" or "42", also gives absent,
  // so callers only ever receive an object.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

QJsonObject decodeStrict(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError)
    throw FormatException(QStringLiteral("the body is not JSON (%1)").arg(error.errorString()));
  if (!doc.isObject()) throw FormatException(QStringLiteral("the body is not a JSON object"));
  return doc.object();
}

std::optional<QString> optionalText(const QJsonObject& object, const char* name) {
  const QJsonValue v = object.value(QLatin1String(name));
  // Null counts as missing, so {"name": null} and {} both give absent, while {"name": 5} throws.
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isString()) throw FormatException(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(name)));
  return v.toString();
}

QString requiredText(const QJsonObject& object, const char* name) {
  const auto v = optionalText(object, name);
  if (!v) throw FormatException(QStringLiteral("\"%1\" is missing").arg(QLatin1String(name)));
  return *v;
}

std::optional<QString> errorText(const std::optional<QJsonObject>& body) {
  if (!body) return std::nullopt;
  // No body at all, for example after tryDecode failed, gives absent rather than throwing, so
  // callers can fall back to their own text with value_or.
  return optionalText(*body, "error");
}

bool isOffline(const QString& text) {
  // These are plain substring tests. "SocketException: Failed host lookup: …" counts as offline,
  // while a time-out or a refused connection does not.
  return text.contains(QLatin1String("Failed host lookup")) ||
         text.contains(QLatin1String("Network is unreachable")) ||
         text.contains(QLatin1String("No address associated"));
}

QString transportFailureText(const QString& text) {
  return isOffline(text) ? ApiTexts::noInternet() : ApiTexts::serverUnavailable();
}

void debugFailure(const QString& operation, const QString& error) {
  qDebug().noquote() << QStringLiteral("[KelvraVPN] %1 failed: %2").arg(operation, error);
}

}  // namespace ApiConventions

namespace ApiTexts {
// "Wi‑Fi" is written with the non-breaking hyphen U+2011 so that it never wraps.
QString noInternet() {
  return L::t("Нет интернета на телефоне. Включите Wi\u2011Fi или мобильные данные.",
              "No internet on this phone. Turn on Wi\u2011Fi or mobile data.");
}
QString serverUnavailable() {
  return L::t("Сервер сейчас недоступен. Попробуйте позже.",
              "The server is unavailable right now. Try again later.");
}
QString requestFailed() {
  return L::t("Не удалось выполнить запрос", "The request failed");
}
QString unexpectedResponse() {
  return L::t("Сервер вернул неожиданный ответ. Попробуйте позже.",
              "The server returned an unexpected response. Try again later.");
}
}  // namespace ApiTexts
