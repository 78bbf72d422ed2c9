#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

// What all clients of the service API share: decoding of response bodies, the error text of a
// failed call, the offline test and the texts several clients show.
namespace ApiConventions {

// Lenient decoding: the body as a JSON object, or absent when it is not valid JSON or its top
// level is not an object. Never throws.
std::optional<QJsonObject> tryDecode(const QByteArray& body);

// Strict decoding: the body must be a JSON object, else FormatException.
QJsonObject decodeStrict(const QByteArray& body);

// A member that must be a text when present: absent when missing or null; present but not a
// text throws FormatException.
std::optional<QString> optionalText(const QJsonObject& object, const char* name);
// The same member where it must be there: missing or null throws FormatException too.
QString requiredText(const QJsonObject& object, const char* name);

// The member "error" of a decoded body: its text, absent when the body or the member is
// missing or null. A member that is present but not a text throws FormatException.
std::optional<QString> errorText(const std::optional<QJsonObject>& body);

// True when a failure's text form says the device itself has no network ("Failed host
// lookup", "Network is unreachable", "No address associated").
bool isOffline(const QString& failureText);

// The text for a transport failure: no internet on the device, or the server unavailable.
QString transportFailureText(const QString& failureText);

// Writes "[KelvraVPN] {operation} failed: {error}" to the debug output. The error is a failure's
// text form, which never carries a secret.
void debugFailure(const QString& operation, const QString& error);

}  // namespace ApiConventions

// The bilingual texts shared by several clients (chosen in the current language).
namespace ApiTexts {
QString noInternet();          // transport failure, offline test true
QString serverUnavailable();   // transport failure, offline test false
QString requestFailed();       // a failed sign-in call without "error"
QString unexpectedResponse();  // a success status without the tokens
}  // namespace ApiTexts
