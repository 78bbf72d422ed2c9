/*
 * Test helpers for the helper process and the core it runs: a free loopback port, a core
 * configuration as JSON text, and HelperProcess. HelperProcess starts the built helper in a
 * private temporary folder, with a fake pfctl and the folder of fake programs, and waits until the
 * helper reports that it listens. On destruction it stops the helper and any core left behind.
 */
#include "host_fixtures.h"

#include "test_support.h"

#include "fakes/fake_core_script.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <csignal>

namespace testsupport {
int freePort() {
  QTcpServer server;
  // Port 0 asks the system for a free port. The server closes when it goes out of scope, leaving
  // the port for the caller to bind.
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

// A proxyPort of 0 selects the tunnel inbound, an apiPort of 0 leaves out the controller API, and
// an empty secret leaves out the secret field.
QString coreConfig(int apiPort, const QString& secret, int proxyPort, const QJsonObject& fake) {
  QJsonObject config;
  config.insert("log", QJsonObject{{"level", "warn"}});
  QJsonArray inbounds;
  if (proxyPort) {
    inbounds.append(QJsonObject{
        {"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", proxyPort}});
  } else {
    // Tunnel mode; the stand-in core ignores it, the helper's kill switch reads it.
    inbounds.append(QJsonObject{{"type", "tun"},
                                {"tag", "tun-in"},
                                {"address", QJsonArray{"172.19.0.1/30", "fdfe:dcba:9876::1/126"}},
                                {"auto_route", true},
                                {"strict_route", true},
                                {"route_exclude_address", QJsonArray{"10.0.0.0/8", "192.168.0.0/16"}}});
  }
  config.insert("inbounds", inbounds);
  config.insert("outbounds", QJsonArray{QJsonObject{{"type", "trojan"},
                                                    {"tag", "proxy"},
                                                    {"server", "192.0.2.10"},
                                                    {"server_port", 443},
                                                    {"password", "not-a-secret"}},
                                        QJsonObject{{"type", "direct"}, {"tag", "direct"}}});
  if (apiPort) {
    QJsonObject api{{"external_controller", QStringLiteral("127.0.0.1:%1").arg(apiPort)}};
    if (!secret.isEmpty()) api.insert("secret", secret);
    config.insert("experimental", QJsonObject{{"clash_api", api}});
  }
  const QByteArray text = QJsonDocument(config).toJson(QJsonDocument::Compact);
  // fileScript receives the same compact text that is returned, together with the fake object
  // converted to nlohmann::json.
  if (!fake.isEmpty())
    kelvra::fakes::fileScript(
        text.toStdString(),
        nlohmann::json::parse(QJsonDocument(fake).toJson(QJsonDocument::Compact).toStdString()));
  return QString::fromUtf8(text);
}

HelperProcess::HelperProcess() = default;

HelperProcess::~HelperProcess() {
  kill();
  // A helper that was killed leaves its core running; the pid file says which one.
  QFile pid(_dir.filePath("work/core.pid"));
  if (pid.open(QIODevice::ReadOnly)) {
    const qint64 p = pid.readAll().trimmed().toLongLong();
    // Only a pid above 1 is signalled: 0 or a negative value would reach a process group or every
    // process, and 1 is init.
    if (p > 1) ::kill(static_cast<pid_t>(p), SIGTERM);
  }
}

QString HelperProcess::socketPath() const {
  return _dir.filePath("helper.sock");
}

QString HelperProcess::pfDir() const {
  return _dir.filePath("pf");
}

bool HelperProcess::start() {
  // The fake pfctl's folder and the work folder must exist before the helper starts.
  QDir().mkpath(pfDir());
  QDir().mkpath(_dir.filePath("work"));
  _process = std::make_unique<QProcess>();
  kelvra::fakes::scriptFolder();  // exported before the helper starts, so its cores find their scripts
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The fake pfctl and the folder it works in are handed over through the environment.
  env.insert("VPNKELVRA_PFCTL", builtProgram("tests/fakes/bin/pfctl"));
  env.insert("KELVRA_FAKE_PFCTL_DIR", pfDir());
  env.insert("VPNKELVRA_KS_ORPHAN_SECONDS", "60");
  _process->setProcessEnvironment(env);
  // The arguments are the socket path, the folder of fake programs and the work folder, where the
  // destructor later looks for core.pid.
  _process->start(builtProgram("helper/vpnkelvra-helper"),
                  {socketPath(), builtProgram("tests/fakes/bin"), _dir.filePath("work")});
  if (!_process->waitForStarted(5000)) return false;
  // The socket file appears at bind(); the helper says so once it also listens.
  return waitUntil(
      [this] {
        // Stderr builds up in _stderr, so stderrText() later returns everything the helper wrote,
        // start-up included.
        _stderr += _process->readAllStandardError();
        return _stderr.contains("listening on");
      },
      5000);
}

void HelperProcess::kill() {
  // Does nothing when the helper was never started or has already ended.
  if (!_process || _process->state() == QProcess::NotRunning) return;
  _process->kill();
  _process->waitForFinished(5000);
}

QString HelperProcess::stderrText() {
  if (_process) _stderr += _process->readAllStandardError();
  return QString::fromUtf8(_stderr);
}
}  // namespace testsupport
