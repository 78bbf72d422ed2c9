// Which network settings program opens on which desktop, over a PATH of stand-in programs.
#include "platform/linux/network_settings_opener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {
// A folder of stand-ins for `programs`; each records how it was started into `record`.
QString standIns(const QTemporaryDir& dir, const QString& folder, const QStringList& programs,
                 const QString& record = QStringLiteral("/dev/null")) {
  const QString bin = dir.filePath(folder);
  QDir().mkpath(bin);
  for (const QString& p : programs) {
    QFile f(bin + "/" + p);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" > '%1'\n").arg(record).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  return bin;
}
}  // namespace

TEST(NetworkSettingsOpener, TheDesktopsOwnProgramBeforeTheNeutralOne) {
  struct Case {
    const char* desktops;
    QStringList installed;
    const char* program;  // nullptr: nothing to start
    QStringList arguments;
  };
  const QStringList all{"gnome-control-center", "systemsettings", "systemsettings5", "nm-connection-editor",
                        "cinnamon-settings"};
  const Case cases[] = {
      {"GNOME", all, "gnome-control-center", {"network"}},
      {"ubuntu:GNOME", all, "gnome-control-center", {"network"}},
      {"KDE", all, "systemsettings", {"kcm_networkmanagement"}},
      {"kde", {"systemsettings5", "nm-connection-editor"}, "systemsettings5", {"kcm_networkmanagement"}},
      {"X-Cinnamon", all, "cinnamon-settings", {"network"}},
      // GNOME's settings refuse to run outside GNOME: another desktop gets the neutral editor.
      {"XFCE", all, "nm-connection-editor", {}},
      {"", all, "nm-connection-editor", {}},
      {"GNOME", {"nm-connection-editor"}, "nm-connection-editor", {}},
      {"XFCE", {"gnome-control-center", "systemsettings"}, nullptr, {}},
      {"GNOME", {}, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.desktops) + " with " + c.installed.join(',').toStdString());
    QTemporaryDir dir;
    // An empty folder first: the search goes on through every folder of the path.
    QDir().mkpath(dir.filePath("empty"));
    const QString bin = standIns(dir, "bin", c.installed);
    const auto chosen = NetworkSettingsOpener::choose(c.desktops, dir.filePath("empty") + ":" + bin);
    if (!c.program) {
      EXPECT_FALSE(chosen.has_value());
      continue;
    }
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->program, bin + "/" + c.program);
    EXPECT_EQ(chosen->arguments, c.arguments);
  }
  // No search path is no program, not the process's own PATH.
  EXPECT_FALSE(NetworkSettingsOpener::choose("GNOME", "").has_value());
}

TEST(NetworkSettingsOpener, StartsTheChoiceDetachedWithoutAShell) {
  QTemporaryDir dir;
  const QString record = dir.filePath("started");
  const QString bin = standIns(dir, "bin", {"gnome-control-center", "nm-connection-editor"}, record);
  const QByteArray oldPath = qgetenv("PATH");
  const QByteArray oldDesktop = qgetenv("XDG_CURRENT_DESKTOP");
  // /bin for the stand-in's own interpreter; the stand-ins' folder first.
  qputenv("PATH", (bin + ":/usr/bin:/bin").toUtf8());
  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
  const bool opened = NetworkSettingsOpener::open();
  qputenv("PATH", oldPath);
  qputenv("XDG_CURRENT_DESKTOP", oldDesktop);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return QFile::exists(record) && QFileInfo(record).size() > 0; }, 5000));
  QFile f(record);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), (bin + "/gnome-control-center network\n").toUtf8());

  qputenv("PATH", dir.filePath("nothing-here").toUtf8());
  EXPECT_FALSE(NetworkSettingsOpener::open());
  qputenv("PATH", oldPath);
}
