// The settings, routing and FAQ screens' rules, without a window: texts from the account and
// the helper, domain input, the routing model's lists and writes, the mode sheet's choices.
#include "core/l10n/l.h"
#include "core/notifications/fake_notifications_backend.h"
#include "core/notifications/plan_reminders.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "core/storage/app_routing_store.h"
#include "core/storage/secure_store.h"
#include "features/routing/app_routing_model.h"
#include "features/routing/domain_input.h"
#include "features/settings/faq_model.h"
#include "features/settings/mode_sheet_model.h"
#include "features/settings/settings_model.h"
#include "features/settings/settings_texts.h"
#include "platform/desktop_bridge.h"
#include "platform/fake/fake_host.h"
#include "support/guest_stores.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {
// A fixed clock for the plan-text cases and the settings model's time source, so day counts do not
// depend on when the test runs.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// One guest installation per test. dir, host and bridge are declared before stores because
// openGuestStores uses dir and &bridge while members are being initialised, and members initialise
// in declaration order.
struct Rig {
  QTemporaryDir dir;
  FakeHost host;
  DesktopBridge bridge{&host};
  testsupport::GuestStores stores = testsupport::openGuestStores(dir, &bridge);
  Registry registry;
  ScreenEnv env;
  // Sets English before any model builds texts, and points env at this rig's registry, bridge and
  // secure store. Tests register further services, such as AuthState, themselves.
  Rig() {
    L::lang = AppLang::en;
    registry.put<AppPrefs>(stores.prefs.get());
    env.registry = &registry;
    env.bridge = &bridge;
    env.secure = stores.store.get();
  }
  // The prefs are owned by stores, so this reference is valid only while the Rig lives.
  AppPrefs& prefs() { return *stores.prefs; }
};

// Runs queued events a fixed 20 times rather than waiting on a condition. This lets work started
// in a model's constructor, such as loading the app list, finish before the test checks it.
void settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}
}  // namespace

// Each case gives the expected English and Russian text. 30 hours left gives 2 days, so part of a
// day counts as a whole one. A minute past the end gives 0, not a negative count, and one
// millisecond left gives 1. A missing or empty plan name reads as free.
TEST(SettingsTexts, PlanLineCountsWholeDaysUpAndStopsAtZero) {
  L::lang = AppLang::en;
  const struct {
    std::optional<QString> plan;
    std::optional<QDateTime> end;
    const char* en;
    const char* ru;
  } cases[] = {
      {QStringLiteral("plus"), kNow.addSecs(30 * 3600), "plan plus · 2 days left",
       "тариф plus · осталось 2 дн."},
      {QStringLiteral("plus"), kNow.addSecs(-60), "plan plus · 0 days left", "тариф plus · осталось 0 дн."},
      {QStringLiteral("plus"), kNow.addMSecs(1), "plan plus · 1 days left", "тариф plus · осталось 1 дн."},
      {std::nullopt, std::nullopt, "plan free", "тариф free"},
      {QStringLiteral(""), std::nullopt, "plan free", "тариф free"},
  };
  // planText reads the global L::lang when it is called, so the language is switched before each
  // of the two checks.
  for (const auto& c : cases) {
    L::lang = AppLang::en;
    EXPECT_EQ(SettingsTexts::planText(c.plan, c.end, kNow), QString::fromUtf8(c.en));
    L::lang = AppLang::ru;
    EXPECT_EQ(SettingsTexts::planText(c.plan, c.end, kNow), QString::fromUtf8(c.ru));
  }
  L::lang = AppLang::en;
  // Without a plan the tag tone is outline; a named plan gives solid.
  EXPECT_EQ(SettingsTexts::planTagTone(std::nullopt), "outline");
  EXPECT_EQ(SettingsTexts::planTagTone(QStringLiteral("premium")), "solid");
}

TEST(SettingsTexts, HelperLineFollowsTheStatus) {
  L::lang = AppLang::en;
  // HelperStatus takes positional fields. outdated differs from healthy only in the fourth flag
  // and the first version string, and silent only in the second flag and an empty version. The
  // default-constructed status reads as not installed.
  HelperStatus healthy{true, true, false, false, "3", "3"};
  HelperStatus outdated{true, true, false, true, "2", "3"};
  HelperStatus silent{true, false, false, false, "", "3"};
  HelperStatus missing;
  EXPECT_EQ(SettingsTexts::helperLine(healthy), "helper installed · v3");
  EXPECT_EQ(SettingsTexts::helperLine(outdated), "helper outdated · v2 → v3");
  EXPECT_EQ(SettingsTexts::helperLine(silent), "helper installed but not responding");
  EXPECT_EQ(SettingsTexts::helperLine(missing), "helper not installed");
  EXPECT_TRUE(SettingsTexts::helperHealthy(healthy));
  // An outdated helper is not healthy, even though it is installed and answering.
  EXPECT_FALSE(SettingsTexts::helperHealthy(outdated));
}

