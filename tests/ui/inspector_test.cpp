// The screens operated the way a person does: read what is drawn, press controls by their
// accessible names, type into fields, wait for texts.
#include "support/app_driver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

namespace {
QProcessEnvironment withLanguage(QTemporaryDir& dir, const QString& lang) {
  const QString prefs = dir.filePath("prefs.ini");
  {
    QSettings s(prefs, QSettings::IniFormat);
    s.setValue("ui_language", lang);
  }
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("KELVRA_PREFS_FILE", prefs);
  return env;
}

QStringList names(const QJsonArray& controls) {
  QStringList out;
  for (const QJsonValue& c : controls) out << c.toObject().value("name").toString();
  return out;
}

QString nameStartingWith(const QJsonArray& controls, const QString& prefix) {
  for (const QString& n : names(controls))
    if (n.startsWith(prefix)) return n;
  return {};
}

struct Words {
  const char* lang;
  const char* notProtected;
  const char* protectedWord;
  const char* connect;
  const char* disconnect;
  const char* guestTitle;
  const char* tryDemo;
  const char* homeTab;
};

const Words kEnglish{"en",
                     "NOT PROTECTED",
                     "PROTECTED",
                     "Connect",
                     "Disconnect",
                     "KELVRA NETWORK — ACCOUNT REQUIRED",
                     "Try the demo · ",
                     "Home"};
const Words kRussian{"ru",
                     "НЕ ЗАЩИЩЕНО",
                     "ЗАЩИЩЕНО",
                     "Подключить",
                     "Отключить",
                     "СЕТЬ KELVRA — С АККАУНТОМ",
                     "Попробовать демо · ",
                     "Главная"};
}  // namespace

class HomeByClicks : public ::testing::TestWithParam<std::tuple<Words, int>> {};

// A guest presses Connect on a catalogue node, is asked to sign in or try the demo, picks the
// demo, sees the connection come up, and presses Disconnect.
TEST_P(HomeByClicks, GuestTriesTheDemoAndDisconnects) {
  const auto& [w, width] = GetParam();
  QTemporaryDir dir;
  AppDriver app(withLanguage(dir, w.lang));
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(width, width > 760 ? 800 : 860));

  QJsonObject screen = app.screen();
  ASSERT_TRUE(screen.value("ok").toBool());
  EXPECT_EQ(screen.value("route").toArray(), QJsonArray{"/"});
  EXPECT_EQ(screen.value("tab").toInt(-1), 0);
  const QStringList texts = screen.value("texts").toVariant().toStringList();
  EXPECT_TRUE(texts.contains(w.notProtected)) << texts.join(" | ").toStdString();
  const QJsonObject connect = app.control(w.connect);
  EXPECT_EQ(connect.value("role").toString(), "button");
  EXPECT_TRUE(connect.value("enabled").toBool());
  const QJsonObject homeTab = app.control(w.homeTab);
  EXPECT_EQ(homeTab.value("role").toString(), "pageTab");
  EXPECT_TRUE(homeTab.value("checked").toBool());

  ASSERT_TRUE(app.click(w.connect));
  ASSERT_TRUE(app.wait(w.guestTitle));
  // The dialog hides what is under it: the main button is out of reach while it is open.
  const QJsonArray dialogControls = app.controls();
  EXPECT_FALSE(names(dialogControls).contains(w.connect)) << names(dialogControls).join(", ").toStdString();
  const QString demo = nameStartingWith(dialogControls, w.tryDemo);
  ASSERT_FALSE(demo.isEmpty()) << names(dialogControls).join(", ").toStdString();
  ASSERT_TRUE(app.click(demo));
  ASSERT_TRUE(app.waitGone(w.guestTitle));

  ASSERT_TRUE(app.wait(QString(w.disconnect).toUpper(), 15000));
  EXPECT_TRUE(app.texts().contains(w.protectedWord));
  EXPECT_EQ(app.state().value("service").toObject().value("state").toString(), "connected");

  ASSERT_TRUE(app.click(w.disconnect));
  ASSERT_TRUE(app.wait(w.notProtected, 15000));
  EXPECT_TRUE(app.control(w.connect).value("enabled").toBool());
  EXPECT_EQ(app.state().value("service").toObject().value("state").toString(), "disconnected");
  EXPECT_EQ(app.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndWidths, HomeByClicks,
                         ::testing::Combine(::testing::Values(kEnglish, kRussian),
                                            ::testing::Values(1280, 420)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).lang) +
                                  (std::get<1>(info.param) > 760 ? "_wide" : "_narrow");
                         });

