/*
 * Drives the application through AppDriver's raw command protocol, sending objects with a "cmd" or
 * a "hook" key and reading back their JSON replies. It checks four things: that the QML loads
 * without warnings, that dialogs report their choice, that the home screen's mode and colour
 * follow each service snapshot, and that the demo hook connects. Each snapshot from modes() is
 * pushed with a "snapshot" command and compared against the "state" reply. Screenshots are written
 * under the build tree, and meanColour samples their pixels to check the surface's tone. stateWhen
 * polls for transitions that happen asynchronously, and every test starts its own app and expects
 * it to quit with code 0.
 */
#include "support/app_driver.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

namespace {
// Screenshots are kept as test artefacts under the build tree.
QString artefactDir() {
  // KELVRA_BINARY_DIR is a string-literal macro joined to the suffix at compile time.
  const QString dir = QStringLiteral(KELVRA_BINARY_DIR "/tests/ui/artifacts");
  // mkpath also succeeds when the directory exists; it runs on every call, so whichever screenshot
  // comes first finds the directory, and its result is not checked.
  QDir().mkpath(dir);
  return dir;
}

// The label is the city plus " 1", so server("de-fra-1", "Frankfurt", "de") gives the label
// "Frankfurt 1"; real defaults to true.
QJsonObject server(const QString& id, const QString& city, const QString& code, bool real = true) {
  return {{"id", id},
          {"label", city + " 1"},
          {"cityName", city},
          {"countryCode", code},
          {"protocolLabel", "VLESS · Reality"},
          {"real", real}};
}

// name goes into screenshot file names and failure messages, snapshot is sent once "cmd" is added,
// and expectedMode is the homeMode the state must report.
struct ModeCase {
  const char* name;
  QJsonObject snapshot;
  const char* expectedMode;
};

// Two cases share the mode "blocked": the kill switch mid-retry (attempt 2 of 6) and exhausted (6
// of 6). The mode alone does not tell them apart, while their screenshots are kept separately. In
// the connected case, elapsedMs 3725000 is 62 min 5 s, bytesUp is 5 MiB and bytesDown is 70 MiB.
std::vector<ModeCase> modes() {
  const QJsonObject fra = server("de-fra-1", "Frankfurt", "de");
  return {
      {"ready", {{"state", "disconnected"}, {"selected", fra}}, "ready"},
      {"connecting",
       {{"state", "connecting"}, {"phase", "handshake"}, {"current", fra}, {"selected", fra}},
       "connecting"},
      {"connected",
       {{"state", "connected"},
        {"current", fra},
        {"selected", fra},
        {"elapsedMs", 3725000},
        {"bytesUp", 5242880},
        {"bytesDown", 73400320},
        {"connectedAt", "2024-05-01T10:15:00"},
        {"exitInfo", "185.1.2.3 Frankfurt"},
        {"tunnelActive", true},
        {"realTunnel", true},
        {"signedIn", true},
        {"email", "anna@example.com"},
        {"plan", "plus"}},
       "connected"},
      {"error",
       {{"state", "error"},
        {"selected", fra},
        {"serviceError", "No connection to the Kelvra VPN server. Check your internet."}},
       "error"},
      {"blocked",
       {{"state", "blocked"},
        {"current", fra},
        {"killSwitch", QJsonObject{{"attempt", 2}, {"maxAttempts", 6}}}},
       "blocked"},
      {"exhausted",
       {{"state", "blocked"},
        {"current", fra},
        {"killSwitch", QJsonObject{{"attempt", 6}, {"maxAttempts", 6}, {"exhausted", true}}}},
       "blocked"},
  };
}

// The mean colour of a band of the screenshot (a strip of the surface away from any text).
QColor meanColour(const QImage& image, QRect band) {
  // The sums are 64-bit, and every second pixel is read in both directions with inclusive edges.
  // The wide 360×80 band at x 870 gives x 870..1228 and y 560..638, which is 180×40 = 7200
  // samples.
  qint64 r = 0, g = 0, b = 0, n = 0;
  for (int y = band.top(); y <= band.bottom(); y += 2)
    for (int x = band.left(); x <= band.right(); x += 2) {
      const QRgb p = image.pixel(x, y);
      r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
    }
  // Integer division truncates each channel's mean.
  return QColor(int(r / n), int(g / n), int(b / n));
}

// QML complaints on the application's standard error: lines naming a QML file or the qml
// category.
QStringList qmlWarnings(const QByteArray& stderrText) {
  // A line is kept when it has a qrc URL, starts with "qml:", or contains ".qml:".
  QStringList out;
  for (const QByteArray& line : stderrText.split('\n'))
    if (line.contains("qrc:/") || line.startsWith("qml:") || line.contains(".qml:"))
      out << QString::fromUtf8(line);
  return out;
}
}  // namespace

