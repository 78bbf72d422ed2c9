#pragma once

// The far side of a connection for tests with the real core: servers of each protocol run by
// the pinned sing-box (or by shadowsocks-libev), the keys and certificates they need, and the
// share link that a client derives from a server's settings. Nothing listens beyond loopback
// (or beyond the network namespaces a test makes).

#include "support/loopback_http_server.h"
#include "support/real_core.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

#include <signal.h>
#include <sys/prctl.h>

namespace e2e {
using json = nlohmann::ordered_json;

// The host names the far side resolves for itself; the client never can (its DNS goes through
// the proxy), so traffic to them must pass the tunnel.
inline const char* const kWebHost = "web.kelvra-e2e.test";
inline const char* const kTraceHost = "trace.kelvra-e2e.test";
inline const char* const kBlockedHost = "blocked.kelvra-e2e.test";
inline const char* const kTlsName = "kelvra-e2e.test";

// Runs `sing-box generate ARGS` and returns its output.
inline QString generate(const QStringList& args) {
  QProcess p;
  p.start(testsupport::realCore(), QStringList{QStringLiteral("generate")} + args);
  p.waitForFinished(20000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Key material made fresh for each run.
struct Keys {
  QString uuid, certPath, keyPath, realityPrivate, realityPublic, ss2022;

  explicit Keys(const QTemporaryDir& dir) {
    uuid = generate({QStringLiteral("uuid")}).trimmed();
    // A self-signed certificate for kTlsName; the client trusts it through SSL_CERT_FILE.
    const QString pair = generate({QStringLiteral("tls-keypair"), QString::fromLatin1(kTlsName)});
    const int cut = pair.indexOf(QStringLiteral("-----BEGIN CERTIFICATE-----"));
    const QString key = pair.left(cut), cert = pair.mid(cut);
    certPath = dir.filePath(QStringLiteral("cert.pem"));
    keyPath = dir.filePath(QStringLiteral("key.pem"));
    write(certPath, cert);
    write(keyPath, key);
    const QString reality = generate({QStringLiteral("reality-keypair")});
    realityPrivate = reality.section(QStringLiteral("PrivateKey: "), 1).section('\n', 0, 0).trimmed();
    realityPublic = reality.section(QStringLiteral("PublicKey: "), 1).section('\n', 0, 0).trimmed();
    ss2022 = generate({QStringLiteral("rand"), QStringLiteral("--base64"), QStringLiteral("16")}).trimmed();
  }

  static void write(const QString& path, const QString& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
  }
};

inline json tlsServer(const Keys& keys) {
  return json{{"enabled", true},
              {"server_name", kTlsName},
              {"certificate_path", keys.certPath.toStdString()},
              {"key_path", keys.keyPath.toStdString()}};
}

// A server program that runs for the test's lifetime, with its output collected.
class Server {
 public:
  Server(const QString& program, const QStringList& args, const QStringList& env = {}) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    _process.setProcessEnvironment(e);
    _process.setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies must not leave its servers (or a root helper and its core) behind.
    _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QObject::connect(&_process, &QProcess::readyRead,
                     [this] { _out += QString::fromUtf8(_process.readAll()); });
    _process.start(program, args);
    _process.waitForStarted(10000);
  }
  ~Server() {
    _process.disconnect();
    _process.terminate();
    if (!_process.waitForFinished(4000)) {
      _process.kill();
      _process.waitForFinished(4000);
    }
  }
  const QString& output() const { return _out; }
  // Another program this one needs (a name server, say), stopped after it.
  std::unique_ptr<Server> companion;
  bool running() const { return _process.state() == QProcess::Running; }
  bool saw(const QString& text, int ms = 10000) {
    return testsupport::waitUntil([&] { return _out.contains(text); }, ms);
  }

 private:
  QProcess _process;
  QString _out;
};

// The sing-box server's configuration around one inbound: it resolves the test's host names to
// `webAddress` itself and sends everything out directly.
inline json serverConfig(const json& inbounds, const QString& webAddress = QStringLiteral("127.0.0.1")) {
  json predefined = json::object();
  predefined[kWebHost] = webAddress.toStdString();
  predefined[kTraceHost] = webAddress.toStdString();
  predefined[kBlockedHost] = webAddress.toStdString();
  json config = json::object();
  config["log"] = {{"level", "info"}, {"timestamp", false}};
  config["dns"] = {
      {"servers", json::array({json{{"type", "hosts"}, {"tag", "hosts"}, {"predefined", predefined}}})}};
  config["inbounds"] = inbounds;
  config["outbounds"] = json::array({json{{"type", "direct"}, {"tag", "direct"}}});
  config["route"] = {{"default_domain_resolver", "hosts"},
                     {"rules", json::array({json{{"action", "sniff"}},
                                            json{{"protocol", "dns"}, {"action", "hijack-dns"}}})}};
  return config;
}

// Starts the real core as a server with `config`; waits until it says it started and, when
// `port` is given, until that port accepts.
inline std::unique_ptr<Server> startCoreServer(const QTemporaryDir& dir, const QString& name,
                                               const json& config, int port,
                                               const QString& host = QStringLiteral("127.0.0.1")) {
  const QString path = dir.filePath(name + QStringLiteral(".json"));
  Keys::write(path, QString::fromStdString(config.dump(2)));
  auto server = std::make_unique<Server>(
      testsupport::realCore(),
      QStringList{QStringLiteral("run"), QStringLiteral("-c"), path, QStringLiteral("--disable-color")});
  testsupport::waitUntil([&] { return server->output().contains(QStringLiteral("sing-box started")); },
                         10000);
  if (port <= 0) return server;
  testsupport::waitUntil(
      [&] {
        QTcpSocket s;
        s.connectToHost(host, static_cast<quint16>(port));
        return s.waitForConnected(200);
      },
      10000);
  return server;
}

// GET `url` through the HTTP proxy at proxyHost:proxyPort; the whole answer (headers and body),
// empty on failure.
inline QByteArray proxyGet(const QString& url, int proxyPort = 20808, int timeoutMs = 20000,
                           const QString& proxyHost = QStringLiteral("127.0.0.1")) {
  QTcpSocket socket;
  socket.connectToHost(proxyHost, static_cast<quint16>(proxyPort));
  if (!socket.waitForConnected(5000)) return {};
  const QUrl u(url);
  socket.write("GET " + url.toUtf8() + " HTTP/1.1\r\nHost: " + u.authority().toUtf8() +
               "\r\nConnection: close\r\n\r\n");
  QByteArray answer;
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
  testsupport::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
  answer += socket.readAll();
  return answer;
}

inline QByteArray bodyOf(const QByteArray& answer) {
  const int cut = answer.indexOf("\r\n\r\n");
  return cut < 0 ? QByteArray() : answer.mid(cut + 4);
}

// Processes whose command line mentions `text` (a configuration path, say).
inline QList<int> processesMentioning(const QString& text) {
  QList<int> out;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const int pid = entry.toInt(&number);
    if (!number) continue;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    if (QString::fromUtf8(cmdline.readAll()).replace(QChar(0), QChar(' ')).contains(text)) out << pid;
  }
  return out;
}
// The helper "installed" under a private root the way the host layer finds it: its unit file
// names the socket, the bin folder (with the real core in it) and the work folder.
struct InstalledHelper {
  QString root, socket, binDir, workDir, binary;
};
inline std::optional<InstalledHelper> installHelper(const QTemporaryDir& dir) {
  InstalledHelper h{dir.filePath("root"), dir.filePath("helper.sock"), dir.filePath("bin"),
                    dir.filePath("work"), testsupport::builtProgram("helper/vpnkelvra-helper")};
  QDir().mkpath(h.binDir);
  QDir().mkpath(h.workDir);
  if (!QFile::link(testsupport::realCore(), h.binDir + "/sing-box")) return std::nullopt;
  QDir().mkpath(h.root + "/etc/systemd/system");
  Keys::write(h.root + "/etc/systemd/system/vpnkelvra-helper.service",
              QStringLiteral("[Service]\nExecStart=/usr/lib/kelvra-vpn/vpnkelvra-helper %1 %2 %3\n")
                  .arg(h.socket, h.binDir, h.workDir));
  QDir().mkpath(h.root + "/usr/lib/kelvra-vpn");
  QFile::link(h.binary, h.root + "/usr/lib/kelvra-vpn/vpnkelvra-helper");
  return h;
}
}  // namespace e2e
