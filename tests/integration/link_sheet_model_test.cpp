// The servers screen's link sheet against the service emulator: what it shows for each answer,
// what reaches the clipboard and the browser, and what arrives after it closed.
#include "features/servers/link_sheet_model.h"
#include "service_fixture.h"
#include "support/recording_desktop.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
using testsupport::RecordingDesktop;

// English is pinned so error texts compare exactly. The recording desktop keeps what reaches the
// clipboard and the browser, and each sheet() builds a new model on the fixture's session and API
// client.
struct LinkSheet : ServiceFixture {
  LangGuard lang{AppLang::en};
  RecordingDesktop desktop;
  std::unique_ptr<LinkSheetModel> sheet() {
    return std::make_unique<LinkSheetModel>(LinkSheetModel::Deps{auth.get(), api(), &desktop});
  }
};
}  // namespace

TEST_F(LinkSheet, ErrorsBySituation) {
  signIn();
  struct Case {
    const char* name;
    FakeService::Script script;
    const char* serverId;
    QString error;
  };
  // The expired case answers 401 and also scripts a refused refresh, which ends the session; the
  // loop signs in again afterwards so the next case has one.
  const Case cases[] = {
      // Refresh refused after a 401: the session is over.
      {"expired", answer(401, R"({"error":"unauthorized"})", 2), "nl-ams-1",
       "Session expired — sign in again."},
      {"premium", {}, "fi-hel-1", "This server is available on Plus and Premium plans."},
      {"no link member", answer(200, R"({"subscriptionUrl":"https://x.example/s"})"), "nl-ams-1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearScripts();
    // A status of 0 means no script, so the premium case gets the emulator's own refusal.
    if (c.script.status != 0) service.script("GET", "/vpn/link", c.script);
    if (QLatin1String(c.name) == QLatin1String("expired"))
      service.script("POST", "/auth/refresh", answer(401, "{}"));
    auto model = sheet();
    kelvra::waitTask(model->load(QString::fromLatin1(c.serverId)));
    EXPECT_EQ(model->stateValue(), LinkSheetModel::State::error);
    if (!c.error.isEmpty()) {
      EXPECT_EQ(model->error(), c.error);
    }
    EXPECT_FALSE(model->error().isEmpty());
    // Copying in the error state must leave the clipboard empty.
    model->copy();
    EXPECT_TRUE(desktop.clipboard.isEmpty());
    if (QLatin1String(c.name) == QLatin1String("expired")) signIn();
  }
}

TEST_F(LinkSheet, OnlyAWebPageIsOpenedAsTheSubscriptionPage) {
  signIn();
  struct Case {
    const char* url;
    bool opened;
  };
  // Only http and https addresses are kept. Any other scheme, or text that is not a URL, leaves
  // subscriptionUrl empty, and opening the page then does nothing.
  const Case cases[] = {
      {"https://kelvra.example/sub/abc", true},
      {"http://kelvra.example/sub/abc", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"tg://resolve?domain=x", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    service.script(
        "GET", "/vpn/link",
        answer(200, QJsonDocument(QJsonObject{{"link", "vless://u@h:443#n"}, {"subscriptionUrl", c.url}})
                        .toJson(QJsonDocument::Compact)));
    desktop.opened.clear();
    auto model = sheet();
    kelvra::waitTask(model->load(QStringLiteral("nl-ams-1")));
    ASSERT_EQ(model->stateValue(), LinkSheetModel::State::loaded);
    EXPECT_EQ(model->subscriptionUrl().isEmpty(), !c.opened);
    model->openSubscriptionPage();
    EXPECT_EQ(desktop.opened, c.opened ? QStringList{QString::fromLatin1(c.url)} : QStringList{});
  }
}

// close() before the delayed answer (300 ms) arrives: the late answer is dropped, so the state
// stays loading and no link is set.
TEST_F(LinkSheet, ALateAnswerIsDropped) {
  signIn();
  service.script("GET", "/vpn/link", delayed(300));
  auto model = sheet();
  auto loading = model->load(QStringLiteral("nl-ams-1"));
  model->close();
  kelvra::waitTask(std::move(loading));
  EXPECT_EQ(model->stateValue(), LinkSheetModel::State::loading);
  EXPECT_TRUE(model->link().isEmpty());
}
