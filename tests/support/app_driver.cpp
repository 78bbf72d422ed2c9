/*
 * Runs the built kelvra-vpn program as a child process in driver mode and talks to it over a local
 * socket: one compact JSON request per line, one JSON reply line back. start() must succeed before
 * any request is sent. Each step is a request with a "cmd" field, except goTab, which uses "hook".
 * ok() turns the reply's ok flag, error and on-screen texts into a gtest assertion result. The
 * environment is fixed at construction; preferences, credentials, API origin and state files go to
 * private places unless the caller set them.
 */
#include "app_driver.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QThread>

// The language is written into the preferences file before the application starts, so the
// application finds it at start-up. The temporary QSettings writes it out when it is destroyed at
// the end of that statement. The returned environment points every store and the helper paths into
// `folder`, and the empty root folder is created there.
QProcessEnvironment AppDriver::privateEnvironment(const QString& folder, const QString& language) {
  const QDir dir(folder);
  if (!language.isEmpty())
    QSettings(dir.filePath("prefs.ini"), QSettings::IniFormat).setValue("ui_language", language);
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("KELVRA_PREFS_FILE", dir.filePath("prefs.ini"));
  env.insert("KELVRA_SECURE_STORE", "file");
  env.insert("KELVRA_SECURE_DIR", dir.path());
  env.insert("KELVRA_HELPER_ROOT", dir.filePath("root"));
  env.insert("KELVRA_HELPER_SOCKET", dir.filePath("helper.sock"));
  dir.mkpath("root");
  return env;
}

