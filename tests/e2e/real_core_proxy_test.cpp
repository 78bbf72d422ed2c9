// kelvractl in proxy mode with the real core against a real server of each protocol on
// loopback: the link derived from the server's settings goes in on standard input, a page
// reached by host name comes back through 127.0.0.1:20808, the server logs the connection, the
// tunnel check reports its exit, the counters cover what was fetched, and Ctrl-C leaves no core
// and the desktop's proxy settings as they were.
#include "real_core_world.h"

#include "core/async/wait_task.h"
#include "platform/clash_api.h"

#include "core/storage/domain_routing_rule.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <signal.h>

using namespace e2e;
using testsupport::waitUntil;

namespace {
int freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// Base64url without '=' padding, as a shadowsocks link's user part takes it; for example
// "aes-256-gcm:ss-secret" is 21 bytes, a multiple of three, so it becomes 28 characters with
// nothing to trim.
QString b64url(const QString& text) {
  return QString::fromLatin1(
      text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// QUrl::toPercentEncoding keeps letters, digits and "-._~" and encodes the rest, so "p@ss word"
// becomes "p%40ss%20word" and can no longer be read as the '@' that ends a link's user part.
QString pct(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// One protocol: what the server runs and the link a user would be given for it.
struct Protocol {
  // Used as the test's trace label and, with '-' turned into '_', as the generated test name.
  const char* name;
  // Starts the server for this protocol on the given port and returns it; the test checks
  // running() before connecting to it.
  std::function<std::unique_ptr<Server>(const QTemporaryDir&, const Keys&, int port)> serve;
  // Builds the share link for the same keys and port; its settings must match what serve
  // configured, or the handshake fails.
  std::function<QString(const Keys&, int port)> link;
};

// With no flow the "flow" key is left out entirely; only the REALITY entry passes one, and its
// link carries the same flow value.
json vlessUser(const Keys& k, const char* flow = nullptr) {
  json user = {{"uuid", k.uuid.toStdString()}};
  if (flow) user["flow"] = flow;
  return user;
}

// Overwrites any tag, listen address or port the caller set, so every protocol listens on loopback
// at the test's port; extra inbounds are appended after it, keeping the main one first.
std::unique_ptr<Server> coreServer(const QTemporaryDir& dir, const char* name, json inbound, int port,
                                   json extra = json::array()) {
  inbound["tag"] = "in";
  inbound["listen"] = "127.0.0.1";
  inbound["listen_port"] = port;
  json inbounds = json::array({inbound});
  for (auto& e : extra) inbounds.push_back(e);
  return startCoreServer(dir, QString::fromLatin1(name), serverConfig(inbounds), port);
}

// The order here is the test parameter: entry i runs as RealCoreProxy/i, and
// INSTANTIATE_TEST_SUITE_P's Range(0, 9) covers exactly these nine entries, so adding one means
// widening that range.
QList<Protocol> protocols() {
  const QString at = QStringLiteral("@127.0.0.1:%1");
  return {
      {"vless-tls",
       [](const QTemporaryDir& d, const Keys& k, int port) {
         return coreServer(d, "vless-tls",
                           {{"type", "vless"}, {"users", {vlessUser(k)}}, {"tls", tlsServer(k)}}, port);
       },
       [at](const Keys& k, int port) {
         return "vless://" + k.uuid + at.arg(port) + "?security=tls&sni=" + kTlsName +
                "&fp=firefox&type=tcp#vless-tls";
       }},
      {"vless-reality",
       [](const QTemporaryDir& d, const Keys& k, int port) {
         // REALITY borrows the TLS handshake of another server: a TLS listener beside it.
         const int handshake = freePort();
         // A plain HTTP inbound with TLS on its own free port, appended as an extra inbound, so
         // the same core serves the handshake REALITY points at.
         json target = {{"type", "http"},
                        {"tag", "handshake"},
                        {"listen", "127.0.0.1"},
                        {"listen_port", handshake},
                        {"tls", tlsServer(k)}};
         // server_name and short_id here must equal the link's sni and sid below; the private key
         // pairs with the pbk the link carries.
         json tls = {{"enabled", true},
                     {"server_name", kTlsName},
                     {"reality",
                      {{"enabled", true},
                       {"handshake", {{"server", "127.0.0.1"}, {"server_port", handshake}}},
                       {"private_key", k.realityPrivate.toStdString()},
                       {"short_id", {"6ba85179e30d4fc2"}}}}};
         return coreServer(d, "vless-reality",
                           {{"type", "vless"}, {"users", {vlessUser(k, "xtls-rprx-vision")}}, {"tls", tls}},
                           port, json::array({target}));
       },
       [at](const Keys& k, int port) {
         // The client gets only the public half of the REALITY key pair, in pbk.
         return "vless://" + k.uuid + at.arg(port) + "?security=reality&sni=" + kTlsName +
                "&pbk=" + k.realityPublic +
                "&sid=6ba85179e30d4fc2&fp=chrome&flow=xtls-rprx-vision#vless-reality";
       }},
      {"vless-ws",
       [](const QTemporaryDir& d, const Keys& k, int port) {
         return coreServer(
             d, "vless-ws",
             {{"type", "vless"}, {"users", {vlessUser(k)}}, {"transport", {{"type", "ws"}, {"path", "/ws"}}}},
             port);
       },
       [at](const Keys& k, int port) {
         // "%2Fws" is "/ws" encoded, matching the server's transport path; there is no security
         // parameter, so the WebSocket runs without TLS.
         return "vless://" + k.uuid + at.arg(port) + "?type=ws&path=%2Fws&host=" + kTlsName + "#vless-ws";
       }},
      {"vless-grpc",
       [](const QTemporaryDir& d, const Keys& k, int port) {
         return coreServer(d, "vless-grpc",
                           {{"type", "vless"},
                            {"users", {vlessUser(k)}},
                            {"tls", tlsServer(k)},
                            {"transport", {{"type", "grpc"}, {"service_name", "kelvra"}}}},
                           port);
       },
       [at](const Keys& k, int port) {
         // serviceName must equal the server's service_name "kelvra", or the gRPC call goes to a
         // method the server does not offer.
         return "vless://" + k.uuid + at.arg(port) + "?security=tls&sni=" + kTlsName +
                "&type=grpc&serviceName=kelvra#vless-grpc";
       }},
      {"vmess-ws-tls",
       [](const QTemporaryDir& d, const Keys& k, int port) {
         return coreServer(d, "vmess",
                           {{"type", "vmess"},
                            {"users", {{{"uuid", k.uuid.toStdString()}, {"alterId", 0}}}},
                            {"tls", tlsServer(k)},
                            {"transport", {{"type", "ws"}, {"path", "/vm"}}}},
                           port);
       },
       [](const Keys& k, int port) {
         // VMess links carry a JSON body; port and aid are strings here, and aid "0" matches the
         // server's alterId 0.
         const json body = {{"v", "2"},
                            {"ps", "vmess"},
                            {"add", "127.0.0.1"},
                            {"port", std::to_string(port)},
                            {"id", k.uuid.toStdString()},
                            {"aid", "0"},
                            {"scy", "auto"},
                            {"net", "ws"},
                            {"path", "/vm"},
                            {"host", kTlsName},
                            {"tls", "tls"},
                            {"sni", kTlsName}};
         // Standard base64 with padding, unlike b64url above.
         return QStringLiteral("vmess://") +
                QString::fromLatin1(QByteArray::fromStdString(body.dump()).toBase64());
       }},
      {"trojan-tls",
       [](const QTemporaryDir& d, const Keys& k, int port) {
         return coreServer(
             d, "trojan",
             {{"type", "trojan"}, {"users", {{{"password", "p@ss word"}}}}, {"tls", tlsServer(k)}}, port);
       },
       [at](const Keys&, int port) {
         // Only the password is percent-encoded; the server compares it with the raw "p@ss word".
         return "trojan://" + pct("p@ss word") + at.arg(port) + "?sni=" + kTlsName + "#trojan";
       }},
      {"ss-aes-256-gcm",
       [](const QTemporaryDir& d, const Keys&, int port) {
         return coreServer(
             d, "ss", {{"type", "shadowsocks"}, {"method", "aes-256-gcm"}, {"password", "ss-secret"}}, port);
       },
       [at](const Keys&, int port) {
         // Method and password together in base64url, then host and port in the clear.
         return "ss://" + b64url("aes-256-gcm:ss-secret") + at.arg(port) + "#ss";
       }},
      {"ss-2022",
       [](const QTemporaryDir& d, const Keys& k, int port) {
         return coreServer(d, "ss2022",
                           {{"type", "shadowsocks"},
                            {"method", "2022-blake3-aes-128-gcm"},
                            {"password", k.ss2022.toStdString()}},
                           port);
       },
       [at](const Keys& k, int port) {
         // The 2022 method goes in as plain text; the password is percent-encoded so any reserved
         // character in it survives the link.
         return "ss://2022-blake3-aes-128-gcm:" + pct(k.ss2022) + at.arg(port) + "#ss2022";
       }},
      {"ss-obfs",
       [](const QTemporaryDir& d, const Keys&, int port) -> std::unique_ptr<Server> {
         // shadowsocks-libev with simple-obfs, as many providers run it. It resolves host names
         // through a name server of the test's own: a core with a DNS listener for the test's
         // names, kept alive for as long as the server runs.
         const int dns = freePort();
         // A UDP-only direct inbound on a free loopback port; ss-server is told to use it as its
         // name server with -d.
         json dnsIn = {{"type", "direct"},
                       {"tag", "dns-in"},
                       {"listen", "127.0.0.1"},
                       {"listen_port", dns},
                       {"network", "udp"}};
         // Started before ss-server so the name server is already listening when the first lookup
         // comes.
         auto resolver =
             startCoreServer(d, QStringLiteral("resolver"), serverConfig(json::array({dnsIn})), 0);
         auto server = std::make_unique<Server>(
             QStringLiteral("ss-server"),
             QStringList{"-s", "127.0.0.1", "-p", QString::number(port), "-k", "obfs-secret", "-m",
                         "aes-256-gcm", "-d", QStringLiteral("127.0.0.1:%1").arg(dns), "--plugin",
                         "obfs-server", "--plugin-opts", "obfs=http", "-v"});
         // Without the move the resolver's unique_ptr would be destroyed when this lambda returns,
         // stopping the name server while ss-server still needs it.
         server->companion = std::move(resolver);
         return server;
       },
       [at](const Keys&, int port) {
         // The plugin options are one query value, so their ';' and '=' are percent-encoded along
         // with the rest.
         return "ss://" + b64url("aes-256-gcm:obfs-secret") + at.arg(port) +
                "/?plugin=" + pct(QStringLiteral("obfs-local;obfs=http;obfs-host=") + kTlsName) + "#ss-obfs";
       }},
  };
}

// kelvractl connect --proxy --link -, as a user runs it, with the real core.
struct Ctl {
  // Every path the program is given lies under this folder, so runs share no preferences, store,
  // proxy state or runtime files.
  QTemporaryDir dir;
  QProcess process;
  QString out;

  Ctl(const QString& link, const QString& traceOrigin, const QString& certPath,
      const QStringList& extraEnv = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KELVRA_PREFS_FILE", dir.filePath("prefs.ini"));
    env.insert("KELVRA_SECURE_STORE", "file");
    env.insert("KELVRA_SECURE_DIR", dir.filePath("secure"));
    env.insert("KELVRA_SINGBOX", testsupport::realCore());
    env.insert("KELVRA_GSETTINGS_KEYFILE", dir.filePath("gsettings.keyfile"));
    env.insert("KELVRA_PROXY_STATE", dir.filePath("proxy-state.json"));
    env.insert("KELVRA_API_ORIGIN", "http://127.0.0.1:9");
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    // The core's work folder (and its cache file) lives under the data folder: one per test.
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    env.insert("XDG_STATE_HOME", dir.filePath("state"));
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("KELVRA_HELPER_ROOT", dir.filePath("root"));
    // The helper root and socket point under the private folder.
    env.insert("KELVRA_HELPER_SOCKET", dir.filePath("no-helper.sock"));
    env.insert("KELVRA_TRACE_URL", traceOrigin + "/cdn-cgi/trace");
    env.insert("KELVRA_CONNECTIVITY_URL", traceOrigin + "/generate_204");
    // The servers' self-signed certificate is the only root the core trusts here.
    env.insert("SSL_CERT_FILE", certPath);
    // Removing SSL_CERT_DIR keeps a system certificate folder from being consulted beside
    // SSL_CERT_FILE.
    env.remove("SSL_CERT_DIR");
    // Each entry is split at its first '=' only, so a value may itself hold '='; applied after the
    // defaults, it replaces them, as the domain-routing test does for KELVRA_PREFS_FILE.
    for (const QString& kv : extraEnv) env.insert(kv.section('=', 0, 0), kv.section('=', 1));
    QDir().mkpath(dir.filePath("secure"));
    QDir().mkpath(dir.filePath("run"));
    // The runtime folder gets owner-only access (0700), the mode the XDG spec requires of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(dir.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // What the user had before connecting.
    testsupport::gsettingsSet(dir.filePath("gsettings.keyfile"), "org.gnome.system.proxy.mode", "'auto'");
    process.setProcessEnvironment(env);
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { out += QString::fromUtf8(process.readAllStandardOutput()); });
    // "--link -" reads the link from standard input: it is written next, and closing the write
    // channel marks the end of that input.
    process.start(testsupport::builtProgram("cli/kelvractl"), {"connect", "--proxy", "--link", "-"});
    process.write(link.toUtf8() + "\n");
    process.closeWriteChannel();
  }
  // Kills outright instead of sending SIGINT; tests that check a clean stop send SIGINT themselves
  // first.
  ~Ctl() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  // waitUntil also stops early when the program exits; the second contains() makes an exit without
  // the text count as false.
  bool saw(const QString& text, int ms = 30000) {
    return waitUntil([&] { return out.contains(text) || process.state() == QProcess::NotRunning; }, ms) &&
           out.contains(text);
  }
  // Built from the running process id; once the process ends processId() is 0, so the path must be
  // read before stopping it.
  QString configPath() const {
    return dir.filePath(QStringLiteral("run/kelvra-vpn/core-%1.json").arg(process.processId()));
  }
  QString gsetting(const QString& key) const {
    return testsupport::gsettingsGet(dir.filePath("gsettings.keyfile"), key);
  }
};

// The parameter is an index into protocols().
class RealCoreProxy : public ::testing::TestWithParam<int> {};
}  // namespace

TEST_P(RealCoreProxy, FetchesThroughTheServerAndStopsCleanly) {
  REQUIRE_REAL_CORE();
  const Protocol protocol = protocols().at(GetParam());
  SCOPED_TRACE(protocol.name);
  QTemporaryDir dir;
  const Keys keys(dir);

  // The page, reached by host name, and the tunnel check's endpoint.
  QByteArray page(300 * 1024, Qt::Uninitialized);
  // 300 KiB (307200 bytes) of random letters, so a wrong or truncated body is unlikely to compare
  // equal, and the download counter below has a known lower bound.
  for (char& c : page) c = static_cast<char>('a' + QRandomGenerator::global()->bounded(26));
  testsupport::LoopbackHttpServer web([&](const testsupport::HttpRequest& r) {
    if (r.path() == "/page") return testsupport::HttpAnswer{200, page};
    if (r.path() == "/cdn-cgi/trace") return testsupport::HttpAnswer{200, "ip=198.51.100.77\nloc=NL\n"};
    return testsupport::HttpAnswer{204, ""};
  });

  const int port = freePort();
  const auto server = protocol.serve(dir, keys, port);
  ASSERT_TRUE(server->running()) << server->output().toStdString();

  // The trace origin uses a host name, not an address, so the tunnel check also has to get the
  // name resolved to reach the web server.
  Ctl ctl(protocol.link(keys, port), QStringLiteral("http://%1:%2").arg(kTraceHost).arg(web.port()),
          keys.certPath);
  ASSERT_TRUE(ctl.saw("+ check: internet works · exit 198.51.100.77 · NL"))
      << ctl.out.toStdString() << "\nserver:\n"
      << server->output().toStdString();
  EXPECT_TRUE(ctl.out.contains("+ system proxy: 127.0.0.1:20808")) << ctl.out.toStdString();
  EXPECT_FALSE(ctl.out.contains("deprecated")) << ctl.out.toStdString();
  // Was "'auto'" before connecting, as set in Ctl; it must be "'auto'" again after Ctrl-C.
  EXPECT_EQ(ctl.gsetting("org.gnome.system.proxy.mode"), "'manual'");

  const QString url = QStringLiteral("http://%1:%2/page").arg(kWebHost).arg(web.port());
  const QByteArray answer = proxyGet(url);
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(200).toStdString();
  // The whole body must match, not just its length; only the size is printed on failure, to keep
  // the log short.
  EXPECT_TRUE(bodyOf(answer) == page) << "got " << bodyOf(answer).size() << " bytes";
  // The request really crossed the server, which looked the name up itself.
  EXPECT_TRUE(server->saw(QString::fromLatin1(kWebHost))) << server->output().toStdString();

  // The counters the client reads from the core cover at least what came through.
  QFile configFile(ctl.configPath());
  ASSERT_TRUE(configFile.open(QIODevice::ReadOnly)) << ctl.configPath().toStdString();
  // The client's stats endpoint is read from the core configuration it wrote, so the test asks the
  // same API the client does.
  const auto endpoint = ClashEndpoint::fromConfig(QString::fromUtf8(configFile.readAll()));
  ASSERT_TRUE(endpoint.has_value());
  // Blocks until the totals arrive or the 3000 ms limit passes.
  const TrafficCounters counters = kelvra::waitTask(ClashApi::totals(*endpoint, 3000));
  EXPECT_GE(counters.down, page.size());
  EXPECT_GT(counters.up, 0);

  // Ctrl-C: the core is gone, its configuration too, and the desktop proxy is back.
  const QString config = ctl.configPath();
  ::kill(static_cast<pid_t>(ctl.process.processId()), SIGINT);
  // SIGINT is the path Ctrl-C takes; exit code 0 means the program ran its own shutdown.
  ASSERT_TRUE(ctl.process.waitForFinished(15000));
  EXPECT_EQ(ctl.process.exitCode(), 0) << ctl.out.toStdString();
  // Polls for up to 5 seconds until no process has the configuration path in its command line.
  EXPECT_TRUE(waitUntil([&] { return processesMentioning(config).isEmpty(); }, 5000));
  EXPECT_FALSE(QFile::exists(config));
  EXPECT_EQ(ctl.gsetting("org.gnome.system.proxy.mode"), "'auto'");
  // Retries for up to 5 seconds until a connection to the proxy port fails within 200 ms, meaning
  // nothing listens on 20808 any more.
  EXPECT_TRUE(waitUntil(
      [] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, 20808);
        return !s.waitForConnected(200);
      },
      5000));
}

