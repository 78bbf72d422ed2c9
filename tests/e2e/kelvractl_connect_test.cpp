// kelvractl connect as a user runs it: the console story on standard output, a clean stop on
// SIGINT/SIGTERM, nothing left behind. Proxy mode needs no helper, so these run without root.
#include "support/loopback_http_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using testsupport::HttpAnswer;
using testsupport::HttpRequest;
using testsupport::LoopbackHttpServer;
using testsupport::waitUntil;

namespace {
struct Ctl {
  QTemporaryDir dir;
  QProcess process;
  QString out;

  // `globals` go before the command's name.
  explicit Ctl(const QStringList& args, const QString& traceOrigin = {}, const QStringList& globals = {}) {
    const QString fakes = testsupport::builtProgram("tests/fakes/bin");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KELVRA_PREFS_FILE", dir.filePath("prefs.ini"));
    env.insert("KELVRA_SECURE_STORE", "file");
    env.insert("KELVRA_SECURE_DIR", dir.filePath("secure"));
    env.insert("KELVRA_SINGBOX", fakes + "/sing-box");
    env.insert("KELVRA_GSETTINGS_KEYFILE", dir.filePath("gsettings.keyfile"));
    env.insert("KELVRA_PROXY_STATE", dir.filePath("proxy-state.json"));
    env.insert("XDG_STATE_HOME", dir.filePath("state"));  // the core's log
    env.insert("KELVRA_API_ORIGIN", "http://127.0.0.1:9");
    env.insert("LC_ALL", "C.UTF-8");  // English texts
    // No helper is installed or listening here.
    env.insert("KELVRA_HELPER_ROOT", dir.filePath("root"));
    env.insert("KELVRA_HELPER_SOCKET", dir.filePath("no-helper.sock"));
    if (!traceOrigin.isEmpty()) {
      env.insert("KELVRA_TRACE_URL", traceOrigin + "/cdn-cgi/trace");
      env.insert("KELVRA_CONNECTIVITY_URL", traceOrigin + "/generate_204");
    }
    QDir().mkpath(dir.filePath("secure"));
    process.setProcessEnvironment(env);
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { out += QString::fromUtf8(process.readAllStandardOutput()); });
    process.start(testsupport::builtProgram("cli/kelvractl"), globals + QStringList{"connect"} + args);
  }
  ~Ctl() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();  // lets it stop its core and put the proxy back
      if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
      }
    }
  }
  bool saw(const QString& text, int ms = 15000) {
    return waitUntil([&] { return out.contains(text); }, ms);
  }
  int stop(int signal) {
    ::kill(static_cast<pid_t>(process.processId()), signal);
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 15000);
    out += QString::fromUtf8(process.readAllStandardOutput());
    return process.exitCode();
  }
  QString gsetting(const QString& key) const {
    return testsupport::gsettingsGet(dir.filePath("gsettings.keyfile"), key);
  }
};
}  // namespace

TEST(KelvractlConnect, DemoTellsItsStoryAndStopsOnSigint) {
  Ctl ctl({"--demo"});
  ASSERT_TRUE(ctl.saw("+ protection on · de-fra-1 · demo")) << ctl.out.toStdString();
  EXPECT_EQ(ctl.stop(SIGINT), 0);
  EXPECT_TRUE(ctl.out.contains("~ protection off")) << ctl.out.toStdString();
  // Each line: time, mark, text.
  const QString first = ctl.out.section('\n', 0, 0);
  EXPECT_TRUE(QRegularExpression(R"(^\d\d:\d\d:\d\d · connecting to de-fra-1$)").match(first).hasMatch())
      << first.toStdString();
}

TEST(KelvractlConnect, TheLanguageMayStandBeforeOrAfterTheCommand) {
  Ctl before({"--demo"}, {}, {"--lang", "ru"});
  ASSERT_TRUE(before.saw("+ защита включена · de-fra-1 · демо")) << before.out.toStdString();
  EXPECT_EQ(before.stop(SIGINT), 0);
  Ctl after({"--demo", "--lang", "ru"});
  ASSERT_TRUE(after.saw("+ защита включена · de-fra-1 · демо")) << after.out.toStdString();
  EXPECT_EQ(after.stop(SIGINT), 0);
}