TEST(Screens, EveryQmlFileLoadsWithoutWarnings) {
  AppDriver app;
  // The mode takes effect at the next start(), so it must come first; separate channels leave
  // standard error alone for the read after quit.
  app.process().setProcessChannelMode(QProcess::SeparateChannels);
  ASSERT_TRUE(app.start());
  // The check may take long, hence 60 s; at least 30 files must be reported.
  const QJsonObject check = app.send({{"cmd", "qmlcheck"}}, 60000);
  ASSERT_TRUE(check.value("ok").toBool());
  EXPECT_GE(check.value("files").toArray().size(), 30);
  EXPECT_TRUE(check.value("warnings").toArray().isEmpty())
      << QJsonDocument(check.value("warnings").toArray()).toJson().toStdString();

  // Every tab at both widths, the routes and the dialogs, then nothing may have complained.
  for (const auto& [w, h] : {std::pair{1280, 800}, std::pair{420, 860}}) {
    app.send({{"cmd", "resize"}, {"width", w}, {"height", h}});
    // This loop ends on tab 0, yet the tab-5 check below comes after the open hooks, so it relies
    // on those hooks leaving the tab at 5.
    for (int tab = 5; tab >= 0; --tab)
      EXPECT_TRUE(app.send({{"hook", "goTab"}, {"arg", tab}}).value("ok").toBool());
  }
  // Each "pop" closes the route opened just before it; "routing" and "keys" stay open at quit.
  for (const char* word : {"login", "pop", "faq", "pop", "routing", "keys"})
    EXPECT_TRUE(app.send({{"hook", "open"}, {"arg", word}}).value("ok").toBool());
  EXPECT_EQ(app.send({{"cmd", "state"}}).value("state").toObject().value("tab").toInt(), 5);
  EXPECT_EQ(app.quit(), 0);
  // This is read after quit, so everything the process wrote is in the buffer.
  const QStringList warnings = qmlWarnings(app.process().readAllStandardError());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST(Screens, DialogsReportTheirChoice) {
  AppDriver app;
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.send({{"cmd", "dialog"},
                        {"name", "Guest"},
                        {"props", QJsonObject{{"label", "Frankfurt 1"}, {"city", "Tokyo"}}}})
                  .value("ok")
                  .toBool());
  auto state = app.send({{"cmd", "state"}}).value("state").toObject();
  EXPECT_TRUE(state.value("sheetOpen").toBool());
  // "(open)" stands while the dialog is still up with no choice made.
  EXPECT_EQ(state.value("dialogChoice").toString(), "(open)");
  QThread::msleep(400);  // the sheet fades in
  app.send({{"cmd", "screenshot"}, {"path", artefactDir() + "/dialog-guest-wide.png"}});
  // toBool(true) makes a reply missing "ok" count as success, so the expectation fails unless "ok"
  // is present and false.
  EXPECT_FALSE(app.send({{"cmd", "dialog"}, {"name", "Nope"}}).value("ok").toBool(true));
  EXPECT_EQ(app.quit(), 0);
}

class HomeModes : public ::testing::TestWithParam<const char*> {};

