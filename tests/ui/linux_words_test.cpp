// On Linux the window speaks of Linux: the side navigation's version line and shortcut hints,
// the console's first line, and the helper question (polkit asks for the password, the helper
// lives in /usr/lib/kelvra-vpn). Nothing a person reads names macOS or its conventions.
#include "support/app_driver.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QProcessEnvironment environment(QTemporaryDir& dir, const QString& lang) {
  // No helper here: asking for it shows the helper question.
  return AppDriver::privateEnvironment(dir.path(), lang);
}

// Texts that belong to macOS, not to this desktop.
::testing::AssertionResult namesNoMacos(const QStringList& texts) {
  for (const QString& t : texts)
    for (const char* word : {"macos", "⌘", "/Library/", "System Settings", "Системных настройках", " Mac "})
      if (t.contains(QString::fromUtf8(word), Qt::CaseInsensitive))
        return ::testing::AssertionFailure() << "\"" << t.toStdString() << "\" names " << word;
  return ::testing::AssertionSuccess();
}
}  // namespace

TEST(LinuxWords, TheWindowAndTheHelperQuestionSpeakOfLinux) {
  struct Case {
    const char* lang;
    const char* polkit;
  };
  for (const Case& c : {Case{"en", "The system (polkit) will ask for the administrator password once"},
                        Case{"ru", "Система (polkit) один раз попросит пароль администратора"}}) {
    SCOPED_TRACE(c.lang);
    QTemporaryDir dir;
    AppDriver app(environment(dir, c.lang));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.resize(1100, 800));  // wide: the side navigation with its hints

    ASSERT_TRUE(app.wait("v0.3.0 · linux"));
    const QStringList texts = app.texts();
    // The current tab shows its shortcut hint.
    EXPECT_TRUE(texts.contains("Ctrl+1")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(namesNoMacos(texts));
    EXPECT_EQ(app.state().value("console").toArray().first().toObject().value("text").toString(),
              "kelvra vpn 0.3.0 · linux");

    ASSERT_TRUE(app.send({{"hook", "open"}, {"arg", "helper"}}).value("ok").toBool());
    ASSERT_TRUE(app.wait(QString::fromUtf8(c.polkit)));
    EXPECT_TRUE(app.shows("/usr/lib/kelvra-vpn"));
    EXPECT_TRUE(namesNoMacos(app.texts()));
  }
}
