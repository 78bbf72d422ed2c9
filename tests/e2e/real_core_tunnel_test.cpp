// Tunnel mode for real, as root, between two network namespaces made for the test: a client
// joined by a veth pair to a "world" that runs the proxy server, a web server and the resolver
// the core's configuration names. The real helper runs the real core with its TUN inbound in the
// client namespace, and kelvractl connects there as a user would. Then a plain HTTP request in
// the client, with no proxy settings, reaches the world through the tunnel (the world sees it
// come from the server, not from the client), its name answered through the tunnel, while a
// program on the bypass list goes to the world directly. Nothing leaves the machine: the world
// has no other way out.
#include "real_core_world.h"

#include "core/async/wait_task.h"
#include "core/storage/app_routing_store.h"
#include "core/storage/secure_store.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace e2e;
using testsupport::waitUntil;

namespace {
// Addresses from the documentation ranges, except the resolver's: the configuration names
// 1.1.1.1, so the world answers there itself.
const char* const kClientAddr = "198.51.100.2";
const char* const kWorldAddr = "198.51.100.1";
const char* const kWebAddr = "203.0.113.10";
const char* const kResolverAddr = "1.1.1.1";
const int kWebPort = 8080;
const int kServerPort = 8443;

// Runs a command; its exit code (-1 when it could not run).
int run(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 30000) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (output) *output = QString::fromUtf8(p.readAll());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int ip(const QStringList& args) {
  return run(QStringLiteral("ip"), args);
}

// The two namespaces and their link; removed again in every case.
struct Namespaces {
  QString client, world, vethClient, vethWorld;
  bool ok = false;

  Namespaces() {
    const QString id = QString::number(::getpid());
    client = "kvc" + id;
    world = "kvw" + id;
    vethClient = "kvc" + id + "a";
    vethWorld = "kvw" + id + "b";
    ok = ip({"netns", "add", client}) == 0 && ip({"netns", "add", world}) == 0 &&
         ip({"link", "add", vethClient, "netns", client, "type", "veth", "peer", "name", vethWorld, "netns",
             world}) == 0 &&
         inClient({"ip", "addr", "add", QString(kClientAddr) + "/24", "dev", vethClient}) == 0 &&
         inClient({"ip", "link", "set", vethClient, "up"}) == 0 &&
         inClient({"ip", "link", "set", "lo", "up"}) == 0 &&
         inClient({"ip", "route", "add", "default", "via", kWorldAddr}) == 0 &&
         inWorld({"ip", "addr", "add", QString(kWorldAddr) + "/24", "dev", vethWorld}) == 0 &&
         inWorld({"ip", "link", "set", vethWorld, "up"}) == 0 &&
         inWorld({"ip", "link", "set", "lo", "up"}) == 0 &&
         inWorld({"ip", "addr", "add", QString(kWebAddr) + "/32", "dev", "lo"}) == 0 &&
         inWorld({"ip", "addr", "add", QString(kResolverAddr) + "/32", "dev", "lo"}) == 0;
    // The client's resolver: any address will do, the tunnel answers every query itself.
    QDir().mkpath("/etc/netns/" + client);
    Keys::write("/etc/netns/" + client + "/resolv.conf", "nameserver 192.0.2.53\n");
  }
  ~Namespaces() {
    ip({"netns", "del", client});
    ip({"netns", "del", world});
    QDir("/etc/netns/" + client).removeRecursively();
  }
  int inClient(const QStringList& command, QString* output = nullptr) const {
    return run("ip", QStringList{"netns", "exec", client} + command, output);
  }
  int inWorld(const QStringList& command) const {
    return run("ip", QStringList{"netns", "exec", world} + command);
  }
  QStringList clientPrefix() const { return {"netns", "exec", client}; }
  QStringList worldPrefix() const { return {"netns", "exec", world}; }
};

// A long-running program inside a namespace, stopped with its namespace's end in sight.
std::unique_ptr<Server> runIn(const QStringList& prefix, const QString& program, const QStringList& args,
                              const QStringList& env = {}) {
  return std::make_unique<Server>(QStringLiteral("ip"), prefix + QStringList{program} + args, env);
}
}  // namespace

