#include "debug_driver.h"

#include "app/dev_hooks.h"
#include "app/vpn_app.h"
#include "core/l10n/l.h"
#include "core/net/console_log.h"
#include "core/storage/app_prefs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <sys/stat.h>

namespace {
// A driver line longer than this is not a command; the connection is dropped.
constexpr qint64 kMaxLine = 1 << 20;

QJsonObject fail(const QString& error) {
  return {{"ok", false}, {"error", error}};
}
}  // namespace

DebugDriver::DebugDriver(QQuickWindow* window, QObject* parent) : QObject(parent), _window(window) {}

DebugDriver::~DebugDriver() {
  if (_server) _server->close();
  if (!_path.isEmpty()) QFile::remove(_path);
}

bool DebugDriver::listen(const QString& path, QString* error) {
  _server = new QLocalServer(this);
  QLocalServer::removeServer(path);
  // Create the socket owner-only from the start rather than chmod-ing it afterwards.
  const mode_t old = ::umask(0177);
  const bool ok = _server->listen(path);
  ::umask(old);
  if (!ok) {
    if (error) *error = _server->errorString();
    return false;
  }
  ::chmod(QFile::encodeName(path).constData(), 0600);
  _path = path;
  connect(_server, &QLocalServer::newConnection, this, &DebugDriver::_onConnection);
  return true;
}

void DebugDriver::_onConnection() {
  while (QLocalSocket* socket = _server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _onReadable(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void DebugDriver::_onReadable(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    const QByteArray line = socket->readLine().trimmed();
    if (line.isEmpty()) continue;
    const QJsonObject reply = handle(line);
    socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
    socket->flush();
    if (reply.value(QStringLiteral("quitting")).toBool()) {
      socket->waitForBytesWritten(500);
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
  }
  if (socket->bytesAvailable() > kMaxLine) socket->abort();
}

QJsonObject DebugDriver::_state() const {
  QJsonObject state;
  state.insert(QStringLiteral("language"), appLangName(L::lang));
  for (const auto& provider : DevHooks::stateProviders) provider(state);
  return state;
}

QJsonObject DebugDriver::handle(const QByteArray& line) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
  if (parseError.error != QJsonParseError::NoError)
    return fail(QStringLiteral("bad json: ") + parseError.errorString());
  if (!doc.isObject()) return fail(QStringLiteral("expected an object"));
  const QJsonObject req = doc.object();

  if (req.contains(QStringLiteral("hook"))) {
    const QString hook = req.value(QStringLiteral("hook")).toString();
    const QJsonValue arg = req.value(QStringLiteral("arg"));
    const auto notAvailable = fail(QStringLiteral("hook not available"));
    if (hook == QLatin1String("goTab")) {
      if (!DevHooks::goTab) return notAvailable;
      if (!arg.isDouble()) return fail(QStringLiteral("goTab needs a number"));
      DevHooks::goTab(arg.toInt());
      return {{"ok", true}, {"result", QJsonValue::Null}};
    }
    if (hook == QLatin1String("demo") || hook == QLatin1String("open")) {
      const auto& slot = hook == QLatin1String("demo") ? DevHooks::demo : DevHooks::open;
      if (!slot) return notAvailable;
      if (!arg.isString()) return fail(hook + QStringLiteral(" needs a word"));
      slot(arg.toString());
      return {{"ok", true}, {"result", QJsonValue::Null}};
    }
    if (hook == QLatin1String("importKeys")) {
      if (!DevHooks::importKeys) return notAvailable;
      if (!arg.isString()) return fail(QStringLiteral("importKeys needs a text"));
      return {{"ok", true}, {"result", DevHooks::importKeys(arg.toString())}};
    }
    return fail(QStringLiteral("unknown hook: ") + hook);
  }

  const QString cmd = req.value(QStringLiteral("cmd")).toString();
  if (cmd == QLatin1String("state")) {
    return {{"ok", true}, {"state", _state()}};
  }
  if (cmd == QLatin1String("screenshot")) {
    const QString path = req.value(QStringLiteral("path")).toString();
    if (path.isEmpty()) return fail(QStringLiteral("screenshot needs a path"));
    if (!_window) return fail(QStringLiteral("no window"));
    const QImage image = _window->grabWindow();
    if (image.isNull()) return fail(QStringLiteral("could not grab the window"));
    if (!image.save(path, "PNG")) return fail(QStringLiteral("could not write ") + path);
    return {{"ok", true}, {"width", image.width()}, {"height", image.height()}};
  }
  if (cmd == QLatin1String("resize")) {
    const int w = req.value(QStringLiteral("width")).toInt();
    const int h = req.value(QStringLiteral("height")).toInt();
    if (w <= 0 || h <= 0 || w > 10000 || h > 10000)
      return fail(QStringLiteral("resize needs a width and a height"));
    if (!_window) return fail(QStringLiteral("no window"));
    _window->resize(w, h);
    // The new size reaches the items through events; answer once the content has it, so a
    // screenshot that follows shows the new layout.
    QElapsedTimer waited;
    waited.start();
    while (_window->contentItem() &&
           (qRound(_window->contentItem()->width()) != w || qRound(_window->contentItem()->height()) != h) &&
           waited.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return {{"ok", true}, {"width", w}, {"height", h}};
  }
  if (cmd == QLatin1String("setLanguage")) {
    // What the settings screen does: choose the language, then store it (which rebuilds the
    // frame when the stored value changes).
    const QString code = req.value(QStringLiteral("lang")).toString();
    if (code != QLatin1String("ru") && code != QLatin1String("en") && code != QLatin1String("system"))
      return fail(QStringLiteral("setLanguage needs \"ru\", \"en\" or \"system\""));
    VpnApp* root = VpnApp::instance();
    if (!root) return fail(QStringLiteral("no application root"));
    L::init(code == QLatin1String("system") ? std::nullopt : std::optional<QString>(code));
    root->registry().read<AppPrefs>()->setLanguage(code);
    return {{"ok", true}, {"language", appLangName(L::lang)}};
  }
  if (cmd == QLatin1String("quit")) {
    return {{"ok", true}, {"quitting", true}};
  }
  if (auto it = DevHooks::commands.find(cmd); it != DevHooks::commands.end()) return it->second(req);
  if (cmd.isEmpty()) return fail(QStringLiteral("expected \"hook\" or \"cmd\""));
  return fail(QStringLiteral("unknown command: ") + cmd);
}