TEST(Inspector, APressThatFindsNoneOrSeveralNamesTheCandidates) {
  AppDriver app;
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 800));

  const QJsonObject none = app.send({{"cmd", "click"}, {"name", "Nope"}});
  EXPECT_FALSE(none.value("ok").toBool(true));
  const QString error = none.value("error").toString();
  EXPECT_TRUE(error.contains("\"Nope\"")) << error.toStdString();
  EXPECT_TRUE(error.contains("\"Connect\"")) << error.toStdString();
  EXPECT_TRUE(error.contains("\"Servers\"")) << error.toStdString();

  // A dialog with the same label twice: the press needs an index.
  ASSERT_TRUE(
      app.ok({{"cmd", "dialog"},
              {"name", "Choice"},
              {"props", QJsonObject{{"title", "Pick"},
                                    {"buttons", QJsonArray{QJsonObject{{"id", "a"}, {"label", "Same"}},
                                                           QJsonObject{{"id", "b"}, {"label", "Same"}}}}}}}));
  ASSERT_TRUE(app.wait("PICK"));
  const QJsonObject twice = app.send({{"cmd", "click"}, {"name", "Same"}});
  EXPECT_FALSE(twice.value("ok").toBool(true));
  EXPECT_TRUE(twice.value("error").toString().startsWith("2 controls named \"Same\""))
      << twice.value("error").toString().toStdString();
  EXPECT_FALSE(app.click("Same", 2));
  ASSERT_TRUE(app.click("Same", 1));
  ASSERT_TRUE(app.waitGone("PICK"));
  EXPECT_EQ(app.state().value("dialogChoice").toString(), "b");

  // Waiting for what never comes answers with the texts that are there.
  const QJsonObject late = app.send({{"cmd", "wait"}, {"text", "never shown"}, {"timeoutMs", 300}});
  EXPECT_FALSE(late.value("ok").toBool(true));
  EXPECT_TRUE(late.value("texts").toVariant().toStringList().contains("NOT PROTECTED"));
  EXPECT_FALSE(app.ok({{"cmd", "key"}, {"key", "Hyper"}}));

  // Escape closes a dialog without a choice, as it would from the keyboard.
  ASSERT_TRUE(app.ok({{"cmd", "dialog"},
                      {"name", "Guest"},
                      {"props", QJsonObject{{"label", "Frankfurt 1"}, {"city", "Tokyo"}}}}));
  ASSERT_TRUE(app.wait("ACCOUNT REQUIRED"));
  ASSERT_TRUE(app.click("Try the demo · Tokyo"));
  ASSERT_TRUE(app.waitGone("ACCOUNT REQUIRED"));
  EXPECT_EQ(app.state().value("dialogChoice").toString(), "demo");
  ASSERT_TRUE(app.ok({{"cmd", "dialog"},
                      {"name", "Guest"},
                      {"props", QJsonObject{{"label", "Frankfurt 1"}, {"city", "Tokyo"}}}}));
  ASSERT_TRUE(app.wait("ACCOUNT REQUIRED"));
  ASSERT_TRUE(app.key("Escape"));
  ASSERT_TRUE(app.waitGone("ACCOUNT REQUIRED"));
  EXPECT_EQ(app.state().value("dialogChoice").toString(), "");
  EXPECT_EQ(app.quit(), 0);
}

// Every kind of kit control, on the kit's gallery: pressed, toggled, typed into by name.
TEST(Inspector, KitControlsAreOperatedByTheirNames) {
  AppDriver app;
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 800));
  ASSERT_TRUE(app.ok({{"cmd", "kit"}}));
  ASSERT_TRUE(app.wait("last: nothing yet"));
  const QJsonObject screen = app.screen();
  EXPECT_TRUE(screen.value("unnamed").toArray().isEmpty())
      << QJsonDocument(screen.value("unnamed").toArray()).toJson().toStdString();
  // The gallery covers the shell: the tabs under it are out of reach.
  EXPECT_FALSE(names(screen.value("controls").toArray()).contains("Home"));

  EXPECT_TRUE(app.control("Kill switch").value("checked").toBool());
  EXPECT_TRUE(app.control("Tunnel").value("checked").toBool());
  const struct {
    const char* name;
    const char* last;
  } presses[] = {
      {"Connect", "connect"},       {"Disconnect", "disconnect"},
      {"Refresh", "refresh"},       {"Cancel", "cancel"},
      {"Glass panel", "panel"},     {"Keys", "keys"},
      {"Delete account", "delete"}, {"Back", "back"},
      {"Proxy", "segment 1"},       {"Kill switch", "kill switch false"},
      {"Sounds", "sounds true"},    {"Animations", "animations false"},
  };
  for (const auto& p : presses) {
    ASSERT_TRUE(app.click(p.name)) << p.name;
    EXPECT_TRUE(app.wait(QString("last: ") + p.last, 2000)) << p.name;
  }
  EXPECT_FALSE(app.control("Kill switch").value("checked").toBool(true));
  EXPECT_TRUE(app.control("Proxy").value("checked").toBool());
  // Pressing the selected segment does nothing.
  ASSERT_TRUE(app.click("Proxy"));
  EXPECT_TRUE(app.shows("last: animations false"));
  // Without an action, or busy, a button cannot be pressed.
  for (const char* inert : {"Disabled", "Busy", "No action"}) {
    const QJsonObject reply = app.send({{"cmd", "click"}, {"name", inert}});
    EXPECT_EQ(reply.value("error").toString(), QString("\"%1\" is disabled").arg(inert));
  }

  // Fields: by label, or by hint when unlabelled; typing runs the change handlers, Return submits.
  ASSERT_TRUE(app.type("e-mail", "anna@example.com"));
  EXPECT_EQ(app.control("e-mail").value("value").toString(), "anna@example.com");
  ASSERT_TRUE(app.key("Return"));
  EXPECT_TRUE(app.wait("last: submitted anna@example.com", 2000));
  ASSERT_TRUE(app.type("search", "Привет мир"));
  EXPECT_TRUE(app.wait("last: search Привет мир", 2000));
  ASSERT_TRUE(app.type("search", ""));
  EXPECT_TRUE(app.wait("last: search ", 2000));
  // A secret field shows bullets, on the screen and in the reading.
  ASSERT_TRUE(app.type("password", "hunter22"));
  EXPECT_EQ(app.control("password").value("value").toString(), QString(8, QChar(0x2022)));
  EXPECT_FALSE(app.type("Connect", "x"));

  // An outside address goes to the record, not to a browser; each call hands out what is new.
  ASSERT_TRUE(app.click("Website"));
  EXPECT_EQ(app.opened(), QStringList{"https://kelvra.example/help"});
  EXPECT_TRUE(app.opened().isEmpty());

  app.setClipboard("vless://copied");
  EXPECT_EQ(app.clipboard(), "vless://copied");

  ASSERT_TRUE(app.ok({{"cmd", "kit"}, {"close", true}}));
  EXPECT_TRUE(app.control("Home").value("checked").toBool());
  EXPECT_EQ(app.quit(), 0);
}

