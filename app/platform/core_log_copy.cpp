#include "platform/core_log_copy.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace {
const QString kHidden = QStringLiteral("[hidden]");

// Members of a core configuration whose text is a credential: the servers' user ids and
// passwords, REALITY's short id and keys, WireGuard-style keys, tokens, and the control
// API's secret.
bool isSecretMember(const QString& name) {
  static const QStringList names{
      QStringLiteral("uuid"),     QStringLiteral("password"),    QStringLiteral("secret"),
      QStringLiteral("short_id"), QStringLiteral("private_key"), QStringLiteral("pre_shared_key"),
      QStringLiteral("psk"),      QStringLiteral("auth"),        QStringLiteral("auth_str"),
      QStringLiteral("token"),    QStringLiteral("username"),
  };
  return names.contains(name);
}

void collect(const QJsonValue& value, const QString& member, QStringList& out) {
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) collect(it.value(), it.key(), out);
  } else if (value.isArray()) {
    for (const QJsonValue& item : value.toArray()) collect(item, member, out);
  } else if (value.isString() && isSecretMember(member)) {
    // Shorter texts would hide ordinary words of every line; they are no real secret either.
    const QString text = value.toString();
    if (text.size() >= 4 && !out.contains(text)) out << text;
  }
}
}  // namespace

CoreLogCopy::CoreLogCopy(QString path, qint64 maxBytes) : _file(std::move(path), maxBytes) {}

QString CoreLogCopy::defaultPath() {
  QString base;
  if (QStandardPaths::isTestModeEnabled()) {
    // Like Qt's own locations in test mode: nothing of a test lands in the user's folders.
    base = QDir::homePath() + QStringLiteral("/.qttest/state");
  } else {
    base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value is invalid and is ignored.
    if (!QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
  }
  return QDir::cleanPath(base + QStringLiteral("/kelvra-vpn/core.log"));
}

QStringList CoreLogCopy::secretsOf(const QString& config) {
  QStringList out;
  collect(QJsonDocument::fromJson(config.toUtf8()).object(), QString(), out);
  std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  return out;
}

QString CoreLogCopy::redact(const QString& line) const {
  QString out = line;
  for (const QString& secret : _secrets) out.replace(secret, kHidden, Qt::CaseInsensitive);
  static const QRegularExpression bearer(QStringLiteral("(\\bBearer\\s+)[^\\s\"',;]+"),
                                         QRegularExpression::CaseInsensitiveOption);
  out.replace(bearer, QStringLiteral("\\1") + kHidden);
  return out;
}

void CoreLogCopy::started(const QString& config, bool tunnel) {
  // The secrets of the configuration before stay hidden too: its core may still be talking.
  const QStringList current = secretsOf(config);
  _secrets = current;
  for (const QString& secret : _previous)
    if (!_secrets.contains(secret)) _secrets << secret;
  std::sort(_secrets.begin(), _secrets.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
  _previous = current;
  _write(QStringLiteral("[kelvra-vpn] start %1 · %2")
             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")),
                  tunnel ? QStringLiteral("tunnel") : QStringLiteral("proxy")));
}

void CoreLogCopy::ended(int code) {
  if (code == -1)
    _write(QStringLiteral("[kelvra-vpn] lost contact with the system helper"));
  else
    _write(QStringLiteral("[kelvra-vpn] sing-box exited with code %1").arg(code));
}

void CoreLogCopy::blocked(const QString& reason) {
  bool numeric = false;
  reason.toInt(&numeric);
  _write(numeric ? QStringLiteral("[kelvra-vpn] sing-box exited with code %1, kill switch holds the traffic")
                       .arg(reason)
                 : QStringLiteral("[kelvra-vpn] sing-box stopped (%1), kill switch holds the traffic")
                       .arg(redact(reason)));
}

void CoreLogCopy::_write(const QString& line) {
  if (_file.append(line)) {
    _toldFailure = false;
    return;
  }
  // Said once per run of failures: the connection goes on without its copy.
  if (!_toldFailure) qDebug().noquote() << "[KelvraVPN] core log:" << _file.error();
  _toldFailure = true;
}
