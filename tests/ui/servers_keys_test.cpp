// The servers and keys screens operated as a person does: search the catalogue, open a
// server's connection link, import, rename, remove and select own keys. The service is the
// emulator in a process of its own; signing in goes through kelvractl into the same stores.
#include "support/app_driver.h"
#include "support/test_support.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

namespace {
const QString kOffice =
    QStringLiteral("vless://11111111-2222-3333-4444-555555555555@203.0.113.7:443?security=tls#Office");
const QString kHome = QStringLiteral("trojan://pass@192.0.2.9:443#Home");
const QString kBroken = QStringLiteral("vless://broken.example:443");

// The service emulator on a free loopback port.
class ServiceProcess {
 public:
  bool start() {
    _process.setProgram(testsupport::builtProgram(QStringLiteral("tools/fake-service/kelvra-fake-service")));
    _process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet")});
    _process.start();
    if (!_process.waitForStarted(5000)) return false;
    while (_process.waitForReadyRead(5000)) {
      const QString line = QString::fromUtf8(_process.readLine()).trimmed();
      if (line.startsWith(QLatin1String("listening on "))) {
        _origin = line.mid(13);
        return true;
      }
    }
    return false;
  }
  ~ServiceProcess() {
    _process.kill();
    _process.waitForFinished(3000);
  }
  QString origin() const { return _origin; }
  // How many requests for this path the service has seen.
  int count(const QString& path) {
    QNetworkAccessManager net;
    QNetworkReply* reply = net.get(QNetworkRequest(QUrl(_origin + QStringLiteral("/__fake/requests"))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    int n = 0;
    for (const QJsonValue& r : QJsonDocument::fromJson(reply->readAll()).object().value("requests").toArray())
      if (r.toObject().value("path").toString() == path) ++n;
    reply->deleteLater();
    return n;
  }

 private:
  QProcess _process;
  QString _origin;
};

// One run of the application with its own stores, optionally signed in at the service.
class Session {
 public:
  explicit Session(const QString& origin, const QString& lang = QStringLiteral("en")) {
    QSettings(_dir.filePath("prefs.ini"), QSettings::IniFormat).setValue("ui_language", lang);
    _env = QProcessEnvironment::systemEnvironment();
    _env.insert("KELVRA_PREFS_FILE", _dir.filePath("prefs.ini"));
    _env.insert("KELVRA_SECURE_STORE", "file");
    _env.insert("KELVRA_SECURE_DIR", _dir.path());
    _env.insert("KELVRA_API_ORIGIN", origin);
  }
  bool signIn(const QString& email) {
    QProcess ctl;
    ctl.setProcessEnvironment(_env);
    ctl.start(testsupport::builtProgram(QStringLiteral("cli/kelvractl")),
              {QStringLiteral("login"), QStringLiteral("--email"), email});
    ctl.write("demo-pass-1\n");
    ctl.closeWriteChannel();
    return ctl.waitForFinished(15000) && ctl.exitCode() == 0;
  }
  AppDriver& start() {
    _app = std::make_unique<AppDriver>(_env);
    return *_app;
  }

 private:
  QTemporaryDir _dir;
  QProcessEnvironment _env;
  std::unique_ptr<AppDriver> _app;
};

// The server and key rows on the screen (checkable buttons), by name.
QStringList rows(AppDriver& app) {
  QStringList out;
  for (const QJsonValue& v : app.controls()) {
    const QJsonObject c = v.toObject();
    if (c.value("role").toString() == "button" && c.contains("checked")) out << c.value("name").toString();
  }
  return out;
}

// The rows once the list has settled on these (in any order: the list makes its rows as they
// come into view, so the order of the window's items is not the order on screen).
::testing::AssertionResult showsRows(AppDriver& app, QStringList expected) {
  expected.sort();
  QStringList now;
  for (int i = 0; i < 50; ++i) {
    now = rows(app);
    now.sort();
    if (now == expected) return ::testing::AssertionSuccess();
    QThread::msleep(100);
  }
  return ::testing::AssertionFailure()
         << "rows: " << now.join(" | ").toStdString() << "; expected " << expected.join(" | ").toStdString();
}

// The server list's rows from its top to its end, read as a person scrolls through it a
// page at a time (the list makes only the rows it shows). Rows are told apart by their place.
QStringList wholeList(AppDriver& app) {
  if (!app.scroll("Server list", 0, "start").value("ok").toBool())
    return {QStringLiteral("(no server list)")};
  std::map<int, QString> seen;
  const auto read = [&] {
    for (const QJsonValue& v : app.controls()) {
      const QJsonObject c = v.toObject();
      if (c.value("role").toString() == "button" && c.contains("checked") && c.contains("row"))
        seen[c.value("row").toInt()] = c.value("name").toString();
    }
  };
  read();
  for (int page = 0; page < 40; ++page) {
    const QJsonObject where = app.scroll("Server list", 1);
    if (!where.value("ok").toBool()) break;
    read();
    if (where.value("atEnd").toBool()) break;
  }
  QStringList out;
  for (const auto& [row, name] : seen) out << name;
  return out;
}

// The whole server list once it has settled on these rows, in this order.
::testing::AssertionResult listsServers(AppDriver& app, const QStringList& expected) {
  QStringList now;
  for (int i = 0; i < 50; ++i) {
    now = wholeList(app);
    if (now == expected) return ::testing::AssertionSuccess();
    QThread::msleep(100);
  }
  return ::testing::AssertionFailure()
         << "rows: " << now.join(" | ").toStdString() << "; expected " << expected.join(" | ").toStdString();
}

class ServersAndKeys : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start()); }
  ServiceProcess service;
};
}  // namespace

