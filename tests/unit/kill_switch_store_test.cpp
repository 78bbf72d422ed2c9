/*
 * Checks that the kill switch store reads off until written and keeps its value in the preferences
 * file under the shared preference key. A factory that yields no settings object reads as off and
 * still accepts writes.
 */
#include "core/storage/kill_switch_store.h"
#include "core/async/wait_task.h"
#include "core/storage/app_prefs.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(KillSwitchStore, OffByDefaultPersistedAndSharedWithThePreferences) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("prefs.ini"));
  KillSwitchStore store([file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
  EXPECT_FALSE(kelvra::waitTask(store.read()));
  kelvra::waitTask(store.write(true));
  EXPECT_TRUE(kelvra::waitTask(store.read()));
  // A separate QSettings on the same file shows the value really landed under
  // PrefKeys::killSwitch.
  QSettings raw(file, QSettings::IniFormat);
  EXPECT_TRUE(raw.value(QLatin1String(PrefKeys::killSwitch)).toBool());
  kelvra::waitTask(store.write(false));
  EXPECT_FALSE(kelvra::waitTask(store.read()));
}

TEST(KillSwitchStore, UnusableStoreReadsOff) {
  KillSwitchStore none([] { return std::unique_ptr<QSettings>(); });
  EXPECT_FALSE(kelvra::waitTask(none.read()));
  EXPECT_NO_THROW(kelvra::waitTask(none.write(true)));
}
