/*
 * Implements the KDE proxy backend on the user's kioslaverc. read() takes the four proxy keys from
 * the "Proxy Settings" group through KConfigText. pointTo() and write() turn their input into a
 * list of key changes that _apply() folds into the file's text one after another. _apply() writes
 * only when the text changed, replaces the whole file through QSaveFile and then calls the notify
 * callback. available() accepts only a KDE desktop and a path that is missing or can be read and
 * written.
 */
#include "kde_proxy_settings.h"

#include "kconfig_text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace {
const QString kGroup = QStringLiteral("Proxy Settings");

// The only keys read() reports and write() accepts; any other key in write()'s values is ignored.
const QStringList& keys() {
  static const QStringList k{QStringLiteral("ProxyType"), QStringLiteral("httpProxy"),
                             QStringLiteral("httpsProxy"), QStringLiteral("socksProxy")};
  return k;
}

// The file's text; an empty text for a file that is not there yet, nullopt when it cannot be read.
std::optional<QByteArray> readText(const QString& path) {
  QFile file(path);
  // A missing file reads as empty text so that the first write creates it; a read failure is kept
  // apart so _apply() never overwrites content it could not see.
  if (!file.exists()) return QByteArray();
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}
}  // namespace

KdeProxySettings::KdeProxySettings(QString configPath, QString desktop, Notify notify)
    : _path(std::move(configPath)), _desktop(std::move(desktop)), _notify(std::move(notify)) {}

QString KdeProxySettings::defaultConfigPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/kioslaverc");
}

void KdeProxySettings::notifyRunningPrograms() {
  // Without an address the bus library would try to start a bus of its own.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // Returns quietly when there is neither a bus address nor a bus socket in the runtime folder.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
      (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
    return;
  QDBusMessage signal =
      QDBusMessage::createSignal(QStringLiteral("/KIO/Scheduler"), QStringLiteral("org.kde.KIO.Scheduler"),
                                 QStringLiteral("reparseSlaveConfiguration"));
  signal << QString();
  QDBusConnection::sessionBus().send(signal);  // best effort: new programs read the file anyway
}

QCoro::Task<bool> KdeProxySettings::available() {
  if (_path.isEmpty() || !_desktop.contains(QLatin1String("KDE"), Qt::CaseInsensitive)) co_return false;
  const QFileInfo file(_path);
  // A missing file counts as available: _apply() creates it and its folder.
  co_return !file.exists() || (file.isFile() && file.isReadable() && file.isWritable());
}

QCoro::Task<QJsonObject> KdeProxySettings::read() {
  const QByteArray text = readText(_path).value_or(QByteArray());
  QJsonObject values;
  for (const QString& key : keys()) {
    const std::optional<QString> value = KConfigText::value(text, kGroup, key);
    // Absent entries appear as JSON null rather than being left out, so every key is always
    // present.
    values.insert(key, value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null));
  }
  co_return values;
}

QCoro::Task<bool> KdeProxySettings::pointTo(QString host, int port) {
  const QString address = host + QLatin1Char(' ') + QString::number(port);
  co_return _apply({{QStringLiteral("httpProxy"), QStringLiteral("http://") + address},
                    {QStringLiteral("httpsProxy"), QStringLiteral("http://") + address},
                    {QStringLiteral("socksProxy"), QStringLiteral("socks://") + address},
                    {QStringLiteral("ProxyType"), QStringLiteral("1")}});  // 1: manual
}

QCoro::Task<bool> KdeProxySettings::write(QJsonObject values) {
  std::vector<Change> changes;
  for (const QString& key : keys()) {
    if (!values.contains(key)) continue;
    const QJsonValue value = values.value(key);
    // A string sets the key; null or any other type removes it; a key missing from values stays
    // untouched.
    changes.emplace_back(key, value.isString() ? std::optional<QString>(value.toString()) : std::nullopt);
  }
  co_return _apply(changes);
}

bool KdeProxySettings::_apply(const std::vector<Change>& changes) {
  const std::optional<QByteArray> before = readText(_path);
  if (!before) {
    qWarning().noquote() << "[KelvraVPN] cannot read" << _path;
    return false;
  }
  QByteArray text = *before;
  // Each change works on the previous result; the first immutable marker aborts the whole batch
  // before anything is written.
  for (const auto& [key, value] : changes) {
    const std::optional<QByteArray> changed = KConfigText::withValue(text, kGroup, key, value);
    if (!changed) {
      qWarning().noquote() << "[KelvraVPN]" << _path << "marks the proxy settings as not to be changed";
      return false;
    }
    text = *changed;
  }
  // Unchanged text means no write and no notification.
  if (text == *before) return true;
  // One write that replaces the file as a whole (through a link to where it points), with the
  // permissions it had.
  QDir().mkpath(QFileInfo(_path).absolutePath());
  // Checked before QSaveFile creates anything: only a new file gets owner-only permissions.
  const bool existed = QFile::exists(_path);
  QSaveFile file(_path);
  if (!file.open(QIODevice::WriteOnly)) {
    qWarning().noquote() << "[KelvraVPN] cannot write" << _path << file.errorString();
    return false;
  }
  if (!existed) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(text);
  if (!file.commit()) {
    qWarning().noquote() << "[KelvraVPN] cannot write" << _path << file.errorString();
    return false;
  }
  // Runs only after a successful commit.
  if (_notify) _notify();
  return true;
}
