/*
 * Starts the built application and checks it through the driver's control socket: the socket's
 * permissions, the reported state and console, that a malformed command is answered without
 * dropping the connection, tab switching, resizing with a screenshot of the new size, and a quit
 * that removes the socket. Other cases start the program directly to check the first-frame quit
 * flag and the toolkit's own -platform option, or set the language through a preferences file or a
 * live command and check that the state survives the switch.
 */
#include "support/app_driver.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(AppStart, DriverAnswersScreenshotsAndQuitsCleanly) {
  AppDriver app;
  ASSERT_TRUE(app.start());

  struct stat st {};
  ASSERT_EQ(::stat(app.socketPath().toLocal8Bit().constData(), &st), 0);
  // Masking with 0777 drops the file-type bits, so only owner read and write may remain.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto state = app.send({{"cmd", "state"}});
  ASSERT_TRUE(state.value("ok").toBool());
  const auto s = state.value("state").toObject();
  EXPECT_EQ(s.value("tab").toInt(-1), 0);
  EXPECT_EQ(s.value("language").toString(), "en");  // offscreen runs in the C locale
  const auto console = s.value("console").toArray();
  ASSERT_GE(console.size(), 1);
  EXPECT_EQ(console.first().toObject().value("text").toString(), QStringLiteral("kelvra vpn 0.3.0 · linux"));
  EXPECT_EQ(console.first().toObject().value("tone").toString(), "info");

  // A malformed line is answered and the connection stays usable.
  auto bad = app.sendRaw("{not json");
  // The default of true makes a reply with no "ok" at all count as a failure.
  EXPECT_FALSE(bad.value("ok").toBool(true));
  EXPECT_FALSE(bad.value("error").toString().isEmpty());
  // A text without a share link adds nothing and says why.
  const auto noKeys = app.send({{"hook", "importKeys"}, {"arg", "x"}});
  EXPECT_TRUE(noKeys.value("ok").toBool());
  EXPECT_TRUE(noKeys.value("result").toString().startsWith("added 0; "))
      << noKeys.value("result").toString().toStdString();

  EXPECT_TRUE(app.send({{"hook", "goTab"}, {"arg", 3}}).value("ok").toBool());
  EXPECT_EQ(app.send({{"cmd", "state"}}).value("state").toObject().value("tab").toInt(), 3);

  auto resized = app.send({{"cmd", "resize"}, {"width", 520}, {"height", 760}});
  EXPECT_TRUE(resized.value("ok").toBool());

  const QString png = app.tempPath("shot.png");
  auto shot = app.send({{"cmd", "screenshot"}, {"path", png}});
  ASSERT_TRUE(shot.value("ok").toBool()) << shot.value("error").toString().toStdString();
  EXPECT_EQ(shot.value("width").toInt(), 520);
  EXPECT_EQ(shot.value("height").toInt(), 760);
  QImage image(png);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(520, 760));
  // Something is drawn: the window is not one flat colour.
  QSet<QRgb> colours;
  // Every fourth pixel in each direction is sampled, 130 by 190 points for a 520 by 760 image;
  // more than four distinct colours counts as drawn.
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 4);

  EXPECT_EQ(app.quit(), 0);
  EXPECT_FALSE(QFileInfo::exists(app.socketPath()));
}

TEST(AppStart, RussianPreferenceGivesRussianFromTheFirstFrame) {
  QTemporaryDir dir;
  const QString prefs = dir.filePath("prefs.ini");
  {
    QSettings s(prefs, QSettings::IniFormat);
    s.setValue("ui_language", "ru");
  }
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("KELVRA_PREFS_FILE", prefs);
  AppDriver app(env);
  ASSERT_TRUE(app.start());
  const auto s = app.send({{"cmd", "state"}}).value("state").toObject();
  EXPECT_EQ(s.value("language").toString(), "ru");
  EXPECT_EQ(app.quit(), 0);
}

TEST(AppStart, QuitAfterFirstFrameExitsZero) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform and software Quick backend let the program draw its first frame without
  // a display or GPU.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_QUICK_BACKEND", "software");
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KELVRA_BINARY_DIR "/app/kelvra-vpn"), {"--quit-after-first-frame"});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}

// The toolkit's own options are the toolkit's, not unknown options of the application.
TEST(AppStart, TheToolkitsOwnOptionsAreAccepted) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  // With the variable removed, only the -platform argument picks the offscreen platform, so a zero
  // exit shows the option reached the toolkit instead of being refused.
  env.remove("QT_QPA_PLATFORM");
  env.insert("QT_QUICK_BACKEND", "software");
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KELVRA_BINARY_DIR "/app/kelvra-vpn"),
          {"-platform", "offscreen", "--quit-after-first-frame"});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

TEST(AppStart, LanguageChangeRebuildsTheFrameAndKeepsTheState) {
  AppDriver app;
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.send({{"hook", "goTab"}, {"arg", 2}}).value("ok").toBool());
  const auto before = app.send({{"cmd", "state"}}).value("state").toObject();
  auto reply = app.send({{"cmd", "setLanguage"}, {"lang", "ru"}});
  ASSERT_TRUE(reply.value("ok").toBool());
  const auto after = app.send({{"cmd", "state"}}).value("state").toObject();
  EXPECT_EQ(after.value("language").toString(), "ru");
  EXPECT_EQ(after.value("languagePref").toString(), "ru");
  // The state objects survive the rebuild: same tab, same console lines.
  EXPECT_EQ(after.value("tab").toInt(), 2);
  EXPECT_EQ(after.value("console").toArray(), before.value("console").toArray());
  // An unsupported language is refused; the default of true again makes a missing "ok" fail.
  EXPECT_FALSE(app.send({{"cmd", "setLanguage"}, {"lang", "de"}}).value("ok").toBool(true));
  EXPECT_EQ(app.quit(), 0);
}
