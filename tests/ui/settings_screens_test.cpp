// The settings, routing and FAQ screens operated as a person does: rows and switches pressed by
// name, sheets and dialogs answered, and what they change read back from the stores the
// connection is built from.
#include "core/storage/app_prefs.h"
#include "core/storage/app_routing_store.h"
#include "core/storage/secure_store.h"
#include "core/vpn/sing_box_config_builder.h"
#include "features/auth/auth_state.h"
#include "support/app_driver.h"
#include "support/fake_service_process.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {
QProcessEnvironment baseEnv(const QTemporaryDir& dir) {
  return AppDriver::privateEnvironment(dir.path());
}

SecureStore::Options storeIn(const QTemporaryDir& dir) {
  SecureStore::Options o;
  o.mode = SecureStore::Mode::file;
  o.filePath = dir.filePath("secure-store.bin");
  o.keyPath = dir.filePath("secure-store.key");
  return o;
}

bool checked(AppDriver& app, const QString& name) {
  return app.control(name).value("checked").toBool();
}

// Until the control with this name can be pressed (a busy sheet draws its choices disabled).
bool waitEnabled(AppDriver& app, const QString& name, int timeoutMs = 8000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!app.control(name).value("enabled").toBool()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

}  // namespace

// Proxy and back to tunnel through the protection mode sheet with no helper installed; the kill
// switch row explains itself in both modes and keeps its own stored value.
TEST(SettingsScreen, ProtectionModeAndKillSwitch) {
  QTemporaryDir dir;
  AppDriver app(baseEnv(dir));
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 860));
  ASSERT_TRUE(app.goTab(3));
  ASSERT_TRUE(app.wait("TUNNEL · ALL COMPUTER TRAFFIC · PER APP"));
  EXPECT_TRUE(app.shows("vpn drop: no internet until it is back or you disconnect"));
  EXPECT_TRUE(app.shows("0.3.0 (6)"));

  ASSERT_TRUE(app.click("Kill switch"));
  EXPECT_TRUE(checked(app, "Kill switch"));

  ASSERT_TRUE(app.click("Protection mode"));
  ASSERT_TRUE(app.wait("WHAT GOES THROUGH THE VPN"));
  EXPECT_TRUE(app.shows("HELPER NOT INSTALLED"));
  EXPECT_FALSE(app.shows("The new mode applies on the next connection."));
  EXPECT_TRUE(app.control("Remove the helper").isEmpty());
  EXPECT_TRUE(checked(app, "Tunnel"));
  ASSERT_TRUE(app.click("Proxy"));
  ASSERT_TRUE(app.waitGone("WHAT GOES THROUGH THE VPN"));
  ASSERT_TRUE(app.wait("SYSTEM PROXY 127.0.0.1:20808 · NO PASSWORD"));
  EXPECT_TRUE(app.shows("tunnel mode only, proxy is selected now"));
  // Still a switch that works in proxy mode; its value is its own.
  EXPECT_TRUE(checked(app, "Kill switch"));
  ASSERT_TRUE(app.click("Kill switch"));
  EXPECT_FALSE(checked(app, "Kill switch"));
  ASSERT_TRUE(app.click("Kill switch"));

  // Tunnel needs the helper: the question comes over the sheet; declining the installation
  // leaves the sheet open on proxy, no longer busy.
  ASSERT_TRUE(app.click("Protection mode"));
  ASSERT_TRUE(app.wait("WHAT GOES THROUGH THE VPN"));
  ASSERT_TRUE(app.click("Tunnel"));
  ASSERT_TRUE(app.wait("INSTALL THE HELPER"));
  ASSERT_TRUE(app.click("No password — proxy mode"));
  ASSERT_TRUE(app.waitGone("INSTALL THE HELPER"));
  EXPECT_TRUE(app.shows("WHAT GOES THROUGH THE VPN"));
  // The sheet reads the helper's status again, then takes presses again.
  ASSERT_TRUE(waitEnabled(app, "Tunnel"));
  EXPECT_TRUE(checked(app, "Proxy"));
  ASSERT_TRUE(app.click("Blocked sites only"));
  ASSERT_TRUE(app.wait("SYSTEM PROXY 127.0.0.1:20808 · BLOCKED SITES ONLY"));
  EXPECT_EQ(app.quit(), 0);

  QSettings prefs(dir.filePath("prefs.ini"), QSettings::IniFormat);
  EXPECT_EQ(prefs.value("desktop_tunnel").toString(), "false");
  EXPECT_EQ(prefs.value("vpn_kill_switch").toString(), "true");
  EXPECT_TRUE(prefs.value("vpn_domain_routing").toString().contains("\"onlyBlocked\""));
}