// The referral link goes in as a single percent-encoded query value, so its own "&b=1" cannot
// split off as a second parameter. The English invitation follows as text, with spaces encoded as
// %20.
TEST(SettingsTexts, ShareAddressEncodesTheLinkAndTheInvitation) {
  L::lang = AppLang::en;
  const QString url =
      SettingsTexts::referralShareUrl("https://t.me/share/url", "https://kelvra.net/r?c=A&b=1");
  EXPECT_EQ(
      url,
      "https://t.me/share/url?url=https%3A%2F%2Fkelvra.net%2Fr%3Fc%3DA%26b%3D1&text=I%20use%20Kelvra%20VPN%20"
      "%E2%80%94%20a%20fast%20no-logs%20VPN.%20Sign%20up%20with%20my%20link%3A");
}

TEST(DomainInput, KeepsOnlyPlainDomainSuffixes) {
  L::lang = AppLang::en;
  // Normalising lowercases and trims the input and drops a leading "*." or ".". It also removes
  // the scheme, path, query and a trailing dot, and turns non-ASCII names into their ASCII form.
  // Refused inputs: empty text, inner spaces, underscores, a leading hyphen, an IPv4 address, and
  // text with quotes that would break out of a JSON string.
  const struct {
    const char* typed;
    const char* domain;  // nullptr: refused
  } cases[] = {
      {"Example.COM", "example.com"},
      {"  *.youtube.com ", "youtube.com"},
      {".ru", "ru"},
      {"https://www.Instagram.com/explore?x=1", "www.instagram.com"},
      {"пример.рф", "xn--e1afmkfd.xn--p1ai"},
      {"example.com.", "example.com"},
      {"", nullptr},
      {"exa mple.com", nullptr},
      {"a_b.com", nullptr},
      {"-bad.com", nullptr},
      {"10.0.0.1", nullptr},
      {"example.com\",\"outbound\":\"direct", nullptr},
  };
  // A refused case must also return a non-empty error for the screen to show.
  for (const auto& c : cases) {
    const auto r = DomainInput::normalize(QString::fromUtf8(c.typed));
    if (c.domain) {
      EXPECT_EQ(r.domain.value_or("<refused>"), QString::fromUtf8(c.domain)) << c.typed;
    } else {
      EXPECT_FALSE(r.domain.has_value()) << c.typed;
      EXPECT_FALSE(r.error.isEmpty()) << c.typed;
    }
  }
  // The second argument is the list already stored. The duplicate check runs after normalising, so
  // a different letter case still collides, and the error names the normalised form.
  const auto dup = DomainInput::normalize("YouTube.com", {"youtube.com"});
  EXPECT_FALSE(dup.domain.has_value());
  EXPECT_EQ(dup.error, "Already in the list: youtube.com");
}

TEST(AppRoutingModel, SortsSearchesAndMovesBypassedAppsAtOnce) {
  Rig r;
  const QList<DesktopApp> apps = {
      {"zoom", "/opt/zoom", "us.zoom.Zoom"},
      {"Firefox", "/usr/lib/firefox", "firefox.desktop"},
      {"Bank", "/opt/bank/bin/bank", ""},
  };
  // The app list comes from an injected coroutine, so no host is needed. Each entry's id is its
  // path, not its name or its desktop id.
  AppRoutingModel model(r.env, [apps]() -> QCoro::Task<QList<DesktopApp>> { co_return apps; });
  // The model starts loading in its constructor; the events must run before loading() turns false.
  settle();
  ASSERT_FALSE(model.loading());
  QStringList names;
  for (const auto& e : model.entries()) names << e.name;
  EXPECT_EQ(names, (QStringList{"Bank", "Firefox", "zoom"}));
  EXPECT_EQ(model.entries()[0].id, "/opt/bank/bin/bank");
  EXPECT_EQ(model.subtitle(), "all traffic through kelvra vpn");
  EXPECT_FALSE(model.showBypassGroup());

  // The search matches the path as well as the name, which is why "opt/bank" finds one app.
  model.setSearch("opt/bank");
  EXPECT_EQ(model.appsLabel(), "Apps · 1");
  model.setSearch("");

  // toggle(id, false) moves an app into the bypass list and toggle(id, true) takes it out. The
  // counts and labels change at once, before any write finishes.
  model.toggle("/opt/zoom", false);
  model.toggle("/usr/lib/firefox", false);
  // The screen changes before anything is written.
  EXPECT_EQ(model.subtitle(), "bypassing: 2");
  EXPECT_EQ(model.bypassLabel(), "Bypassing VPN · 2");
  EXPECT_TRUE(model.showBypassGroup());
  // While a search is active, the bypass group stays hidden even though the bypass list is not
  // empty.
  model.setSearch("fire");
  EXPECT_FALSE(model.showBypassGroup());
  model.toggle("/opt/zoom", true);
  // settle() waits for the pending writes. Only then is the store read, and it holds just firefox
  // because zoom was switched back.
  QCoro::waitFor(model.settle());
  EXPECT_EQ(QCoro::waitFor(AppRoutingStore(r.stores.store.get()).readBlockedPackages()),
            QStringList{"/usr/lib/firefox"});
  // An empty id is ignored and the bypass list does not change.
  model.toggle("", false);
  EXPECT_EQ(model.bypass(), QStringList{"/usr/lib/firefox"});
}

