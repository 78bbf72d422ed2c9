// Plan reminders following a real account session (service emulator on loopback), bound the
// way the client's start-up binds them.
#include "core/async/wait_task.h"
#include "core/l10n/l.h"
#include "core/notifications/fake_notifications_backend.h"
#include "core/notifications/plan_reminders.h"
#include "core/storage/app_prefs.h"
#include "core/storage/secure_store.h"
#include "fake_service.h"
#include "features/auth/auth_state.h"
#include "features/client/client_graph.h"
#include "support/test_support.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kelvra::waitTask;

// The reminder choice is switched on before any session exists, so each check below depends only
// on who is signed in.
TEST(PlanRemindersBind, OnlyASignedInAccountsPlanIsReminded) {
  QTemporaryDir dir;
  FakeService service;
  ASSERT_NE(service.start(), 0);
  SecureStore::Options o;
  o.mode = SecureStore::Mode::file;
  o.filePath = dir.filePath(QStringLiteral("s.bin"));
  o.keyPath = dir.filePath(QStringLiteral("s.key"));
  SecureStore store(o);
  const QString prefsFile = dir.filePath(QStringLiteral("prefs.ini"));
  auto factory = [prefsFile] { return std::make_unique<QSettings>(prefsFile, QSettings::IniFormat); };
  AppPrefs prefs(factory);
  waitTask(prefs.init());
  // Writes the stored reminder choice as on, through its own settings object on the same INI file
  // the prefs use.
  PlanReminderStore(factory).write(true);

  auto backend = std::make_unique<FakeNotificationsBackend>();
  // The raw pointer stays valid after the move because PlanReminders now owns the backend; the
  // test reads its scheduled list and call log.
  FakeNotificationsBackend* fake = backend.get();
  PlanReminders reminders(std::move(backend), PlanReminderStore(factory));
  ClientGraph::Options options;
  options.prefs = &prefs;
  options.store = &store;
  options.api = ApiConfig(service.origin());
  ClientGraph client(std::move(options));
  AuthState& auth = *client.auth();
  // Guest mode is entered before reminders are initialised and bound, so the first sync sees a
  // session with no plan.
  auth.continueAsGuest();
  waitTask(reminders.init());
  client.bindPlanReminders(&reminders);
  waitTask(reminders.sync());
  EXPECT_TRUE(fake->scheduled.isEmpty());  // a guest has none, even with the choice on

  waitTask(auth.loginWithEmail(QStringLiteral("plus@kelvra.test"),
                               QString::fromLatin1(FakeService::kDemoPassword)));
  // The plan expiry arrives after login completes, so the test polls for it before syncing instead
  // of syncing straight after login.
  ASSERT_TRUE(testsupport::waitUntil([&] { return auth.planExpiresAt().has_value(); }));
  waitTask(reminders.sync());
  // A plan with an expiry yields two scheduled reminders; the test expects slot id 7073 on the
  // first and a time before expiry on the second.
  ASSERT_EQ(fake->scheduled.size(), 2);
  EXPECT_EQ(fake->scheduled[0].slot.id, 7073);
  EXPECT_LT(fake->scheduled[1].slot.time, *auth.planExpiresAt());

  // A preference change (language here) reschedules in the new words.
  L::lang = AppLang::ru;
  prefs.setLanguage(QStringLiteral("ru"));
  waitTask(reminders.sync());
  EXPECT_EQ(fake->scheduled[1].title, "Тариф заканчивается завтра");
  L::lang = AppLang::en;

  waitTask(auth.signOut());
  waitTask(reminders.sync());
  EXPECT_TRUE(fake->scheduled.isEmpty());
  // Sign-out leaves nothing scheduled, and the backend's last call is the cancel of this app's own
  // notifications.
  EXPECT_EQ(fake->calls.last(), "cancelOurs");
}
