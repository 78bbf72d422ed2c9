#include "system_proxy.h"

#include "gnome_proxy_settings.h"
#include "kde_proxy_settings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>

namespace {
QString tool(const char* env, std::initializer_list<const char*> names) {
  if (qEnvironmentVariableIsSet(env)) return qEnvironmentVariable(env);
  for (const char* name : names) {
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!found.isEmpty()) return found;
  }
  return {};
}

bool processAlive(qint64 pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

QJsonObject readState(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeState(const QString& path, const QJsonObject& state) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(QJsonDocument(state).toJson());
  return file.commit();
}
}  // namespace

SystemProxy::SystemProxy(std::vector<std::unique_ptr<ProxySettingsBackend>> backends, QString statePath)
    : _backends(std::move(backends)), _statePath(std::move(statePath)) {}

std::unique_ptr<SystemProxy> SystemProxy::forDesktop() {
  std::vector<std::unique_ptr<ProxySettingsBackend>> backends;
  backends.push_back(std::make_unique<GnomeProxySettings>(tool("KELVRA_GSETTINGS", {"gsettings"})));
  backends.push_back(std::make_unique<KdeProxySettings>(
      tool("KELVRA_KREADCONFIG", {"kreadconfig6", "kreadconfig5"}),
      tool("KELVRA_KWRITECONFIG", {"kwriteconfig6", "kwriteconfig5"}), tool("KELVRA_DBUS_SEND", {"dbus-send"}),
      qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
  QString state = qEnvironmentVariable("KELVRA_PROXY_STATE");
  if (state.isEmpty())
    state = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/proxy-restore.json");
  return std::make_unique<SystemProxy>(std::move(backends), state);
}

QCoro::Task<QStringList> SystemProxy::apply(QString host, int port) {
  if (!_applied) {
    // Settings a crashed run left pointing at us must not become "the previous settings".
    co_await recoverAfterCrash();
    QJsonObject saved;
    for (auto& backend : _backends) {
      if (!co_await backend->available()) continue;
      saved.insert(backend->name(), co_await backend->read());
    }
    if (saved.isEmpty()) co_return QStringList();
    const QJsonObject state{{QStringLiteral("pid"), QCoreApplication::applicationPid()},
                            {QStringLiteral("settings"), saved}};
    // Without a restore file a crash would leave the desktop pointing at a dead proxy; better
    // not to touch the settings at all then.
    if (!writeState(_statePath, state)) {
      qWarning().noquote() << "[KelvraVPN] cannot write" << _statePath << "- system proxy left unchanged";
      co_return QStringList();
    }
    _applied = true;
  }
  QStringList names;
  const QJsonObject saved = readState(_statePath).value(QLatin1String("settings")).toObject();
  for (auto& backend : _backends) {
    if (!saved.contains(backend->name())) continue;
    if (co_await backend->pointTo(host, port)) names << backend->name();
  }
  co_return names;
}

QCoro::Task<> SystemProxy::restore() {
  if (!_applied) co_return;
  _applied = false;
  const QJsonObject state = readState(_statePath);
  co_await _restoreFrom(state.value(QLatin1String("settings")).toObject());
  QFile::remove(_statePath);
}

QCoro::Task<bool> SystemProxy::recoverAfterCrash() {
  if (_applied) co_return false;
  const QJsonObject state = readState(_statePath);
  if (state.isEmpty()) {
    if (QFile::exists(_statePath)) QFile::remove(_statePath);  // unreadable: nothing to restore from
    co_return false;
  }
  const qint64 pid = state.value(QLatin1String("pid")).toInteger();
  if (pid != QCoreApplication::applicationPid() && processAlive(pid)) co_return false;
  qDebug().noquote() << "[KelvraVPN] restoring the system proxy settings of an earlier run";
  co_await _restoreFrom(state.value(QLatin1String("settings")).toObject());
  QFile::remove(_statePath);
  co_return true;
}

QCoro::Task<> SystemProxy::_restoreFrom(QJsonObject saved) {
  for (auto& backend : _backends) {
    const QJsonValue values = saved.value(backend->name());
    if (!values.isObject()) continue;
    if (!co_await backend->write(values.toObject()))
      qWarning().noquote() << "[KelvraVPN] could not restore every" << backend->name() << "proxy setting";
  }
}