TEST_F(ServersAndKeys, SearchFiltersAllGroups) {
  Session session(service.origin());
  AppDriver& app = session.start();
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 900));
  ASSERT_TRUE(app.click("Servers"));
  ASSERT_TRUE(app.wait("4 on the Kelvra network · 6 coming soon"));

  struct Case {
    const char* query;
    QStringList rows;
    bool nothingFound;
  };
  const QStringList everything{"Netherlands, Amsterdam",  "Germany, Frankfurt",      "Finland, Helsinki",
                               "United States, New York", "Germany, Frankfurt",      "United Kingdom, London",
                               "Turkey, Istanbul",        "United States, New York", "Japan, Tokyo",
                               "Singapore, Singapore"};
  const Case cases[] = {
      {"HELSINKI", {"Finland, Helsinki"}, false},
      // Catalogue and demo entries alike; the country in the current language.
      {"germany", {"Germany, Frankfurt", "Germany, Frankfurt"}, false},
      // The node id as stored.
      {"fra-2", {"Germany, Frankfurt"}, false},
      {"tokyo", {"Japan, Tokyo"}, true},
      {"   ", everything, false},
      {"atlantis", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_TRUE(app.type("Country, city or node", c.query));
    EXPECT_TRUE(listsServers(app, c.rows));
    EXPECT_EQ(app.shows("Nothing found"), c.nothingFound);
  }
  // Leaving the tab and coming back starts with an empty search.
  ASSERT_TRUE(app.click("Home"));
  ASSERT_TRUE(app.click("Servers"));
  EXPECT_EQ(app.control("Country, city or node").value("value").toString(), "");
  EXPECT_TRUE(listsServers(app, everything));

  // Picking a row moves the check mark and stays on the screen; a demo entry may be picked.
  ASSERT_TRUE(app.click("Turkey, Istanbul"));
  EXPECT_TRUE(app.control("Turkey, Istanbul").value("checked").toBool());
  EXPECT_FALSE(app.control("Netherlands, Amsterdam").value("checked").toBool());
  EXPECT_EQ(app.screen().value("tab").toInt(), 1);
  EXPECT_EQ(app.state().value("selectedServer").toObject().value("id").toString(), "tr-ist-1");
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(ServersAndKeys, AGuestsLinkSheetAsksToSignInWithoutARequest) {
  Session session(service.origin());
  AppDriver& app = session.start();
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 900));
  ASSERT_TRUE(app.click("Servers"));
  ASSERT_TRUE(app.wait("Finland, Helsinki"));
  ASSERT_TRUE(app.click("Show key", 2));
  ASSERT_TRUE(app.wait("Sign in to get a key for this server."));
  EXPECT_TRUE(app.shows("Key for third-party clients: Happ, v2rayNG, Hiddify, Streisand."));
  EXPECT_FALSE(app.shows("Copy link"));
  EXPECT_EQ(service.count("/vpn/link"), 0);
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(ServersAndKeys, ASignedInLinkSheetCopiesTheLinkAndOpensTheSubscriptionPage) {
  Session session(service.origin());
  ASSERT_TRUE(session.signIn("demo@kelvra.test"));
  AppDriver& app = session.start();
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 900));
  ASSERT_TRUE(app.click("Servers"));
  ASSERT_TRUE(app.wait("Germany, Frankfurt"));
  ASSERT_TRUE(app.click("Show key", 1));
  ASSERT_TRUE(app.wait("Copy link"));
  EXPECT_TRUE(app.shows("Happ → “Add configuration” → “Import from link” and paste what you copied."));
  ASSERT_TRUE(app.click("Copy link"));
  ASSERT_TRUE(app.wait("Copied"));
  const QString link = app.clipboard();
  EXPECT_TRUE(link.startsWith("vless://")) << link.toStdString();
  EXPECT_TRUE(link.contains("de-fra-2")) << link.toStdString();

  ASSERT_TRUE(app.click("Subscription page with QR"));
  const QStringList opened = app.opened();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].startsWith(service.origin() + "/sub/")) << opened[0].toStdString();

  // Premium without a paid plan: the service's refusal in the sheet.
  ASSERT_TRUE(app.key("Escape"));
  ASSERT_TRUE(app.waitGone("Copied"));
  ASSERT_TRUE(app.click("Show key", 2));
  ASSERT_TRUE(app.wait("This server is available on Plus and Premium plans.", 10000));
  EXPECT_FALSE(app.shows("Copy link"));
  EXPECT_EQ(app.quit(), 0);
}