namespace {
struct HelperWords {
  const char* lang;
  const char* title;
  const char* proxy;
  const char* ownKeyLine;
};
}  // namespace

class HelperQuestionByClicks : public ::testing::TestWithParam<HelperWords> {};

// Connecting an own key in tunnel mode without a helper asks for one; "proxy mode" goes on
// without it, and remembers that choice.
TEST_P(HelperQuestionByClicks, ProxyModeGoesOnWithoutTheHelper) {
  const HelperWords& w = GetParam();
  QTemporaryDir dir;
  auto env = withLanguage(dir, w.lang);
  env.insert("KELVRA_HELPER_ROOT", dir.filePath("root"));
  env.insert("KELVRA_HELPER_SOCKET", dir.filePath("helper.sock"));
  AppDriver app(env);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 800));
  const QJsonObject imported = app.send(
      {{"hook", "importKeys"},
       {"arg",
        "vless://"
        "0f2a5a1e-3c4d-4e5f-8a9b-112233445566@node.example.net:443?security=tls&sni=node.example.net#Node"}});
  ASSERT_TRUE(imported.value("ok").toBool());
  ASSERT_EQ(app.state().value("selectedServer").toObject().value("customKey").toBool(), true);

  ASSERT_TRUE(app.click(kEnglish.lang == QString(w.lang) ? kEnglish.connect : kRussian.connect));
  ASSERT_TRUE(app.wait(w.title, 15000));
  ASSERT_TRUE(app.click(w.proxy));
  ASSERT_TRUE(app.waitGone(w.title));
  // The flow went on past the question: the own key is being connected.
  ASSERT_TRUE(app.wait(w.ownKeyLine, 15000));
  EXPECT_EQ(app.quit(), 0);
  QSettings prefs(dir.filePath("prefs.ini"), QSettings::IniFormat);
  EXPECT_EQ(prefs.value("desktop_tunnel").toString(), "false");
}

INSTANTIATE_TEST_SUITE_P(Languages, HelperQuestionByClicks,
                         ::testing::Values(HelperWords{"en", "SYSTEM HELPER", "No password — proxy mode",
                                                       "own key · vless"},
                                           HelperWords{"ru", "СИСТЕМНЫЙ ПОМОЩНИК",
                                                       "Без пароля — режим прокси", "свой ключ · vless"}),
                         [](const auto& info) { return std::string(info.param.lang); });

// "Sign in or create an account" in the guest question opens the sign-in route.
TEST(Inspector, TheGuestQuestionLeadsToSignIn) {
  AppDriver app;
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(420, 860));
  ASSERT_TRUE(app.click("Connect"));
  ASSERT_TRUE(app.wait("ACCOUNT REQUIRED"));
  ASSERT_TRUE(app.click("Sign in or create an account"));
  ASSERT_TRUE(app.waitGone("ACCOUNT REQUIRED"));
  EXPECT_EQ(app.screen().value("route").toArray(), (QJsonArray{"/", "/login"}));
  EXPECT_EQ(app.state().value("service").toObject().value("state").toString(), "disconnected");
  ASSERT_TRUE(app.pop());
  EXPECT_TRUE(app.control("Connect").value("enabled").toBool());
  EXPECT_EQ(app.quit(), 0);
}
