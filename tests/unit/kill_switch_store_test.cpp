#include "core/state/blocking_wait.h"
#include "core/storage/app_prefs.h"
#include "core/storage/kill_switch_store.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(KillSwitchStore, OffByDefaultPersistedAndSharedWithThePreferences) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("prefs.ini"));
  KillSwitchStore store([file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
  EXPECT_FALSE(Blocking::wait(store.read()));
  Blocking::wait(store.write(true));
  EXPECT_TRUE(Blocking::wait(store.read()));
  QSettings raw(file, QSettings::IniFormat);
  EXPECT_TRUE(raw.value(QLatin1String(PrefKeys::killSwitch)).toBool());
  Blocking::wait(store.write(false));
  EXPECT_FALSE(Blocking::wait(store.read()));
}

TEST(KillSwitchStore, UnusableStoreReadsOff) {
  KillSwitchStore none([] { return std::unique_ptr<QSettings>(); });
  EXPECT_FALSE(Blocking::wait(none.read()));
  EXPECT_NO_THROW(Blocking::wait(none.write(true)));
}
