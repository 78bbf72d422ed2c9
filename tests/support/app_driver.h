#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Starts kelvra-vpn offscreen with its debugging driver and talks to it: the ui tests' handle
// on a running application. Screen tests read as a person's steps:
//
//   ASSERT_TRUE(app.click("Connect"));
//   ASSERT_TRUE(app.wait("KELVRA NETWORK — ACCOUNT REQUIRED"));
//   ASSERT_TRUE(app.type("E-mail", "anna@example.com"));
//   EXPECT_TRUE(app.shows("Protected"));
//
// Controls are found by their accessible name (the visible label, an icon button's tooltip, a
// field's label); texts match case-insensitively as parts of what is drawn. The steps answer
// with an AssertionResult that carries the driver's error (for a click, the names that are
// there) and, for a failed wait, the texts on the screen.
class AppDriver {
 public:
  // Extra environment (prefs file, API origin, …) may be given; the preferences default to a
  // private file in the driver's temporary folder.
  explicit AppDriver(QProcessEnvironment env = QProcessEnvironment::systemEnvironment(),
                     QStringList extraArgs = {});
  // An environment whose stores all live in `folder`: preferences (with the interface language
  // stored when one is given), the encrypted-file credential store, and an empty helper
  // installation with a socket nobody serves (no helper here).
  static QProcessEnvironment privateEnvironment(const QString& folder, const QString& language = {});
  ~AppDriver();

  bool start(int timeoutMs = 15000);
  QJsonObject send(const QJsonObject& request, int timeoutMs = 15000);
  QJsonObject sendRaw(const QByteArray& line, int timeoutMs = 15000);
  // Sends quit and waits for the process to end; returns its exit code (-1 on a crash/time-out).
  int quit(int timeoutMs = 10000);

  // ---- what a person sees and does ----
  // The whole reading: route, tab, texts and controls of the top layer.
  QJsonObject screen();
  QStringList texts();
  // The top layer's controls as the driver lists them ({name, role, enabled, checked?, value?}).
  QJsonArray controls();
  // The first control with this accessible name; an empty object when there is none.
  QJsonObject control(const QString& name);
  // Some visible text contains this (case-insensitively), right now.
  bool shows(const QString& text);
  // Presses the visible, enabled control with this name (index: the K-th of several).
  ::testing::AssertionResult click(const QString& name, int index = -1);
  // Focuses the field with this name and replaces its text by typing.
  ::testing::AssertionResult type(const QString& name, const QString& text);
  // Return, Enter, Escape, Tab, Backtab, Back, Backspace, Space, arrows… to the focused item.
  ::testing::AssertionResult key(const QString& key);
  // Scrolls the scrolling area with this accessible name by `pages` of its height (negative:
  // up), or to "start" or "end" (then pages is ignored). The reply: {ok, atStart, atEnd}.
  QJsonObject scroll(const QString& name, double pages, const QString& to = QString());
  // Until some visible text contains / no visible text contains the text.
  ::testing::AssertionResult wait(const QString& text, int timeoutMs = 8000);
  ::testing::AssertionResult waitGone(const QString& text, int timeoutMs = 8000);
  QString clipboard();
  void setClipboard(const QString& text);
  // The outside addresses the application asked the desktop to open since the last call.
  QStringList opened();

  // ---- the window and the hooks ----
  QJsonObject state();
  // The named routes ("/login", …); pushing and closing one answers once it is done.
  QStringList routes();
  ::testing::AssertionResult push(const QString& route);
  ::testing::AssertionResult pop();
  ::testing::AssertionResult goTab(int index);
  ::testing::AssertionResult resize(int width, int height);
  ::testing::AssertionResult setLanguage(const QString& lang);
  ::testing::AssertionResult screenshot(const QString& path);
  // Sends the request and turns the reply into a test result (the error on failure).
  ::testing::AssertionResult ok(const QJsonObject& request, int timeoutMs = 15000);

  QString socketPath() const { return _dir.filePath(QStringLiteral("driver.sock")); }
  QString tempPath(const QString& name) const { return _dir.filePath(name); }
  QProcess& process() { return _process; }

 private:
  QTemporaryDir _dir;
  QProcess _process;
  QLocalSocket _socket;
  QStringList _extraArgs;
};
