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

namespace {
// When the process `pid` started (clock ticks after boot, /proc/<pid>/stat field 22); 0 when
// there is no such process. With the pid it names one process run, even after pids are reused.
qint64 startTime(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  // The command name (field 2) may hold spaces and parentheses: count from its closing one.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 19 ? fields[19].toLongLong() : 0;
}

bool processAlive(qint64 pid, qint64 started) {
  const qint64 now = startTime(pid);
  return now != 0 && now == started;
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
  backends.push_back(std::make_unique<GnomeProxySettings>(GnomeProxySettings::storeFromEnvironment()));
  backends.push_back(std::make_unique<KdeProxySettings>(KdeProxySettings::defaultConfigPath(),
                                                        qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
  QString state = qEnvironmentVariable("KELVRA_PROXY_STATE");
  if (state.isEmpty())
    state = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
            QStringLiteral("/proxy-restore.json");
  return std::make_unique<SystemProxy>(std::move(backends), state);
}

QCoro::Task<QStringList> SystemProxy::apply(QString host, int port) {
  const auto turn = co_await _turns.take();
  if (!_applied) {
    // Settings a crashed run left pointing at us must not become "the previous settings".
    co_await _recoverAfterCrash();
    QJsonObject saved;
    for (auto& backend : _backends) {
      if (!co_await backend->available()) continue;
      saved.insert(backend->name(), co_await backend->read());
    }
    if (saved.isEmpty()) co_return QStringList();
    const qint64 pid = QCoreApplication::applicationPid();
    const QJsonObject state{{QStringLiteral("pid"), pid},
                            {QStringLiteral("started"), startTime(pid)},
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
  const auto turn = co_await _turns.take();
  if (!_applied) co_return;
  _applied = false;
  const QJsonObject state = readState(_statePath);
  co_await _restoreFrom(state.value(QLatin1String("settings")).toObject());
  QFile::remove(_statePath);
}

QCoro::Task<bool> SystemProxy::recoverAfterCrash() {
  const auto turn = co_await _turns.take();
  co_return co_await _recoverAfterCrash();
}

QCoro::Task<bool> SystemProxy::_recoverAfterCrash() {
  if (_applied) co_return false;
  const QJsonObject state = readState(_statePath);
  if (state.isEmpty()) {
    if (QFile::exists(_statePath)) QFile::remove(_statePath);  // unreadable: nothing to restore from
    co_return false;
  }
  // The run that wrote it still goes on (this one included): its settings are in use.
  if (processAlive(state.value(QLatin1String("pid")).toInteger(),
                   state.value(QLatin1String("started")).toInteger()))
    co_return false;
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