// An installed helper that does not answer: the sheet offers its removal, a declined password
// prompt keeps the sheet open with the reason, an accepted one switches to proxy.
TEST(SettingsScreen, HelperRemoval) {
  QTemporaryDir dir;
  auto env = baseEnv(dir);
  const QString root = dir.filePath("root");
  QDir().mkpath(root + "/etc/systemd/system");
  QDir().mkpath(root + "/usr/lib/kelvra-vpn");
  const auto writeFile = [](const QString& path, const QByteArray& text, bool exec) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(text);
    f.close();
    return !exec || f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  };
  ASSERT_TRUE(
      writeFile(root + "/etc/systemd/system/vpnkelvra-helper.service",
                "[Service]\nExecStart=/usr/lib/kelvra-vpn/vpnkelvra-helper /run/vpnkelvra/helper.sock "
                "/usr/lib/kelvra-vpn /srv/kelvra-work\n",
                false));
  ASSERT_TRUE(writeFile(root + "/usr/lib/kelvra-vpn/vpnkelvra-helper", "#!/bin/sh\n", true));
  // pkexec's stand-in: the dismissed password dialog (126) until the flag file exists.
  const QString flag = dir.filePath("allow");
  ASSERT_TRUE(writeFile(dir.filePath("pkexec"),
                        ("#!/bin/sh\n[ -f " + flag + " ] && exit 0\nexit 126\n").toUtf8(), true));
  env.insert("KELVRA_PKEXEC", dir.filePath("pkexec"));
  env.insert("KELVRA_HELPER_SETUP",
             testsupport::testsPath("../app/platform/linux/vpnkelvra-helper-setup.sh"));
  AppDriver app(env);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 860));
  ASSERT_TRUE(app.goTab(3));
  ASSERT_TRUE(app.click("Protection mode"));
  ASSERT_TRUE(app.wait("HELPER INSTALLED BUT NOT RESPONDING"));
  ASSERT_TRUE(app.click("Remove the helper"));
  ASSERT_TRUE(app.wait("REMOVE THE SYSTEM HELPER?"));
  EXPECT_TRUE(app.shows("The system will ask for the administrator password."));
  ASSERT_TRUE(app.click("Remove"));
  ASSERT_TRUE(app.wait("Could not remove: authentication cancelled"));  // in the sheet
  EXPECT_TRUE(app.shows("WHAT GOES THROUGH THE VPN"));
  ASSERT_TRUE(waitEnabled(app, "Remove the helper"));
  EXPECT_TRUE(checked(app, "Tunnel"));

  ASSERT_TRUE(writeFile(flag, "", false));
  ASSERT_TRUE(app.click("Remove the helper"));
  ASSERT_TRUE(app.wait("REMOVE THE SYSTEM HELPER?"));
  ASSERT_TRUE(app.click("Remove"));
  ASSERT_TRUE(app.waitGone("WHAT GOES THROUGH THE VPN"));
  ASSERT_TRUE(app.wait("SYSTEM PROXY 127.0.0.1:20808 · NO PASSWORD"));
  EXPECT_EQ(app.quit(), 0);
}

// While a connection runs, the sheet says the new mode waits for the next one, and a choice
// does not reconnect.
TEST(SettingsScreen, ModeChangesWaitForTheNextConnection) {
  QTemporaryDir dir;
  AppDriver app(baseEnv(dir));
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(420, 860));
  ASSERT_TRUE(app.ok({{"hook", "demo"}, {"arg", "start"}}));
  ASSERT_TRUE(app.wait("PROTECTED", 15000));
  ASSERT_TRUE(app.goTab(3));
  ASSERT_TRUE(app.click("Protection mode"));
  ASSERT_TRUE(app.wait("The new mode applies on the next connection."));
  ASSERT_TRUE(app.click("Blocked sites only"));
  ASSERT_TRUE(app.waitGone("WHAT GOES THROUGH THE VPN"));
  EXPECT_EQ(app.state().value("service").toObject().value("state").toString(), "connected");
  EXPECT_EQ(app.quit(), 0);
}

