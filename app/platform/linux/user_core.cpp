#include "user_core.h"

#include "platform/host.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString runtimeDir() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (base.isEmpty()) base = QDir::tempPath();
  return base + QStringLiteral("/kelvra-vpn");
}

QString workDir() {
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/core");
}

bool isExecutableFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}
}  // namespace

UserCore::UserCore(QObject* parent) : QObject(parent) {}

UserCore::~UserCore() {
  if (_process) {
    _process->disconnect(this);
    _process->kill();
    _process->waitForFinished(2000);
    QFile::remove(configPath());
  }
}

QString UserCore::findExecutable() {
  if (qEnvironmentVariableIsSet("KELVRA_SINGBOX")) {
    const QString path = qEnvironmentVariable("KELVRA_SINGBOX");
    return isExecutableFile(path) ? path : QString();
  }
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/sing-box");
  if (isExecutableFile(beside)) return beside;
  return QStandardPaths::findExecutable(QStringLiteral("sing-box"));
}

// One file per process: two clients of the same user (the application and kelvractl) never
// share one.
QString UserCore::configPath() const {
  return runtimeDir() + QStringLiteral("/core-%1.json").arg(QCoreApplication::applicationPid());
}

bool UserCore::running() const {
  return _process && _process->state() != QProcess::NotRunning;
}

QCoro::Task<> UserCore::start(QString executable, QString config) {
  co_await stop();
  const QString dir = runtimeDir();
  // The configuration holds the server's credentials: only the user may read it.
  if (!QDir().mkpath(dir) ||
      !QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    throw HostError(QString::fromLatin1(HostCode::helperFailed), QStringLiteral("cannot create %1").arg(dir));
  const QString path = configPath();
  QFile::remove(path);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(config.toUtf8()) < 0 || !file.flush()) {
    throw HostError(QString::fromLatin1(HostCode::helperFailed),
                    QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
  }
  file.close();
  QDir().mkpath(workDir());

  _process = std::make_unique<QProcess>();
  _pending[0].clear();
  _pending[1].clear();
  QProcess* p = _process.get();
  p->setProgram(executable);
  p->setArguments({QStringLiteral("run"), QStringLiteral("-c"), path, QStringLiteral("-D"), workDir(),
                   QStringLiteral("--disable-color")});
  p->setStandardInputFile(QProcess::nullDevice());
  QObject::connect(p, &QProcess::readyReadStandardOutput, this,
                   [this] { _readLines(QProcess::StandardOutput); });
  QObject::connect(p, &QProcess::readyReadStandardError, this,
                   [this] { _readLines(QProcess::StandardError); });
  QObject::connect(p, &QProcess::finished, this, [this, p](int code, QProcess::ExitStatus status) {
    if (_process.get() != p) return;
    _readLines(QProcess::StandardOutput);
    _readLines(QProcess::StandardError);
    // Killed by a signal: QProcess gives the signal's number; report it the way shells do
    // (128 + the number), so that it reads as the core's exit and not as a lost helper (-1).
    Q_EMIT exited(status == QProcess::NormalExit ? code : 128 + code);
  });
  if (!co_await qCoro(*p).start(QIODevice::ReadOnly, std::chrono::seconds(10))) {
    const QString why = p->errorString();
    _process.release()->deleteLater();
    throw HostError(QString::fromLatin1(HostCode::coreMissing),
                    QStringLiteral("%1: %2").arg(executable, why));
  }
}

QCoro::Task<> UserCore::stop() {
  if (!_process) co_return;
  // stop() may run inside one of the process's own signals (its exit ends a wait that
  // stops it): it goes away through the event loop, never in the middle of its signal.
  std::unique_ptr<QProcess, void (*)(QProcess*)> process(_process.release(),
                                                         [](QProcess* p) { p->deleteLater(); });
  process->disconnect(this);
  if (process->state() != QProcess::NotRunning) {
    process->terminate();
    if (!co_await qCoro(*process).waitForFinished(std::chrono::seconds(4))) {
      process->kill();
      co_await qCoro(*process).waitForFinished(std::chrono::seconds(2));
    }
  }
  // It holds the server's credentials; nothing needs it once the core is gone.
  QFile::remove(configPath());
}

void UserCore::_readLines(QProcess::ProcessChannel channel) {
  if (!_process) return;
  QByteArray& pending = _pending[channel == QProcess::StandardOutput ? 0 : 1];
  _process->setReadChannel(channel);
  pending.append(_process->readAll());
  qsizetype newline;
  while ((newline = pending.indexOf('\n')) >= 0) {
    const QString text = QString::fromUtf8(pending.left(newline)).trimmed();
    pending.remove(0, newline + 1);
    if (!text.isEmpty()) Q_EMIT line(text);
  }
  if (_process->state() == QProcess::NotRunning && !pending.isEmpty()) {
    const QString text = QString::fromUtf8(pending).trimmed();
    pending.clear();
    if (!text.isEmpty()) Q_EMIT line(text);
  }
}