struct ImportWords {
  const char* lang;
  const char* keysTab;
  const char* add;
  const char* added;
  const char* noKeys;
  const char* fromClipboard;
  const char* clipboardEmpty;
};
const ImportWords kImportEn{
    "en",
    "Keys",
    "Add",
    "Keys added: 2 · vless: нет uuid или адреса",
    "No keys found. Supported: vless://, vmess://, trojan://, ss:// and subscription links.",
    "From clipboard",
    "Clipboard is empty"};
const ImportWords kImportRu{
    "ru",
    "Ключи",
    "Добавить",
    "Добавлено ключей: 2 · vless: нет uuid или адреса",
    "Ключей в тексте не найдено. Поддерживаются vless://, vmess://, trojan://, ss:// и "
    "ссылки-подписки.",
    "Из буфера обмена",
    "В буфере обмена пусто"};

class KeysImport : public ::testing::TestWithParam<ImportWords> {};

TEST_P(KeysImport, PastedTextAndTheClipboard) {
  const ImportWords& w = GetParam();
  ServiceProcess service;
  ASSERT_TRUE(service.start());
  Session session(service.origin(), w.lang);
  AppDriver& app = session.start();
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 900));
  ASSERT_TRUE(app.click(w.keysTab));
  const QString input = QStringLiteral("vless://…  ss://…  https://…/sub");

  // Blanks do nothing; a text without links says what is supported.
  ASSERT_TRUE(app.type(input, "   "));
  ASSERT_TRUE(app.click(w.add));
  EXPECT_FALSE(app.shows(w.noKeys));
  ASSERT_TRUE(app.type(input, "hello world"));
  ASSERT_TRUE(app.click(w.add));
  ASSERT_TRUE(app.wait(w.noKeys));
  EXPECT_EQ(app.control(input).value("value").toString(), "hello world");

  ASSERT_TRUE(app.type(input, kOffice + " " + kBroken + " " + kHome));
  ASSERT_TRUE(app.click(w.add));
  ASSERT_TRUE(app.wait(w.added));
  EXPECT_EQ(app.control(input).value("value").toString(), "");
  EXPECT_TRUE(showsRows(app, {"Office", "Home"}));
  // The first key of an empty list is selected.
  EXPECT_TRUE(app.control("Office").value("checked").toBool());

  app.setClipboard("  ");
  ASSERT_TRUE(app.click(w.fromClipboard));
  ASSERT_TRUE(app.wait(w.clipboardEmpty));
  app.setClipboard(" vmess://e30= ");
  ASSERT_TRUE(app.click(w.fromClipboard));
  ASSERT_TRUE(app.waitGone(w.clipboardEmpty));
  // The clipboard's text went into the input and was imported (a broken key stays there).
  EXPECT_EQ(app.control(input).value("value").toString(), "vmess://e30=");
  EXPECT_EQ(app.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, KeysImport, ::testing::Values(kImportEn, kImportRu),
                         [](const auto& info) { return std::string(info.param.lang); });