TEST(RealCoreTunnel, TrafficAndNamesGoThroughTheTunnelAndBypassedProgramsGoDirect) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: it makes network namespaces and runs the helper";
  REQUIRE_REAL_CORE();
  QTemporaryDir dir;
  const Keys keys(dir);
  Namespaces ns;
  ASSERT_TRUE(ns.ok) << "could not set up the network namespaces";
  const QString fakes = testsupport::builtProgram("tests/fakes/bin");

  // The world: a web server that reports who called it, the resolver, the proxy server.
  auto web = runIn(ns.worldPrefix(), fakes + "/fake-tunnel-check",
                   {"--listen", kWebAddr, "--port", QString::number(kWebPort), "--loc", "SE"});
  ASSERT_TRUE(web->saw("listening on")) << web->output().toStdString();
  // The resolver's certificate names its address; the core trusts it through SSL_CERT_FILE.
  const QString dohCert = dir.filePath("doh-cert.pem"), dohKey = dir.filePath("doh-key.pem");
  ASSERT_EQ(
      run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-days", "2", "-subj", "/CN=kelvra-e2e-resolver", "-addext",
                      QString("subjectAltName=IP:") + kResolverAddr, "-keyout", dohKey, "-out", dohCert}),
      0);
  auto doh = runIn(ns.worldPrefix(), fakes + "/fake-doh",
                   {"--listen", kResolverAddr, "--port", "443", "--cert", dohCert, "--key", dohKey,
                    QString(kWebHost) + "=" + kWebAddr, QString(kTraceHost) + "=" + kWebAddr});
  ASSERT_TRUE(doh->saw("listening on")) << doh->output().toStdString();
  json inbound = {{"type", "vless"},
                  {"tag", "in"},
                  {"listen", kWorldAddr},
                  {"listen_port", kServerPort},
                  {"users", {{{"uuid", keys.uuid.toStdString()}}}}};
  const QString serverConfig = dir.filePath("server.json");
  Keys::write(serverConfig,
              QString::fromStdString(e2e::serverConfig(json::array({inbound}), kWebAddr).dump(2)));
  auto server =
      runIn(ns.worldPrefix(), testsupport::realCore(), {"run", "-c", serverConfig, "--disable-color"});
  ASSERT_TRUE(server->saw("sing-box started")) << server->output().toStdString();

  // The helper, "installed" under a private root, running the real core in the client.
  const auto installed = installHelper(dir);
  ASSERT_TRUE(installed);
  const QString &root = installed->root, &socket = installed->socket;
  const QString &binDir = installed->binDir, &workDir = installed->workDir;
  const QString& helperBinary = installed->binary;
  auto helper = runIn(ns.clientPrefix(), helperBinary, {socket, binDir, workDir},
                      {"SSL_CERT_FILE=" + dohCert, "SSL_CERT_DIR="});
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(socket).exists(); }, 10000)) << helper->output().toStdString();

  // A program on the bypass list: a copy of curl inside its own folder.
  const QString bypassDir = dir.filePath("Bypass App");
  QDir().mkpath(bypassDir);
  ASSERT_TRUE(QFile::copy("/usr/bin/curl", bypassDir + "/curl"));
  QFile::setPermissions(bypassDir + "/curl", QFile::ReadOwner | QFile::ExeOwner);
  const QString secureDir = dir.filePath("secure");
  QDir().mkpath(secureDir);
  {
    SecureStore::Options options = SecureStore::Options::defaults();
    options.mode = SecureStore::Mode::file;
    options.filePath = secureDir + "/secure-store.bin";
    options.keyPath = secureDir + "/secure-store.key";
    SecureStore store(options);
    kelvra::waitTask(AppRoutingStore(&store).setRouteThroughVpn(bypassDir, false));
  }

  // kelvractl connects in tunnel mode from inside the client.
  const QString trace = QStringLiteral("http://%1:%2").arg(kTraceHost).arg(kWebPort);
  QStringList env{"KELVRA_PREFS_FILE=" + dir.filePath("prefs.ini"),
                  "KELVRA_SECURE_STORE=file",
                  "KELVRA_SECURE_DIR=" + secureDir,
                  "KELVRA_HELPER_ROOT=" + root,
                  "KELVRA_HELPER_SOCKET=" + socket,
                  "KELVRA_HELPER_BUNDLE=" + helperBinary,
                  "KELVRA_SINGBOX=" + testsupport::realCore(),
                  "KELVRA_API_ORIGIN=http://127.0.0.1:9",
                  "KELVRA_TRACE_URL=" + trace + "/cdn-cgi/trace",
                  "KELVRA_CONNECTIVITY_URL=" + trace + "/generate_204",
                  "LC_ALL=C.UTF-8"};
  QProcess ctl;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
  ctl.setProcessEnvironment(e);
  QString out;
  QObject::connect(&ctl, &QProcess::readyReadStandardOutput,
                   [&] { out += QString::fromUtf8(ctl.readAllStandardOutput()); });
  ctl.start("ip", ns.clientPrefix() +
                      QStringList{testsupport::builtProgram("cli/kelvractl"), "connect", "--link", "-"});
  ctl.write(QStringLiteral("vless://%1@%2:%3?type=tcp#world\n")
                .arg(keys.uuid, kWorldAddr)
                .arg(kServerPort)
                .toUtf8());
  ctl.closeWriteChannel();
  const auto cleanup = qScopeGuard([&] {
    if (ctl.state() != QProcess::NotRunning) {
      ctl.terminate();
      if (!ctl.waitForFinished(10000)) ctl.kill();
      ctl.waitForFinished(5000);
    }
  });
  // The tunnel check itself goes direct in tunnel mode, and so through the tunnel.
  ASSERT_TRUE(
      waitUntil([&] { return out.contains("check: internet works") || ctl.state() == QProcess::NotRunning; },
                60000) &&
      out.contains(QStringLiteral("+ check: internet works · exit %1 · SE").arg(kWebAddr)))
      << out.toStdString() << "\nhelper:\n"
      << helper->output().toStdString() << "\ncore log:\n"
      << [&] {
           QFile f(workDir + "/core.log");
           return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
         }();
  EXPECT_TRUE(out.contains("+ tunnel: utun is up · bypassing vpn: 1")) << out.toStdString();

  // A plain request in the client, no proxy anywhere: it arrives from the world's own side.
  QString body;
  EXPECT_EQ(ns.inClient({"curl", "-sS", "--noproxy", "*", "-m", "20",
                         QStringLiteral("http://%1:%2/cdn-cgi/trace").arg(kWebHost).arg(kWebPort)},
                        &body),
            0)
      << body.toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral("ip=%1").arg(kWebAddr))) << body.toStdString();
  // The core hands the server the address its resolver gave out.
  EXPECT_TRUE(server->saw(QStringLiteral("inbound connection to %1:%2").arg(kWebAddr).arg(kWebPort)))
      << server->output().toStdString();
  // Its name was answered through the tunnel: the world's resolver was asked.
  EXPECT_TRUE(doh->saw(QStringLiteral("query %1 1").arg(kWebHost))) << doh->output().toStdString();

  // The bypassed program reaches the world directly, from the client's own address.
  QString direct;
  EXPECT_EQ(ns.inClient({bypassDir + "/curl", "-sS", "--noproxy", "*", "-m", "20",
                         QStringLiteral("http://%1:%2/cdn-cgi/trace").arg(kWebAddr).arg(kWebPort)},
                        &direct),
            0)
      << direct.toStdString();
  EXPECT_TRUE(direct.contains(QStringLiteral("ip=%1").arg(kClientAddr))) << direct.toStdString();

  // Disconnect: the helper's core is gone.
  ::kill(static_cast<pid_t>(ctl.processId()), SIGINT);
  EXPECT_TRUE(ctl.waitForFinished(20000));
  EXPECT_TRUE(out.contains("~ protection off")) << out.toStdString();
  EXPECT_TRUE(waitUntil([&] { return processesMentioning(workDir + "/config.json").isEmpty(); }, 10000));
}
