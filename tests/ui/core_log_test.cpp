// "Core log" in the settings opens the user's own copy of the core's log: there before the first
// connection, filled by a connection with what the core wrote, private, and with the key's
// credentials hidden. The stand-in core binds the fixed ports, so this file takes their lock.
#include "support/app_driver.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
QString readText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

TEST(CoreLog, TheRowOpensTheUsersOwnCopyOfTheCoresLines) {
  QTemporaryDir dir;
  const QString uuid = "0f2a5a1e-3c4d-4e5f-8a9b-112233445566";
  auto env = AppDriver::privateEnvironment(dir.path());
  env.insert("XDG_STATE_HOME", dir.filePath("state"));
  // Proxy mode with the stand-in core, which writes two lines as it starts (one naming the key's
  // user id), and the desktop's proxy settings in a file of the test's own.
  env.insert("KELVRA_SINGBOX", testsupport::builtProgram("tests/fakes/bin") + "/sing-box");
  env.insert("KELVRA_FAKE_CORE_LINES", "WARN[0000] core says hello|ERROR[0001] user " + uuid + " refused");
  env.insert("KELVRA_GSETTINGS_KEYFILE", dir.filePath("gsettings.keyfile"));
  env.insert("KELVRA_PROXY_STATE", dir.filePath("proxy-state.json"));
  env.insert("KELVRA_TRACE_URL", "http://127.0.0.1:9/cdn-cgi/trace");
  env.insert("KELVRA_CONNECTIVITY_URL", "http://127.0.0.1:9/generate_204");
  QDir(dir.path()).mkpath("root");
  {
    QSettings prefs(dir.filePath("prefs.ini"), QSettings::IniFormat);
    prefs.setValue("desktop_tunnel", false);
  }
  const QString log = dir.filePath("state/kelvra-vpn/core.log");

  AppDriver app(env);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 860));
  ASSERT_TRUE(app.goTab(3));
  ASSERT_TRUE(app.wait(log.toUpper()));
  // Before any connection the row opens an empty log, not a missing file.
  ASSERT_TRUE(app.click("Core log"));
  EXPECT_EQ(app.opened(), QStringList{QUrl::fromLocalFile(log).toString()});
  EXPECT_TRUE(QFileInfo(log).isFile());
  EXPECT_EQ(readText(log), "");

  ASSERT_TRUE(
      app.send({{"hook", "importKeys"}, {"arg", "vless://" + uuid + "@127.0.0.1:9443?security=tls#Own"}})
          .value("ok")
          .toBool());
  ASSERT_TRUE(app.goTab(0));
  ASSERT_TRUE(app.click("Connect"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return readText(log).contains("refused"); }, 20000))
      << readText(log).toStdString();
  ASSERT_TRUE(app.goTab(3));
  ASSERT_TRUE(app.click("Core log"));
  EXPECT_EQ(app.opened(), QStringList{QUrl::fromLocalFile(log).toString()});
  EXPECT_EQ(app.quit(), 0);

  const QString text = readText(log);
  EXPECT_TRUE(text.startsWith("[kelvra-vpn] start ")) << text.toStdString();
  EXPECT_TRUE(text.contains("WARN[0000] core says hello\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("ERROR[0001] user [hidden] refused\n")) << text.toStdString();
  EXPECT_FALSE(text.contains(uuid, Qt::CaseInsensitive));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("state/kelvra-vpn")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}