// Range(0, 9) yields 0 to 8; names turn '-' into '_' because test names may hold only letters,
// digits and '_', so "vless-tls" runs as
// Protocols/RealCoreProxy.FetchesThroughTheServerAndStopsCleanly/vless_tls.
INSTANTIATE_TEST_SUITE_P(Protocols, RealCoreProxy, ::testing::Range(0, 9), [](const auto& info) {
  QString name = QString::fromLatin1(protocols().at(info.param).name);
  return name.replace('-', '_').toStdString();
});

// "Only blocked sites": the core fetches the rule sets itself, through the proxy, from the
// address the build names (here a local server with sets the core compiled); a listed domain
// then goes through the proxy and any other one directly.
TEST(RealCoreOnlyBlocked, ListedDomainsGoThroughTheProxyAndOthersDirect) {
  REQUIRE_REAL_CORE();
  QTemporaryDir dir;
  const Keys keys(dir);

  // The rule sets, compiled from source lists by the pinned core.
  QMap<QString, QByteArray> sets;
  // Each pair is a request path under /rules and the source list compiled for it, for example
  // "/rules/rule-set-geosite/geosite-ru-blocked.srs".
  const QList<QPair<QString, QString>> sources = {
      {"rule-set-geosite/geosite-ru-blocked",
       R"({"version":3,"rules":[{"domain_suffix":["blocked.kelvra-e2e.test"]}]})"},
      {"rule-set-geoip/geoip-ru-blocked", R"({"version":3,"rules":[{"ip_cidr":["192.0.2.0/24"]}]})"},
      {"rule-set-geoip/geoip-ru-blocked-community",
       R"({"version":3,"rules":[{"ip_cidr":["198.51.100.0/24"]}]})"},
  };
  for (const auto& [path, source] : sources) {
    // The same two file names are reused each round; the compiled bytes are read into sets before
    // the next round writes over them.
    const QString src = dir.filePath("source.json"), out = dir.filePath("compiled.srs");
    Keys::write(src, source);
    QProcess compile;
    compile.start(testsupport::realCore(), {"rule-set", "compile", "--output", out, src});
    ASSERT_TRUE(compile.waitForFinished(20000) && compile.exitCode() == 0)
        << compile.readAllStandardError().toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    sets.insert("/rules/" + path + ".srs", f.readAll());
  }
  const QByteArray blockedPage = "through the proxy", openPage = "straight";
  testsupport::LoopbackHttpServer web([&](const testsupport::HttpRequest& r) {
    if (sets.contains(r.path()))
      return testsupport::HttpAnswer{200, sets.value(r.path()), "application/octet-stream"};
    if (r.path() == "/cdn-cgi/trace") return testsupport::HttpAnswer{200, "ip=198.51.100.78\nloc=FI\n"};
    // The Host header decides the body, so which page comes back shows the route: hosts starting
    // with "blocked." get blockedPage, all others openPage.
    if (r.path() == "/page")
      return testsupport::HttpAnswer{200,
                                     r.headers.value("host").startsWith("blocked.") ? blockedPage : openPage};
    return testsupport::HttpAnswer{204, ""};
  });

  const int port = freePort();
  json in = {{"type", "vless"}, {"users", {vlessUser(keys)}}, {"tls", tlsServer(keys)}};
  const auto server = coreServer(dir, "only-blocked", in, port);
  ASSERT_TRUE(server->running()) << server->output().toStdString();

  const QString prefs = dir.filePath("prefs.ini");
  {
    // The inner scope ends the QSettings object, which writes the file, before kelvractl starts
    // and reads it.
    QSettings settings(prefs, QSettings::IniFormat);
    // An onlyBlocked rule with an empty list, so only the downloaded rule sets decide what goes
    // through the proxy.
    settings.setValue("vpn_domain_routing", DomainRoutingRule(DomainRoutingMode::onlyBlocked, {}).toText());
  }
  const QString link =
      "vless://" + keys.uuid + QStringLiteral("@127.0.0.1:%1?security=tls&sni=").arg(port) + kTlsName;
  // The tunnel check goes direct in this mode for every name not on a list: "localhost" is one.
  Ctl ctl(link, QStringLiteral("http://localhost:%1").arg(web.port()), keys.certPath,
          {"KELVRA_PREFS_FILE=" + prefs,
           QStringLiteral("KELVRA_RULESET_BASE=http://127.0.0.1:%1/rules").arg(web.port())});
  ASSERT_TRUE(ctl.saw("+ check: internet works")) << ctl.out.toStdString() << "\nserver:\n"
                                                  << server->output().toStdString();
  // Nothing the configuration says is on its way out of the core.
  EXPECT_FALSE(ctl.out.contains("deprecated")) << ctl.out.toStdString();
  // The core fetched the lists through the server.
  EXPECT_TRUE(waitUntil([&] {
    // The web server's loopback address and port in the proxy server's log show the rule-set
    // download crossed the server.
    return server->output().contains(QStringLiteral("127.0.0.1:%1").arg(web.port()));
  })) << server->output().toStdString();

  const QByteArray blocked = proxyGet(QStringLiteral("http://%1:%2/page").arg(kBlockedHost).arg(web.port()));
  EXPECT_EQ(bodyOf(blocked), blockedPage) << blocked.toStdString() << ctl.out.toStdString();
  // A listed name must show up in the server's log as the destination it reached.
  EXPECT_TRUE(server->saw(QStringLiteral("%1:%2").arg(kBlockedHost).arg(web.port())))
      << server->output().toStdString();

  const QByteArray open = proxyGet(QStringLiteral("http://localhost:%1/page").arg(web.port()));
  EXPECT_EQ(bodyOf(open), openPage) << open.toStdString();
  // "localhost" never appears in the server log, so the unlisted name went straight to the web
  // server.
  EXPECT_FALSE(server->output().contains("localhost")) << server->output().toStdString();

  ::kill(static_cast<pid_t>(ctl.process.processId()), SIGINT);
  // Only a timely exit is checked here; the proxy test above covers the full clean stop.
  EXPECT_TRUE(ctl.process.waitForFinished(15000));
}
