// Every place of the window that can be reached today, at both widths and in both languages,
// read as a screen reader reads it: no control may be without a name.
#include "support/app_driver.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

namespace {
// The reading once the top layer has settled: a sheet that is fading in shows nothing yet, so
// wait until its controls are there.
QJsonObject settledScreen(AppDriver& app, bool expectControls) {
  QJsonObject screen;
  for (int i = 0; i < 60; ++i) {
    screen = app.screen();
    if (!expectControls || !screen.value("controls").toArray().isEmpty()) break;
    QThread::msleep(50);
  }
  return screen;
}

// Failures name the place and list what a screen reader would find nameless.
void expectAllNamed(const QJsonObject& screen, const std::string& where) {
  ASSERT_TRUE(screen.value("ok").toBool()) << where;
  EXPECT_TRUE(screen.value("unnamed").toArray().isEmpty())
      << where << ": interactive items without a name: "
      << QJsonDocument(screen.value("unnamed").toArray()).toJson(QJsonDocument::Compact).toStdString();
  for (const QJsonValue& c : screen.value("controls").toArray())
    EXPECT_FALSE(c.toObject().value("name").toString().trimmed().isEmpty())
        << where << ": " << QJsonDocument(c.toObject()).toJson(QJsonDocument::Compact).toStdString();
}

struct DialogCase {
  const char* name;
  QJsonObject props;
};

std::vector<DialogCase> dialogs() {
  return {
      {"Helper", {}},
      {"Helper", {{"outdated", true}, {"version", "2"}, {"bundledVersion", "3"}}},
      {"OtherVpn", {{"names", "Office VPN"}, {"defaultInterface", "wg0"}, {"connected", "Office VPN"}}},
      {"OtherVpn", {{"names", "openvpn"}, {"defaultInterface", "tun0"}, {"connected", ""}}},
      {"Guest", {{"label", "Frankfurt 1"}, {"city", "Tokyo"}}},
      {"Choice",
       {{"title", "Pick"},
        {"body", "One of three"},
        {"footnote", "small print"},
        {"buttons",
         QJsonArray{
             QJsonObject{{"id", "a"}, {"label", "Solid"}, {"style", "solid"}, {"icon", "power"}},
             QJsonObject{{"id", "b"}, {"label", "Outline"}, {"style", "outline"}, {"icon", "settings"}},
             QJsonObject{{"id", ""}, {"label", "Text"}, {"style", "text"}}}}}},
  };
}
}  // namespace

class Accessibility : public ::testing::TestWithParam<const char*> {};

TEST_P(Accessibility, EveryReachableControlHasAName) {
  const QString lang = QString::fromLatin1(GetParam());
  QTemporaryDir dir;
  // No helper answers here: the flow's own helper question can be asked.
  AppDriver app(AppDriver::privateEnvironment(dir.path(), lang));
  ASSERT_TRUE(app.start());
  const QStringList routes = app.routes();
  EXPECT_TRUE(routes.contains("/login")) << routes.join(", ").toStdString();

  for (const auto& [w, h] : {std::pair{1280, 800}, std::pair{420, 860}}) {
    ASSERT_TRUE(app.resize(w, h));
    const std::string width = w > 760 ? "wide" : "narrow";
    // Narrow windows offer the first four tabs.
    for (int tab = 0; tab < (w > 760 ? 6 : 4); ++tab) {
      ASSERT_TRUE(app.goTab(tab));
      const QJsonObject screen = settledScreen(app, true);
      EXPECT_EQ(screen.value("tab").toInt(-1), tab);
      expectAllNamed(screen, width + " tab " + std::to_string(tab));
    }
    // The plans tab's days picker, shown only while paying by the day.
    ASSERT_TRUE(app.goTab(2));
    ASSERT_TRUE(app.click(lang == "ru" ? QString::fromUtf8("По дням") : QStringLiteral("By days")));
    expectAllNamed(settledScreen(app, true), width + " plans by the day");
    ASSERT_TRUE(app.click(lang == "ru" ? QString::fromUtf8("Год") : QStringLiteral("Year")));
    ASSERT_TRUE(app.goTab(0));

    for (const QString& route : routes) {
      ASSERT_TRUE(app.push(route));
      const QJsonObject screen = settledScreen(app, false);
      EXPECT_EQ(screen.value("route").toArray().last().toString(), route);
      expectAllNamed(screen, width + " route " + route.toStdString());
      ASSERT_TRUE(app.pop());
    }

    for (const DialogCase& d : dialogs()) {
      ASSERT_TRUE(app.ok({{"cmd", "dialog"}, {"name", d.name}, {"props", d.props}}));
      const std::string where = width + " dialog " + d.name;
      expectAllNamed(settledScreen(app, true), where);
      ASSERT_TRUE(app.key("Escape")) << where;
      ASSERT_TRUE(testsupport::waitUntil([&] { return !app.state().value("sheetOpen").toBool(); }, 3000))
          << where;
    }

    // The connect flow's own question, as the flow asks it.
    ASSERT_TRUE(app.ok({{"hook", "open"}, {"arg", "helper"}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.state().value("sheetOpen").toBool(); }, 10000));
    expectAllNamed(settledScreen(app, true), width + " the flow's helper question");
    ASSERT_TRUE(app.key("Escape"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !app.state().value("sheetOpen").toBool(); }, 3000));

    // The kit's own bench: every shared control once.
    ASSERT_TRUE(app.ok({{"cmd", "kit"}}));
    expectAllNamed(settledScreen(app, true), width + " kit");
    ASSERT_TRUE(app.ok({{"cmd", "kit"}, {"close", true}}));
  }
  EXPECT_EQ(app.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, Accessibility, ::testing::Values("en", "ru"));