AppDriver::AppDriver(QProcessEnvironment env, QStringList extraArgs) : _extraArgs(std::move(extraArgs)) {
  // The offscreen platform and software rendering let the window run without a display or a GPU.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  // Each default below applies only when the caller's environment lacks the variable, so values
  // from privateEnvironment or from the test win.
  if (!env.contains(QStringLiteral("KELVRA_PREFS_FILE")))
    env.insert(QStringLiteral("KELVRA_PREFS_FILE"), _dir.filePath(QStringLiteral("prefs.ini")));
  // Start-up reads the credential store and downloads the catalogue: keep both away from the
  // developer's own store and from the real service (a closed loopback port answers at once).
  if (!env.contains(QStringLiteral("KELVRA_SECURE_STORE"))) {
    env.insert(QStringLiteral("KELVRA_SECURE_STORE"), QStringLiteral("file"));
    env.insert(QStringLiteral("KELVRA_SECURE_DIR"), _dir.path());
  }
  if (!env.contains(QStringLiteral("KELVRA_API_ORIGIN")))
    env.insert(QStringLiteral("KELVRA_API_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
  // The core's log of a test connection stays out of the developer's own state folder.
  if (!env.contains(QStringLiteral("XDG_STATE_HOME")))
    env.insert(QStringLiteral("XDG_STATE_HOME"), _dir.filePath(QStringLiteral("state")));
  _process.setProcessEnvironment(env);
  // The application's stderr appears in the test output; its stdout is captured by QProcess and
  // not read here.
  _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

AppDriver::~AppDriver() {
  // A still-running application is killed and given up to 3 s to end, so no child outlives the
  // driver.
  if (_process.state() != QProcess::NotRunning) {
    _process.kill();
    _process.waitForFinished(3000);
  }
}

bool AppDriver::start(int timeoutMs) {
  // The driver socket lives in the driver's temporary folder, and the extra arguments follow it.
  _process.start(testsupport::builtProgram(QStringLiteral("app/kelvra-vpn")),
                 QStringList{QStringLiteral("--driver"), socketPath()} + _extraArgs);
  // Fails when the program never starts or its socket file never appears. Each stage has its own
  // timeoutMs, so the whole start can take longer than one timeout.
  if (!_process.waitForStarted(timeoutMs)) return false;
  const bool up = testsupport::waitUntil([&] { return QFile::exists(socketPath()); }, timeoutMs);
  if (!up) return false;
  // The socket file appears at bind(), a moment before listen(): a refused connection in
  // between is retried.
  return testsupport::waitUntil(
      [&] {
        if (_socket.state() == QLocalSocket::ConnectedState) return true;
        // abort() drops a refused or half-open attempt so that connectToServer starts fresh; each
        // try waits up to 500 ms.
        _socket.abort();
        _socket.connectToServer(socketPath());
        return _socket.waitForConnected(500);
      },
      timeoutMs);
}

QJsonObject AppDriver::sendRaw(const QByteArray& line, int timeoutMs) {
  // Requests end with a newline, and flush sends the bytes without waiting for the event loop.
  _socket.write(line + '\n');
  _socket.flush();
  // Waits until a whole line is buffered. Each wait can take up to timeoutMs, and one that times
  // out gives an empty object, which ok() reports as no answer.
  while (!_socket.canReadLine()) {
    if (!_socket.waitForReadyRead(timeoutMs)) return {};
  }
  // A reply that is not a JSON object also yields an empty object.
  return QJsonDocument::fromJson(_socket.readLine()).object();
}

QJsonObject AppDriver::send(const QJsonObject& request, int timeoutMs) {
  return sendRaw(QJsonDocument(request).toJson(QJsonDocument::Compact), timeoutMs);
}

int AppDriver::quit(int timeoutMs) {
  // The quit reply is not checked; what counts is that the process ends.
  send({{"cmd", "quit"}});
  if (!_process.waitForFinished(timeoutMs)) return -1;
  // The exit code is returned only for a normal exit; a crash and a time-out both give -1.
  return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
}

::testing::AssertionResult AppDriver::ok(const QJsonObject& request, int timeoutMs) {
  const QJsonObject reply = send(request, timeoutMs);
  // An empty reply means no answer or an unreadable one, not a refusal.
  if (reply.isEmpty())
    return ::testing::AssertionFailure()
           << "no answer to " << QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString();
  if (reply.value("ok").toBool()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << reply.value("error").toString().toStdString();
  // A failed step also reports the texts the driver saw, joined with " | ".
  if (reply.contains("texts"))
    failure << "\n  on the screen: "
            << reply.value("texts").toVariant().toStringList().join(" | ").toStdString();
  return failure;
}

QJsonObject AppDriver::screen() {
  return send({{"cmd", "screen"}});
}

QStringList AppDriver::texts() {
  return screen().value("texts").toVariant().toStringList();
}

QJsonArray AppDriver::controls() {
  return screen().value("controls").toArray();
}

QJsonObject AppDriver::control(const QString& name) {
  for (const QJsonValue& c : controls())
    if (c.toObject().value("name").toString() == name) return c.toObject();
  return {};
}

bool AppDriver::shows(const QString& text) {
  for (const QString& t : texts())
    if (t.contains(text, Qt::CaseInsensitive)) return true;
  return false;
}

::testing::AssertionResult AppDriver::click(const QString& name, int index) {
  QJsonObject request{{"cmd", "click"}, {"name", name}};
  // A negative index leaves the field out of the request.
  if (index >= 0) request.insert("index", index);
  return ok(request);
}

::testing::AssertionResult AppDriver::type(const QString& name, const QString& text) {
  return ok({{"cmd", "type"}, {"name", name}, {"text", text}});
}

::testing::AssertionResult AppDriver::key(const QString& key) {
  return ok({{"cmd", "key"}, {"key", key}});
}

::testing::AssertionResult AppDriver::wait(const QString& text, int timeoutMs) {
  // The socket waits ten seconds longer than the driver's own timeout. A wait that fails in the
  // application therefore still returns its error and screen texts instead of an empty reply.
  return ok({{"cmd", "wait"}, {"text", text}, {"timeoutMs", timeoutMs}}, timeoutMs + 10000);
}

::testing::AssertionResult AppDriver::waitGone(const QString& text, int timeoutMs) {
  return ok({{"cmd", "waitGone"}, {"text", text}, {"timeoutMs", timeoutMs}}, timeoutMs + 10000);
}

QString AppDriver::clipboard() {
  return send({{"cmd", "clipboard"}}).value("text").toString();
}

void AppDriver::setClipboard(const QString& text) {
  // The reply is ignored.
  send({{"cmd", "setClipboard"}, {"text", text}});
}

QStringList AppDriver::opened() {
  return send({{"cmd", "opened"}}).value("urls").toVariant().toStringList();
}

QJsonObject AppDriver::state() {
  return send({{"cmd", "state"}}).value("state").toObject();
}

QStringList AppDriver::routes() {
  return send({{"cmd", "routes"}}).value("routes").toVariant().toStringList();
}

::testing::AssertionResult AppDriver::push(const QString& route) {
  return ok({{"cmd", "push"}, {"route", route}});
}

::testing::AssertionResult AppDriver::pop() {
  return ok({{"cmd", "pop"}});
}

::testing::AssertionResult AppDriver::goTab(int index) {
  // goTab is sent as a "hook" with an "arg", not as a "cmd".
  return ok({{"hook", "goTab"}, {"arg", index}});
}

QJsonObject AppDriver::scroll(const QString& name, double pages, const QString& to) {
  QJsonObject request{{"cmd", "scroll"}, {"name", name}};
  // Only one of pages or to is sent; a non-empty `to` drops pages.
  if (to.isEmpty())
    request.insert("pages", pages);
  else
    request.insert("to", to);
  // The raw reply is returned instead of a test result, so callers can read atStart and atEnd.
  return send(request);
}

::testing::AssertionResult AppDriver::resize(int width, int height) {
  return ok({{"cmd", "resize"}, {"width", width}, {"height", height}});
}

::testing::AssertionResult AppDriver::setLanguage(const QString& lang) {
  return ok({{"cmd", "setLanguage"}, {"lang", lang}});
}

::testing::AssertionResult AppDriver::screenshot(const QString& path) {
  return ok({{"cmd", "screenshot"}, {"path", path}});
}