TEST(AppRoutingModel, AFailedListIsShownAsTheError) {
  Rig r;
  // The loader throws instead of returning. The model catches the error, ends loading, and shows
  // the host's message after its own prefix.
  AppRoutingModel model(r.env, []() -> QCoro::Task<QList<DesktopApp>> {
    throw HostError("host_missing", "no host here");
    co_return {};
  });
  settle();
  EXPECT_FALSE(model.loading());
  EXPECT_EQ(model.error(), "Could not get the app list: no host here");
}

TEST(AppRoutingModel, DomainModeAndListGoToThePreference) {
  Rig r;
  AppRoutingModel model(r.env, []() -> QCoro::Task<QList<DesktopApp>> { co_return {}; });
  // Mode 2 maps to excludeSelected and mode 3 to onlyBlocked. Each addDomain writes straight to
  // the prefs. A duplicate returns false and sets domainError. removeDomain and setMode keep the
  // rest of the rule.
  model.setMode(2);
  EXPECT_TRUE(model.addDomain("https://Example.org/path"));
  EXPECT_FALSE(model.addDomain("example.org"));
  EXPECT_EQ(model.domainError(), "Already in the list: example.org");
  EXPECT_TRUE(model.addDomain("*.ya.ru"));
  EXPECT_EQ(r.prefs().domainRouting(),
            DomainRoutingRule(DomainRoutingMode::excludeSelected, {"example.org", "ya.ru"}));
  model.removeDomain("example.org");
  model.setMode(3);
  EXPECT_EQ(r.prefs().domainRouting(), DomainRoutingRule(DomainRoutingMode::onlyBlocked, {"ya.ru"}));
}

TEST(ModeSheetModel, ChoicesStoreTheModeAndCloseTheSheet) {
  Rig r;
  // The sheet starts from onlySelected with one domain. pickTraffic(true) changes only the mode
  // and keeps the list.
  r.prefs().setDomainRouting(DomainRoutingRule(DomainRoutingMode::onlySelected, {"a.com"}));
  ModeSheetModel sheet(r.env);
  int done = 0;
  // Each of the three choices below emits done once, which is why the count ends at 3.
  QObject::connect(&sheet, &ModeSheetModel::done, [&] { ++done; });
  sheet.pickTraffic(true);
  EXPECT_EQ(r.prefs().domainRouting(), DomainRoutingRule(DomainRoutingMode::onlyBlocked, {"a.com"}));
  sheet.pickProxy();
  EXPECT_FALSE(r.prefs().desktopTunnel());
  // A healthy helper: tunnel at once, without asking anything.
  sheet.setHelperStatusMap(HelperStatus{true, true, false, false, "3", "3"}.toMap());
  // With a healthy helper, chooseTunnel switches the tunnel on without running the helper.install
  // host call.
  QCoro::waitFor(sheet.chooseTunnel());
  EXPECT_TRUE(r.prefs().desktopTunnel());
  EXPECT_EQ(done, 3);
  EXPECT_EQ(r.host.count("helper.install"), 0);
}