// A signed-in account: the account rows, the referral sheet's copy and share, a wrong and a
// right password for deleting the account (against the service emulator), and signing out.
TEST(SettingsScreen, AccountRowsReferralDeleteAndSignOut) {
  FakeServiceProcess service;
  ASSERT_TRUE(service.start());
  QTemporaryDir dir;
  {
    SecureStore store(storeIn(dir));
    AuthState auth(ApiConfig(service.origin()), &store);
    QCoro::waitFor(auth.loginWithEmail("plus@kelvra.test", "demo-pass-1"));
    ASSERT_EQ(auth.status(), AuthStatus::signedIn) << auth.errorOrEmpty().toStdString();
  }
  auto env = baseEnv(dir);
  env.insert("KELVRA_API_ORIGIN", service.origin());
  // A desktop without a notification service: reminders cannot be switched on.
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
  AppDriver app(env);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 860));
  ASSERT_TRUE(app.goTab(3));
  ASSERT_TRUE(app.wait("plus@kelvra.test"));
  EXPECT_TRUE(app.shows("PLAN PLUS · "));
  EXPECT_FALSE(app.shows("Sign in or sign up"));

  ASSERT_TRUE(app.click("Remind me before the plan ends"));
  ASSERT_TRUE(app.wait("Notifications for Kelvra VPN are off in the system."));
  EXPECT_FALSE(checked(app, "Remind me before the plan ends"));

  ASSERT_TRUE(app.click("Invite a friend"));
  ASSERT_TRUE(app.wait("DAYS EARNED"));
  ASSERT_TRUE(app.wait("Copy link"));
  ASSERT_TRUE(app.click("Copy link"));
  ASSERT_TRUE(app.wait("COPIED"));
  const QString link = app.clipboard();
  EXPECT_TRUE(link.startsWith("http")) << link.toStdString();
  ASSERT_TRUE(app.click("Share via Telegram"));
  const QStringList opened = app.opened();
  ASSERT_EQ(opened.size(), 1);
  const QUrl share(opened[0]);
  EXPECT_EQ(share.toString(QUrl::RemoveQuery), "https://t.me/share/url");
  const QUrlQuery query(share);
  EXPECT_EQ(query.queryItemValue("url", QUrl::FullyDecoded), link);
  EXPECT_EQ(query.queryItemValue("text", QUrl::FullyDecoded),
            "I use Kelvra VPN — a fast no-logs VPN. Sign up with my link:");
  ASSERT_TRUE(app.key("Escape"));
  ASSERT_TRUE(app.waitGone("DAYS EARNED"));

  ASSERT_TRUE(app.click("Sign out"));
  ASSERT_TRUE(app.wait("SIGN OUT?"));
  ASSERT_TRUE(app.click("Cancel"));
  ASSERT_TRUE(app.waitGone("SIGN OUT?"));

  ASSERT_TRUE(app.click("Delete account"));
  ASSERT_TRUE(app.wait("DELETE ACCOUNT?"));
  ASSERT_TRUE(app.type("password", "wrong-pass"));
  ASSERT_TRUE(app.click("Delete"));
  ASSERT_TRUE(app.wait("DELETE ACCOUNT?"));
  // The service's answer, in the dialog that stays open.
  ASSERT_TRUE(app.wait("Wrong password."));
  EXPECT_TRUE(app.shows("DELETE ACCOUNT?"));
  ASSERT_TRUE(app.type("password", "demo-pass-1"));
  ASSERT_TRUE(app.click("Delete"));
  ASSERT_TRUE(app.wait("Account deleted"));
  ASSERT_TRUE(app.wait("Sign in or sign up"));
  EXPECT_EQ(app.quit(), 0);
}