TEST(KelvractlConnect, LinkInProxyModeChecksAndLeavesNothingBehindOnSigterm) {
  LoopbackHttpServer trace([](const HttpRequest& r) {
    if (r.path() == "/cdn-cgi/trace") return HttpAnswer{200, "ip=198.51.100.20\nloc=SE\n"};
    return HttpAnswer{204, ""};
  });
  // The link comes on standard input ("--link -"), out of the process list's sight.
  Ctl ctl({"--proxy", "--link", "-"}, trace.origin());
  ctl.process.write("vless://0f2a5a1e-3c4d-4e5f-8a9b-112233445566@127.0.0.1:9443?security=tls#CLI\n");
  ctl.process.closeWriteChannel();
  ASSERT_TRUE(ctl.saw("+ check: internet works · exit 198.51.100.20 · SE")) << ctl.out.toStdString();
  EXPECT_TRUE(ctl.out.contains("+ system proxy: 127.0.0.1:20808"));
  EXPECT_TRUE(ctl.out.contains("+ protection on · link · vless"));
  EXPECT_EQ(ctl.gsetting("org.gnome.system.proxy.mode"), "'manual'");
  EXPECT_EQ(ctl.gsetting("org.gnome.system.proxy.socks.port"), "20808");
  EXPECT_EQ(ctl.stop(SIGTERM), 0);
  EXPECT_TRUE(ctl.out.contains("~ protection off")) << ctl.out.toStdString();
  // The core is gone (its proxy port is free again) and the system proxy is off again.
  EXPECT_TRUE(waitUntil(
      [] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, 20808);
        return !s.waitForConnected(200);
      },
      5000));
  EXPECT_EQ(ctl.gsetting("org.gnome.system.proxy.mode"), "'none'");
  // The core's lines went to the user's log, as with the window, the key's id not among them.
  QFile log(ctl.dir.filePath("state/kelvra-vpn/core.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString logged = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(logged.contains("[kelvra-vpn] start ") && logged.contains("sing-box started"))
      << logged.toStdString();
  EXPECT_FALSE(logged.contains("0f2a5a1e"));
}

TEST(KelvractlConnect, BadArgumentsAndRefusedDialogs) {
  Ctl bad({"--key"});
  ASSERT_TRUE(bad.process.waitForFinished(15000));
  EXPECT_EQ(bad.process.exitCode(), 2);
  EXPECT_TRUE(QString::fromUtf8(bad.process.readAllStandardError()).contains("--key needs a value"));

  Ctl noLink({"--proxy", "--link", "-"});
  noLink.process.closeWriteChannel();
  ASSERT_TRUE(noLink.process.waitForFinished(15000));
  EXPECT_EQ(noLink.process.exitCode(), 2);
  EXPECT_TRUE(
      QString::fromUtf8(noLink.process.readAllStandardError()).contains("found no link on standard input"));

  Ctl unparsable({"--link", "vless://@"});
  ASSERT_TRUE(unparsable.process.waitForFinished(15000));
  EXPECT_EQ(unparsable.process.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(unparsable.process.readAllStandardError()).contains("нет uuid или адреса"));

  // Tunnel mode without a helper: the helper question is refused with a hint, nothing runs.
  Ctl tunnel({"--link", "vless://0f2a5a1e-3c4d-4e5f-8a9b-112233445566@127.0.0.1:9443?security=tls#CLI"});
  ASSERT_TRUE(tunnel.process.waitForFinished(15000));
  EXPECT_EQ(tunnel.process.exitCode(), 1);
  const QString err = QString::fromUtf8(tunnel.process.readAllStandardError());
  EXPECT_TRUE(err.contains("SYSTEM HELPER")) << err.toStdString();
  EXPECT_TRUE(err.contains("add --install-helper, or --proxy for proxy mode")) << err.toStdString();
}