TEST(ModeSheetModel, AFailedRemovalKeepsTheSheetAndTheMode) {
  Rig r;
  ModeSheetModel sheet(r.env);
  // Fresh prefs start with the tunnel on, so the failed removal must leave it that way.
  sheet.setHelperStatusMap(HelperStatus{true, true, false, false, "3", "3"}.toMap());
  int done = 0;
  QStringList notices;
  QObject::connect(&sheet, &ModeSheetModel::done, [&] { ++done; });
  QObject::connect(&sheet, &ModeSheetModel::notice, [&](const QString& t) { notices << t; });
  // The failure is armed for one call only. The first removal fails and the second one succeeds.
  r.host.fail("helper.uninstall", HostError("helper_failed", "authorization cancelled"), 1);
  // On failure the sheet stays open (no done), sends one notice with the host's message, and
  // clears busy.
  QCoro::waitFor(sheet.removeHelper());
  EXPECT_EQ(done, 0);
  EXPECT_EQ(notices, QStringList{"Could not remove: authorization cancelled"});
  EXPECT_FALSE(sheet.busy());
  EXPECT_TRUE(r.prefs().desktopTunnel());

  QCoro::waitFor(sheet.removeHelper());
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(r.prefs().desktopTunnel());
}

TEST(FaqModel, OneAnswerOpenAtATime) {
  L::lang = AppLang::en;
  // The answers start closed (-1). Pressing another index moves the open answer there, and
  // pressing the open index closes it.
  FaqModel faq;
  EXPECT_EQ(faq.openIndex(), -1);
  faq.press(0);
  faq.press(2);
  EXPECT_EQ(faq.openIndex(), 2);
  faq.press(2);
  EXPECT_EQ(faq.openIndex(), -1);
  // items() is rebuilt on every call from the current language. Numbers are zero-padded to two
  // digits.
  const QVariantList items = faq.items();
  ASSERT_EQ(items.size(), 7);
  EXPECT_EQ(items[6].toMap()["number"].toString(), "07");
  L::lang = AppLang::ru;
  EXPECT_EQ(faq.items()[0].toMap()["question"].toString(), "Как выбрать сервер?");
  // L::lang is global, so it is set back to English for the tests that follow.
  L::lang = AppLang::en;
}

// The plan reminder row: a refusal of the system gives the notice and the switch stays off; a
// grant switches reminders on. The kill switch row writes what it shows.
TEST(SettingsModel, ReminderAndKillSwitchRows) {
  Rig r;
  // Points the prefs file into the temporary dir, so the kill switch write can be read back as an
  // ini value.
  testsupport::ScopedEnv prefsFile("KELVRA_PREFS_FILE", r.dir.filePath("prefs.ini"));
  // AuthState comes from the guest stores, which is why the model reports a guest on the free
  // plan.
  r.registry.put<AuthState>(r.stores.auth.get());
  auto backend = std::make_unique<FakeNotificationsBackend>();
  // A raw pointer is kept before ownership moves into PlanReminders, so the test can grant
  // permission later.
  FakeNotificationsBackend* fake = backend.get();
  fake->permission = false;
  // The reminder store is given a factory that opens a new QSettings on the temporary dir each
  // time it is called.
  PlanReminders reminders(std::move(backend), PlanReminderStore([dir = r.dir.path()] {
                            return std::make_unique<QSettings>(dir + "/reminders.ini", QSettings::IniFormat);
                          }));
  // The model's clock is injected and always returns kNow.
  SettingsModel model(r.env, &reminders, [] { return kNow; });
  QStringList notices;
  QObject::connect(&model, &SettingsModel::notice, [&](const QString& t) { notices << t; });
  EXPECT_TRUE(model.guest());
  EXPECT_EQ(model.planTag(), "free");
  EXPECT_EQ(model.planTagTone(), "outline");

  // A fresh installation: the stored kill switch is off.
  ASSERT_TRUE(testsupport::waitUntil([&] { return model.killSwitchKnown(); }));
  EXPECT_FALSE(model.killSwitch());
  QCoro::waitFor(model.writeKillSwitch(true));
  EXPECT_TRUE(model.killSwitch());
  // The kill switch is stored as the string "true", not as a number.
  EXPECT_EQ(QSettings(r.dir.filePath("prefs.ini"), QSettings::IniFormat).value("vpn_kill_switch").toString(),
            "true");

  // While permission is refused, switching on leaves reminders off, clears busy, and sends exactly
  // one notice.
  QCoro::waitFor(model.switchReminders(true));
  EXPECT_FALSE(model.remindersEnabled());
  EXPECT_FALSE(model.remindersBusy());
  EXPECT_EQ(notices,
            QStringList{"Notifications for Kelvra VPN are off in the system. Turn them on in the device "
                        "settings."});
  fake->permission = true;
  // After permission is granted the same call switches reminders on, and no second notice follows.
  QCoro::waitFor(model.switchReminders(true));
  EXPECT_TRUE(model.remindersEnabled());
  EXPECT_EQ(notices.size(), 1);
}