TEST_P(HomeModes, EveryModeAtBothWidthsLooksItsPart) {
  const QString lang = QString::fromLatin1(GetParam());
  QTemporaryDir dir;
  const QString prefs = dir.filePath("prefs.ini");
  {
    // The block ends before the app starts, so the QSettings destructor has written the file the
    // app reads.
    QSettings s(prefs, QSettings::IniFormat);
    s.setValue("ui_language", lang);
  }
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("KELVRA_PREFS_FILE", prefs);
  AppDriver app(env);
  ASSERT_TRUE(app.start());

  // Only the run's first screenshot is exempt from the gradient check below.
  bool firstShot = true;
  for (const auto& m : modes()) {
    QJsonObject snap = m.snapshot;
    snap.insert("cmd", "snapshot");
    // m.snapshot is const, so "cmd" goes into a copy.
    ASSERT_TRUE(app.send(snap).value("ok").toBool()) << m.name;
    const auto state = app.send({{"cmd", "state"}}).value("state").toObject();
    EXPECT_EQ(state.value("homeMode").toString(), m.expectedMode);
    // Only non-empty, since the word differs by language and mode.
    EXPECT_FALSE(state.value("heroWord").toString().isEmpty());

    for (const auto& [w, h] : {std::pair{1280, 800}, std::pair{420, 860}}) {
      app.send({{"cmd", "resize"}, {"width", w}, {"height", h}});
      const QString png = QStringLiteral("%1/home-%2-%3-%4.png")
                              .arg(artefactDir(), m.name, w > 760 ? "wide" : "narrow", lang);
      const auto shot = app.send({{"cmd", "screenshot"}, {"path", png}});
      ASSERT_TRUE(shot.value("ok").toBool()) << shot.value("error").toString().toStdString();
      const QImage image(png);
      // The size must match the window, which shows the resize took effect before the shot.
      ASSERT_EQ(image.size(), QSize(w, h));
      // The surface carries the state: green when protected, amber while connecting, red else;
      // so do its last rows, in their place at the window's bottom right after every resize.
      const QColor c = meanColour(image, w > 760 ? QRect(870, 560, 360, 80) : QRect(10, 600, 60, 20));
      // At 1280×800 the corner band covers x 1240..1269 and y 792..797, tracking the bottom right
      // edge at either size.
      const QColor corner = meanColour(image, QRect(w - 40, h - 8, 30, 6));
      const std::string where = std::string(m.name) + (w > 760 ? " wide" : " narrow");
      for (const auto& [tone, part] : {std::pair{c, ""}, std::pair{corner, " corner"}}) {
        if (QString(m.expectedMode) == "connected") {
          EXPECT_GT(tone.green(), tone.red()) << where << part;
        } else if (QString(m.expectedMode) == "connecting") {
          EXPECT_GT(tone.green(), tone.blue() + 10) << where << part;
        } else {
          // Ready, error and both blocked cases must be clearly red: red must exceed green by more
          // than 20.
          EXPECT_GT(tone.red(), tone.green() + 20) << where << part;
        }
        if (QString(m.expectedMode) != "connecting") {
          // Warm rather than bluish; connecting is exempt because its only check is green over
          // blue.
          EXPECT_GT(tone.red() + tone.green(), tone.blue()) << where << part;
        }
      }
      // The window's very first frame may show the surface in one flat tone; every frame after
      // it paints the full surface, whose gradient runs from a dark top left to a light bottom
      // right (this also holds after a resize and a tone change).
      if (w > 760 && !firstShot) {
        const QColor topLeft = meanColour(image, QRect(228, 2, 30, 20));
        // The state band, lower right, must be lighter than the top left by more than 8.
        EXPECT_GT(c.lightness(), topLeft.lightness() + 8) << where;
      }
      // Cleared after the first mode's wide shot, which is the first screenshot taken since wide
      // comes first.
      firstShot = false;
    }
  }
  EXPECT_EQ(app.quit(), 0);
}

// Each language runs the whole mode loop in an app of its own.
INSTANTIATE_TEST_SUITE_P(Languages, HomeModes, ::testing::Values("en", "ru"));

namespace {
// The driver's state, asked again every 100 ms until `done` holds for it or 15 s have passed.
template <class F>
QJsonObject stateWhen(AppDriver& app, F done) {
  QJsonObject state;
  // 150 polls of 100 ms make about 15 s plus the time of each send; the last state is returned
  // even if done never held, so callers assert on it.
  for (int i = 0; i < 150; ++i) {
    state = app.send({{"cmd", "state"}}).value("state").toObject();
    if (done(state)) break;
    QThread::msleep(100);
  }
  return state;
}
}  // namespace

