// Installed applications from desktop entries, over a small fixture of data directories.
#include "platform/linux/desktop_entries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
class DesktopEntriesTest : public ::testing::Test {
 protected:
  // Resolves a path inside the temporary directory, which is removed together with the fixture.
  QString path(const QString& rel) const { return _dir.filePath(rel); }

  // Creates parent directories before writing. executable adds the owner execute bit. An
  // ASSERT_TRUE failure here only returns from this helper, not from the test.
  void file(const QString& rel, const QByteArray& text, bool executable = false) {
    QDir().mkpath(QFileInfo(path(rel)).path());
    QFile f(path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFile::ExeOwner);
  }

  // Each entry also gets a [Desktop Action new] group with its own Name and Exec, so the parser
  // must read only the [Desktop Entry] group.
  void entry(const QString& rel, const QString& name, const QString& exec, const QByteArray& extra = {}) {
    file(rel, "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + exec.toUtf8() + "\n" +
                  extra + "\n[Desktop Action new]\nName=Not this one\nExec=/bin/false\n");
  }

  QTemporaryDir _dir;
};
}  // namespace

TEST_F(DesktopEntriesTest, ListsVisibleApplicationsWithTheirOwnDirectories) {
  file("opt/browser/browser", "#!/bin/sh\n", true);
  file("opt/tool/bin/tool", "#!/bin/sh\n", true);
  QDir().mkpath(path("links"));
  // Makes a symlink to the tool binary; the expected path opt/tool/bin is the real binary's
  // directory, not links.
  QFile::link(path("opt/tool/bin/tool"), path("links/tool"));

  // The user's own entry hides the system's entry of the same id.
  entry("user/applications/browser.desktop", "Browser", path("opt/browser/browser"), "Hidden=true");
  // This entry has a quoted Exec with a %u field code; the user's Hidden entry with the same id
  // masks it, so it is not listed.
  entry("system/applications/browser.desktop", "Browser", "\"" + path("opt/browser/browser") + "\" %u");
  // The env wrapper and its LANG assignment are skipped; the listed directory is still
  // opt/browser.
  entry("system/applications/other-browser.desktop", "Browser Too",
        "env LANG=C " + path("opt/browser/browser"));
  // Sitting in a tools subdirectory gives the id tools-tool.desktop.
  entry("system/applications/tools/tool.desktop", "Tool", path("links/tool") + " --flag");
  // A bare command name; the expected path is the canonical file of /usr/bin/sh, so the machine
  // running the test must have it.
  entry("system/applications/shell.desktop", "Shell", "sh -c true");
  // NoDisplay=true keeps this entry out of the list.
  entry("system/applications/secret.desktop", "Secret", path("opt/browser/browser"), "NoDisplay=true");
  // Exec points at a file that does not exist, so this entry is not listed.
  entry("system/applications/gone.desktop", "Gone", path("opt/nothing/here"));
  // Type=Link is not an application, so it is skipped.
  file("system/applications/link.desktop",
       "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
  // The expected path flatpak/app/org.example.Notes comes from the X-Flatpak id, joined under app
  // two levels above the flatpak/exports/share data directory.
  entry("flatpak/exports/share/applications/org.example.Notes.desktop", "Notes",
        "/usr/bin/flatpak run --branch=stable org.example.Notes", "X-Flatpak=org.example.Notes");

  // Data directories in priority order; the user directory comes first so its entries mask the
  // system ones.
  DesktopEntries entries({path("user"), path("system"), path("flatpak/exports/share")});
  const QList<DesktopApp> apps = entries.list();
  const QString shell = QFileInfo("/usr/bin/sh").canonicalFilePath();
  // Browser and Browser Too share a directory: one entry, the first found.
  const QList<DesktopApp> expected{
      {"Notes", path("flatpak/app/org.example.Notes"), "org.example.Notes.desktop"},
      {"Shell", shell, "shell.desktop"},  // sits in a shared bin directory: the binary itself
      {"Tool", path("opt/tool/bin"), "tools-tool.desktop"},
  };
  // Four apps come back, ordered by name: Browser Too, Notes, Shell, Tool.
  ASSERT_EQ(apps.size(), 4) << apps.size();
  EXPECT_EQ(apps[0].name, "Browser Too");
  EXPECT_EQ(apps[0].path, path("opt/browser"));
  EXPECT_EQ(apps.mid(1), expected);
}

TEST_F(DesktopEntriesTest, IconIsTheBestSizeFromTheThemes) {
  file("opt/app/app", "#!/bin/sh\n", true);
  entry("share/applications/app.desktop", "App", path("opt/app/app"), "Icon=app");
  file("share/icons/hicolor/48x48/apps/app.png", "png-48");
  file("share/icons/hicolor/128x128/apps/app.png", "png-128");
  file("share/icons/hicolor/256x256/apps/app.png", "png-256");
  file("share/icons/hicolor/scalable/apps/app.svg", "<svg/>");
  DesktopEntries entries({path("share")});
  // list() must run first, because icon lookups are keyed by the application directories found in
  // the scan.
  entries.list();
  EXPECT_EQ(entries.iconFile(path("opt/app"), 48), path("share/icons/hicolor/48x48/apps/app.png"));
  // There is no 64 size, so the smallest size at least as large is chosen, 128; 48 is too small.
  EXPECT_EQ(entries.iconFile(path("opt/app"), 64), path("share/icons/hicolor/128x128/apps/app.png"));
  // 512 is larger than the biggest fixed size, 256, so the scalable SVG is chosen.
  EXPECT_EQ(entries.iconFile(path("opt/app"), 512), path("share/icons/hicolor/scalable/apps/app.svg"));
  // Without the application's renderer a PNG passes as it is; an SVG gives nothing.
  EXPECT_EQ(entries.icon(path("opt/app"), 64), QByteArray("png-128"));
  EXPECT_TRUE(entries.icon(path("opt/app"), 512).isEmpty());
  // The renderer is static and so is shared by all instances; it is reset at the end so it does
  // not leak into other tests.
  DesktopEntries::setRenderer([](const QString& file, int size) {
    return QFileInfo(file).suffix().toUtf8() + "@" + QByteArray::number(size);
  });
  EXPECT_EQ(entries.icon(path("opt/app"), 512), QByteArray("svg@512"));
  DesktopEntries::setRenderer({});
  // A directory the scan never saw gives no icon.
  EXPECT_TRUE(entries.icon(path("opt/elsewhere"), 64).isEmpty());
}