// Domain routing and a bypassed application, as the configuration of the next connection
// would carry them.
TEST(RoutingScreen, ChoicesReachTheConfiguration) {
  QTemporaryDir dir;
  auto env = baseEnv(dir);
  const QString apps = dir.filePath("data/applications");
  QDir().mkpath(apps);
  const QString bin = dir.filePath("opt/Example/example");
  QDir().mkpath(dir.filePath("opt/Example"));
  {
    QFile exe(bin);
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.write("#!/bin/sh\n");
    exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile entry(apps + "/example.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(("[Desktop Entry]\nType=Application\nName=Example Bank\nExec=" + bin + "\n").toUtf8());
  }
  env.insert("XDG_DATA_HOME", dir.filePath("data"));
  env.insert("XDG_DATA_DIRS", dir.filePath("data"));
  AppDriver app(env);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 860));
  ASSERT_TRUE(app.goTab(4));
  ASSERT_TRUE(app.wait("ALL TRAFFIC THROUGH KELVRA VPN"));
  ASSERT_TRUE(app.wait("Example Bank"));
  ASSERT_TRUE(app.click("Except"));
  ASSERT_TRUE(app.type("Add a domain: example.com", "https://Bank.Example.org/login"));
  ASSERT_TRUE(app.click("Add domain"));
  ASSERT_TRUE(app.wait("bank.example.org"));
  ASSERT_TRUE(app.type("Add a domain: example.com", "not a domain"));
  ASSERT_TRUE(app.click("Add domain"));
  ASSERT_TRUE(app.wait("That does not look like a domain: not a domain"));

  EXPECT_TRUE(checked(app, "Example Bank"));
  ASSERT_TRUE(app.click("Example Bank"));
  ASSERT_TRUE(app.wait("BYPASSING: 1"));
  EXPECT_TRUE(app.shows("BYPASSING VPN · 1"));
  EXPECT_EQ(app.quit(), 0);

  QSettings prefsFile(dir.filePath("prefs.ini"), QSettings::IniFormat);
  const DomainRoutingRule rule =
      DomainRoutingRule::fromText(prefsFile.value("vpn_domain_routing").toString());
  SecureStore store(storeIn(dir));
  const QStringList bypass = QCoro::waitFor(AppRoutingStore(&store).readBlockedPackages());
  ASSERT_EQ(bypass.size(), 1);
  EXPECT_TRUE(bypass[0].endsWith("opt/Example")) << bypass[0].toStdString();
  const QString config = SingBoxConfigBuilder::build(
      std::nullopt, bypass, rule, true,
      "vless://0f2a5a1e-3c4d-4e5f-8a9b-112233445566@node.example.net:443?security=tls&sni=node.example.net#N",
      "secret");
  // The route carries the domain as a direct suffix and the application as a direct process rule.
  const QJsonArray rules =
      QJsonDocument::fromJson(config.toUtf8()).object().value("route").toObject().value("rules").toArray();
  bool domainDirect = false, appDirect = false;
  for (const QJsonValue& v : rules) {
    const QJsonObject r = v.toObject();
    if (r.value("domain_suffix").toArray() == QJsonArray{"bank.example.org"})
      domainDirect = r.value("outbound").toString() == "direct";
    if (r.value("process_path_regex").toArray() == QJsonArray{SingBoxConfigBuilder::bypassPattern(bypass[0])})
      appDirect = r.value("outbound").toString() == "direct";
  }
  EXPECT_TRUE(domainDirect) << config.toStdString();
  EXPECT_TRUE(appDirect) << config.toStdString();
}

// The FAQ from the settings: one answer at a time, back closes it.
TEST(FaqScreen, OpensOneAnswerAtATime) {
  QTemporaryDir dir;
  AppDriver app(baseEnv(dir));
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(420, 860));
  ASSERT_TRUE(app.goTab(3));
  ASSERT_TRUE(app.click("FAQ"));
  ASSERT_TRUE(app.wait("How do I pick a server?"));
  EXPECT_EQ(app.screen().value("route").toArray(), (QJsonArray{"/", "/faq"}));
  ASSERT_TRUE(app.click("How do I pick a server?"));
  ASSERT_TRUE(app.wait("Kelvra network"));
  ASSERT_TRUE(app.click("Will the VPN slow down my internet?"));
  ASSERT_TRUE(app.wait("ordinary HTTPS"));
  ASSERT_TRUE(app.waitGone("Kelvra network"));
  EXPECT_TRUE(checked(app, "Will the VPN slow down my internet?"));
  ASSERT_TRUE(app.click("Will the VPN slow down my internet?"));
  ASSERT_TRUE(app.waitGone("ordinary HTTPS"));
  // On Linux the routing answer names Linux, not the Mac.
  ASSERT_TRUE(app.click("What is routing?"));
  ASSERT_TRUE(app.wait("On Android and on Linux"));
  ASSERT_TRUE(app.click("Back"));
  ASSERT_TRUE(app.wait("SETTINGS"));
  EXPECT_EQ(app.screen().value("route").toArray(), QJsonArray{"/"});
  EXPECT_EQ(app.quit(), 0);
}