TEST(Screens, DemoHookConnectsAndHomeShowsIt) {
  AppDriver app;
  ASSERT_TRUE(app.start());
  app.send({{"cmd", "resize"}, {"width", 1280}, {"height", 800}});
  ASSERT_TRUE(app.send({{"hook", "demo"}, {"arg", "x"}}).value("ok").toBool());

  auto state =
      stateWhen(app, [](const QJsonObject& s) { return s.value("homeMode").toString() == "connected"; });
  ASSERT_EQ(state.value("homeMode").toString(), "connected");
  const QJsonObject service = state.value("service").toObject();
  EXPECT_EQ(service.value("state").toString(), "connected");
  // The default true means a missing realTunnel fails too: the demo must report false.
  EXPECT_FALSE(service.value("realTunnel").toBool(true));
  const QString demoId = service.value("current").toObject().value("id").toString();
  EXPECT_FALSE(demoId.isEmpty());
  EXPECT_EQ(state.value("selectedServer").toObject().value("id").toString(), demoId);
  // Again the field must be present and false.
  EXPECT_FALSE(state.value("scripted").toBool(true));
  QStringList lines;
  for (const auto& e : state.value("console").toArray()) lines << e.toObject().value("text").toString();
  // Both console lines name the demo server's id, the second with a " · demo" tag.
  EXPECT_TRUE(lines.contains("connecting to " + demoId)) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("protection on · " + demoId + " · demo")) << lines.join('\n').toStdString();

  const QString png = artefactDir() + "/home-demo-connected-wide.png";
  ASSERT_TRUE(app.send({{"cmd", "screenshot"}, {"path", png}}).value("ok").toBool());
  const QImage image(png);
  ASSERT_EQ(image.size(), QSize(1280, 800));
  const QColor c = meanColour(image, QRect(870, 560, 360, 80));
  EXPECT_GT(c.green(), c.red());

  // A share link imports as one key of the user's own.
  const QString link =
      "vless://"
      "0f2a5a1e-3c4d-4e5f-8a9b-112233445566@node.example.net:443?security=tls&sni=node.example.net#Node";
  const auto imported = app.send({{"hook", "importKeys"}, {"arg", link}});
  ASSERT_TRUE(imported.value("ok").toBool());
  // The exact text, trailing separator included, for one link added.
  EXPECT_EQ(imported.value("result").toString(), "added 1; ");

  ASSERT_TRUE(app.send({{"hook", "demo"}, {"arg", "disconnect"}}).value("ok").toBool());
  // The disconnect hook is asynchronous too, so the state is polled until the mode returns to
  // ready.
  state = stateWhen(app, [](const QJsonObject& s) { return s.value("homeMode").toString() == "ready"; });
  EXPECT_EQ(state.value("homeMode").toString(), "ready");
  EXPECT_EQ(state.value("service").toObject().value("state").toString(), "disconnected");
  EXPECT_EQ(app.quit(), 0);
}

TEST(Screens, AGuestStartingACatalogueNodeIsAskedThroughTheFlowsDialog) {
  AppDriver app;
  ASSERT_TRUE(app.start());
  app.send({{"cmd", "resize"}, {"width", 1280}, {"height", 800}});
  // "real" starts the selected server, a catalogue node: a guest gets the sign-in-or-demo choice.
  ASSERT_TRUE(app.send({{"hook", "demo"}, {"arg", "real"}}).value("ok").toBool());
  // The sheet opening while the service stays disconnected shows that the choice comes before any
  // connection.
  const auto state = stateWhen(app, [](const QJsonObject& s) { return s.value("sheetOpen").toBool(); });
  ASSERT_TRUE(state.value("sheetOpen").toBool());
  EXPECT_EQ(state.value("service").toObject().value("state").toString(), "disconnected");
  QThread::msleep(400);  // the sheet fades in
  const QString png = artefactDir() + "/dialog-guest-flow-wide.png";
  ASSERT_TRUE(app.send({{"cmd", "screenshot"}, {"path", png}}).value("ok").toBool());
  EXPECT_EQ(app.quit(), 0);
}