TEST_F(ServersAndKeys, RenameRemoveAndSelectAKey) {
  Session session(service.origin());
  AppDriver& app = session.start();
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 900));
  ASSERT_TRUE(app.click("Keys"));
  const QString input = QStringLiteral("vless://…  ss://…  https://…/sub");
  ASSERT_TRUE(app.type(input, kOffice + " " + kHome));
  ASSERT_TRUE(app.click("Add"));
  ASSERT_TRUE(app.wait("Keys added: 2"));

  // Rename: cancel and a blank name change nothing; Save takes the trimmed name.
  ASSERT_TRUE(app.click("Rename", 1));
  ASSERT_TRUE(app.wait("Key name"));
  EXPECT_EQ(app.control("name").value("value").toString(), "Home");
  ASSERT_TRUE(app.click("Cancel"));
  ASSERT_TRUE(app.waitGone("Key name"));
  ASSERT_TRUE(app.click("Rename", 1));
  ASSERT_TRUE(app.wait("Key name"));
  ASSERT_TRUE(app.type("name", "   "));
  ASSERT_TRUE(app.click("Save"));
  ASSERT_TRUE(app.waitGone("Key name"));
  EXPECT_TRUE(showsRows(app, {"Office", "Home"}));
  ASSERT_TRUE(app.click("Rename", 1));
  ASSERT_TRUE(app.wait("Key name"));
  ASSERT_TRUE(app.type("name", "  Dacha  "));
  ASSERT_TRUE(app.key("Return"));
  ASSERT_TRUE(app.wait("Dacha"));
  EXPECT_TRUE(showsRows(app, {"Office", "Dacha"}));

  // Select: the home screen's server chip follows.
  ASSERT_TRUE(app.click("Dacha"));
  EXPECT_TRUE(app.control("Dacha").value("checked").toBool());
  EXPECT_FALSE(app.control("Office").value("checked").toBool());
  ASSERT_TRUE(app.click("Home"));
  ASSERT_TRUE(app.wait("Dacha"));
  ASSERT_TRUE(app.click("Keys"));

  // Remove asks first; the selection falls back to the catalogue's first server.
  ASSERT_TRUE(app.click("Delete", 1));
  ASSERT_TRUE(app.wait("Remove the key?"));
  EXPECT_TRUE(app.shows("Dacha · 192.0.2.9:443"));
  ASSERT_TRUE(app.click("Remove"));
  ASSERT_TRUE(app.waitGone("Dacha"));
  EXPECT_TRUE(showsRows(app, {"Office"}));
  EXPECT_EQ(app.state().value("selectedServer").toObject().value("id").toString(), "nl-ams-1");
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(ServersAndKeys, TheNarrowWindowOpensOwnKeysAsAPage) {
  Session session(service.origin());
  AppDriver& app = session.start();
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(420, 860));
  ASSERT_TRUE(app.click("Servers"));
  ASSERT_TRUE(app.click("Own keys"));
  ASSERT_TRUE(app.wait("Add a key"));
  EXPECT_EQ(app.screen().value("route").toArray().last().toString(), "/keys");
  ASSERT_TRUE(app.type("vless://…  ss://…  https://…/sub", kOffice));
  ASSERT_TRUE(app.click("Add"));
  ASSERT_TRUE(app.wait("Keys added: 1"));
  ASSERT_TRUE(app.click("Back"));
  ASSERT_TRUE(app.waitGone("Add a key"));
  // The new key heads the server list under "My keys".
  ASSERT_TRUE(app.wait("My keys"));
  EXPECT_TRUE(rows(app).contains("Office · 203.0.113.7:443")) << rows(app).join(" | ").toStdString();
  EXPECT_EQ(app.quit(), 0);
}

