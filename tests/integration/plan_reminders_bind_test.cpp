// Plan reminders following a real account session (service emulator on loopback).
#include "core/async/wait_task.h"
#include "core/l10n/l.h"
#include "core/notifications/fake_notifications_backend.h"
#include "core/notifications/plan_reminders.h"
#include "core/storage/app_prefs.h"
#include "core/storage/secure_store.h"
#include "fake_service.h"
#include "features/auth/auth_state.h"
#include "support/test_support.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kelvra::waitTask;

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
  PlanReminderStore(factory).write(true);

  auto backend = std::make_unique<FakeNotificationsBackend>();
  FakeNotificationsBackend* fake = backend.get();
  PlanReminders reminders(std::move(backend), PlanReminderStore(factory));
  AuthState auth(ApiConfig(service.origin()), &store);
  auth.continueAsGuest();
  waitTask(reminders.init());
  // Bound the way start-up binds them: a signed-in account's plan end, nobody else's.
  reminders.watch({&auth, &prefs}, [account = &auth]() -> std::optional<QDateTime> {
    if (account->status() != AuthStatus::signedIn) return std::nullopt;
    return account->planExpiresAt();
  });
  waitTask(reminders.sync());
  EXPECT_TRUE(fake->scheduled.isEmpty());  // a guest has none, even with the choice on

  waitTask(auth.loginWithEmail(QStringLiteral("plus@kelvra.test"),
                               QString::fromLatin1(FakeService::kDemoPassword)));
  ASSERT_TRUE(testsupport::waitUntil([&] { return auth.planExpiresAt().has_value(); }));
  waitTask(reminders.sync());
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
  EXPECT_EQ(fake->calls.last(), "cancelOurs");
}
