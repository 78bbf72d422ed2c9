#include "app_driver.h"

#include "test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QThread>

AppDriver::AppDriver(QProcessEnvironment env, QStringList extraArgs) : _extraArgs(std::move(extraArgs)) {
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  if (!env.contains(QStringLiteral("KELVRA_PREFS_FILE")))
    env.insert(QStringLiteral("KELVRA_PREFS_FILE"), _dir.filePath(QStringLiteral("prefs.ini")));
  // Start-up reads the credential store and downloads the catalogue: keep both away from the
  // developer's own store and from the real service (a closed loopback port answers at once).
  if (!env.contains(QStringLiteral("KELVRA_SECURE_STORE"))) {
    env.insert(QStringLiteral("KELVRA_SECURE_STORE"), QStringLiteral("file"));
    env.insert(QStringLiteral("KELVRA_SECURE_DIR"), _dir.path());
  }
  if (!env.contains(QStringLiteral("KELVRA_API_ORIGIN")))
    env.insert(QStringLiteral("KELVRA_API_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
  _process.setProcessEnvironment(env);
  _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

AppDriver::~AppDriver() {
  if (_process.state() != QProcess::NotRunning) {
    _process.kill();
    _process.waitForFinished(3000);
  }
}

bool AppDriver::start(int timeoutMs) {
  _process.start(testsupport::builtProgram(QStringLiteral("app/kelvra-vpn")),
                 QStringList{QStringLiteral("--driver"), socketPath()} + _extraArgs);
  if (!_process.waitForStarted(timeoutMs)) return false;
  const bool up = testsupport::waitUntil([&] { return QFile::exists(socketPath()); }, timeoutMs);
  if (!up) return false;
  // The socket file appears at bind(), a moment before listen(): a refused connection in
  // between is retried.
  return testsupport::waitUntil(
      [&] {
        if (_socket.state() == QLocalSocket::ConnectedState) return true;
        _socket.abort();
        _socket.connectToServer(socketPath());
        return _socket.waitForConnected(500);
      },
      timeoutMs);
}

QJsonObject AppDriver::sendRaw(const QByteArray& line, int timeoutMs) {
  _socket.write(line + '\n');
  _socket.flush();
  while (!_socket.canReadLine()) {
    if (!_socket.waitForReadyRead(timeoutMs)) return {};
  }
  return QJsonDocument::fromJson(_socket.readLine()).object();
}

QJsonObject AppDriver::send(const QJsonObject& request, int timeoutMs) {
  return sendRaw(QJsonDocument(request).toJson(QJsonDocument::Compact), timeoutMs);
}

int AppDriver::quit(int timeoutMs) {
  send({{"cmd", "quit"}});
  if (!_process.waitForFinished(timeoutMs)) return -1;
  return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
}