// A paste of thousands of links: every key lands, the list counts and shows them, and it follows
// a removal and a later import at its end; the servers screen lists them too.
TEST_F(ServersAndKeys, ALongPasteLandsEveryKeyAndTheListFollows) {
  QStringList links;
  for (int i = 0; i < 2000; ++i) {
    links << QStringLiteral("vless://%1-1111-2222-3333-444444444444@127.0.0.1:9?security=tls#Key%2")
                 .arg(i, 8, 16, QLatin1Char('0'))
                 .arg(i, 4, 10, QLatin1Char('0'));
  }
  const QString text = links.join(QLatin1Char('\n'));
  const QString input = QStringLiteral("vless://…  ss://…  https://…/sub");
  Session session(service.origin());
  AppDriver& app = session.start();
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.resize(1280, 900));
  ASSERT_TRUE(app.click("Keys"));
  app.setClipboard(text);
  ASSERT_TRUE(app.click("From clipboard"));
  ASSERT_TRUE(app.wait("Keys added: 2000", 20000));
  EXPECT_TRUE(app.shows("your keys: 2000"));
  EXPECT_EQ(app.control(input).value("value").toString(), "");
  // The rows of a large import come in one after another.
  ASSERT_TRUE(testsupport::waitUntil([&] { return rows(app).contains("Key0001"); }))
      << rows(app).join(" | ").toStdString();
  EXPECT_TRUE(app.control("Key0000").value("checked").toBool());

  // The first key removed: the next one moves up; pasted again, only it comes back, at the end.
  ASSERT_TRUE(app.click("Delete", 0));
  ASSERT_TRUE(app.wait("Remove the key?"));
  ASSERT_TRUE(app.click("Remove"));
  ASSERT_TRUE(app.waitGone("Key0000"));
  EXPECT_TRUE(app.shows("your keys: 1999"));
  EXPECT_TRUE(rows(app).contains("Key0001")) << rows(app).join(" | ").toStdString();
  ASSERT_TRUE(app.click("From clipboard"));
  ASSERT_TRUE(app.wait("Keys added: 1", 20000));
  EXPECT_TRUE(app.shows("your keys: 2000"));
  EXPECT_FALSE(app.shows("Key0000"));
  // Nothing new: the paste stays in the input with the error.
  ASSERT_TRUE(app.click("From clipboard"));
  ASSERT_TRUE(app.wait("No keys found.", 20000));
  EXPECT_EQ(app.control(input).value("value").toString(), text);

  ASSERT_TRUE(app.click("Servers"));
  ASSERT_TRUE(app.wait("My keys"));
  EXPECT_TRUE(rows(app).contains("Key0001 · 127.0.0.1:9")) << rows(app).join(" | ").toStdString();
  EXPECT_EQ(app.quit(), 0);
}
