/*
 * Serves a local socket on which a test driver sends one JSON object per line and gets back one
 * compact JSON reply per line. listen() opens the socket and _onConnection wires up each client.
 * _onReadable passes every complete line to handle(), which tries hook calls through the DevHooks
 * slots first, then its own commands, then the screen commands in _inspect, then
 * DevHooks::commands. The screen commands read and operate the window through the ScreenInspector
 * built on it, so a click or a typed text passes through the window's normal event delivery. While
 * the driver exists, desktop URL openings for the listed schemes are captured into _opened instead
 * of being opened.
 */
#include "debug_driver.h"

#include "app/dev_hooks.h"
#include "app/screen_inspector.h"
#include "app/vpn_app.h"
#include "core/l10n/l.h"
#include "core/net/console_log.h"
#include "core/storage/app_prefs.h"
#include "ui/ui.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <sys/stat.h>

namespace {
// A driver line longer than this is not a command; the connection is dropped.
constexpr qint64 kMaxLine = 1 << 20;

// The schemes of the addresses the application hands to the desktop: web pages, mail, the
// messenger, files and settings panes.
const char* const kOpenedSchemes[] = {"http",    "https", "mailto", "tg", "file", "x-apple.systempreferences",
                                      "settings"};

// The failure shape: "ok" is false and "error" holds a readable message. The wait commands add
// their last texts to this same shape.
QJsonObject fail(const QString& error) {
  return {{"ok", false}, {"error", error}};
}

// Wraps a name in double quotes so that names with spaces, or empty names, stand out in error
// messages: Sign in becomes "Sign in".
QString quoted(const QString& s) {
  return QLatin1Char('"') + s + QLatin1Char('"');
}

// Runs the event loop until done() holds or the time is up; returns done().
template <class F>
bool pollUntil(F done, int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  // done() is checked before any waiting. A condition that already holds returns true at once
  // without processing events, and a timeout of 0 with done() false returns false without
  // processing any.
  while (!done()) {
    if (waited.elapsed() >= timeoutMs) return false;
    // Each round processes events for at most 20 ms, so done() is checked again at short intervals
    // rather than only after the whole timeout.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A case-insensitive substring match over all texts, so "sign" matches "Sign in". An empty list
// gives false.
bool anyContains(const QStringList& texts, const QString& needle) {
  for (const QString& t : texts)
    if (t.contains(needle, Qt::CaseInsensitive)) return true;
  return false;
}
}  // namespace

// Registering this object as the handler for each scheme diverts QDesktopServices::openUrl for
// those schemes to recordOpened, which is invoked by name. recordOpened must therefore stay a slot
// with this exact name.
DebugDriver::DebugDriver(QQuickWindow* window, QObject* parent)
    : QObject(parent), _window(window), _inspector(std::make_unique<ScreenInspector>(window)) {
  for (const char* scheme : kOpenedSchemes)
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "recordOpened");
}

DebugDriver::~DebugDriver() {
  // Undoes the diversion so later openings reach the desktop again. The socket file is removed
  // only when listen() succeeded, because _path is set only then.
  for (const char* scheme : kOpenedSchemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  if (_server) _server->close();
  if (!_path.isEmpty()) QFile::remove(_path);
}

void DebugDriver::recordOpened(const QUrl& url) {
  // Kept in call order until the "opened" command hands the list out and empties it.
  _opened.append(url.toString());
}

// Removes a stale socket file left at path, then listens there. On failure, the server's error
// text goes to error when one is given, and _path stays empty.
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
  // Connected only after a successful listen, so a failed listen never accepts clients.
  connect(_server, &QLocalServer::newConnection, this, &DebugDriver::_onConnection);
  return true;
}

void DebugDriver::_onConnection() {
  // Drains every pending connection, since one newConnection signal may stand for several. The
  // readyRead lambda captures the raw socket, and deleteLater on disconnect ends its life.
  while (QLocalSocket* socket = _server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _onReadable(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void DebugDriver::_onReadable(QLocalSocket* socket) {
  // Answers complete newline-terminated lines in order and skips blank ones. A partial line stays
  // buffered until a later readyRead completes it. Two requests that arrive in one read give two
  // replies, in order.
  while (socket->canReadLine()) {
    const QByteArray line = socket->readLine().trimmed();
    if (line.isEmpty()) continue;
    const QJsonObject reply = handle(line);
    socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
    socket->flush();
    // On quit, the reply gets up to 500 ms to reach the client before the quit is queued. The quit
    // runs from the event loop, so lines still buffered in this loop are answered first.
    if (reply.value(QStringLiteral("quitting")).toBool()) {
      socket->waitForBytesWritten(500);
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
  }
  // Once all complete lines are taken, more than 1 MiB still buffered can only be an unfinished
  // line of that length, so the client is cut off.
  if (socket->bytesAvailable() > kMaxLine) socket->abort();
}

QJsonObject DebugDriver::_state() const {
  QJsonObject state;
  state.insert(QStringLiteral("language"), appLangName(L::lang));
  // Providers run in registration order after "language" is set, so a later provider can overwrite
  // a key an earlier one wrote, including "language".
  for (const auto& provider : DevHooks::stateProviders) provider(state);
  return state;
}

// A request with "hook" is a hook call whatever else it holds, and "cmd" is then ignored.
// Otherwise the built-in commands here are tried first, then _inspect, then DevHooks::commands. A
// registered command that shares a built-in or inspector name is therefore never reached.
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
    // A slot is empty until the shell fills it or after clearSlots(). This answers "not available"
    // instead of calling an empty std::function, which would throw.
    const auto notAvailable = fail(QStringLiteral("hook not available"));
    if (hook == QLatin1String("goTab")) {
      if (!DevHooks::goTab) return notAvailable;
      // Only a JSON number passes, and the tab index reaches the slot without a range check.
      if (!arg.isDouble()) return fail(QStringLiteral("goTab needs a number"));
      DevHooks::goTab(arg.toInt());
      return {{"ok", true}, {"result", QJsonValue::Null}};
    }
    if (hook == QLatin1String("demo") || hook == QLatin1String("open")) {
      // Both slots have the same type, so one path serves both. The reference binds to the chosen
      // static slot itself.
      const auto& slot = hook == QLatin1String("demo") ? DevHooks::demo : DevHooks::open;
      if (!slot) return notAvailable;
      if (!arg.isString()) return fail(hook + QStringLiteral(" needs a word"));
      slot(arg.toString());
      return {{"ok", true}, {"result", QJsonValue::Null}};
    }
    if (hook == QLatin1String("importKeys")) {
      if (!DevHooks::importKeys) return notAvailable;
      if (!arg.isString()) return fail(QStringLiteral("importKeys needs a text"));
      // The string the slot returns becomes the result as it is.
      return {{"ok", true}, {"result", DevHooks::importKeys(arg.toString())}};
    }
    return fail(QStringLiteral("unknown hook: ") + hook);
  }

  // A missing or non-string "cmd" becomes an empty string, which falls through every branch to the
  // error at the end.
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
    // The format is fixed to PNG whatever extension the path has.
    if (!image.save(path, "PNG")) return fail(QStringLiteral("could not write ") + path);
    return {{"ok", true}, {"width", image.width()}, {"height", image.height()}};
  }
  if (cmd == QLatin1String("resize")) {
    const int w = req.value(QStringLiteral("width")).toInt();
    const int h = req.value(QStringLiteral("height")).toInt();
    // Both sides must lie within 1..10000. A missing or non-numeric value reads as 0 and fails.
    if (w <= 0 || h <= 0 || w > 10000 || h > 10000)
      return fail(QStringLiteral("resize needs a width and a height"));
    if (!_window) return fail(QStringLiteral("no window"));
    _window->resize(w, h);
    // The new size reaches the items through events; answer once the content has it, so a
    // screenshot that follows shows the new layout.
    QElapsedTimer waited;
    waited.start();
    // Waits up to 2 s for the content item to report the requested size, rounded. A missing
    // content item ends the wait at once. Either way, the reply reports the requested size rather
    // than the size reached.
    while (_window->contentItem() &&
           (qRound(_window->contentItem()->width()) != w || qRound(_window->contentItem()->height()) != h) &&
           waited.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass lets the handlers of the size change run before the reply.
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
    // "system" passes no code, so L chooses the platform's language. The stored preference keeps
    // the code itself, "system" included.
    L::init(code == QLatin1String("system") ? std::nullopt : std::optional<QString>(code));
    root->registry().read<AppPrefs>()->setLanguage(code);
    // Reports the language now in effect, which for "system" is the platform's one rather than the
    // word "system".
    return {{"ok", true}, {"language", appLangName(L::lang)}};
  }
  if (cmd == QLatin1String("quit")) {
    // Only the flag is returned here. The actual quit is queued by _onReadable after the reply is
    // written, so a direct handle() call does not end the application.
    return {{"ok", true}, {"quitting", true}};
  }
  // _inspect answers with an empty object for names it does not know, which is how the
  // fall-through is detected.
  if (QJsonObject reply = _inspect(cmd, req); !reply.isEmpty()) return reply;
  if (auto it = DevHooks::commands.find(cmd); it != DevHooks::commands.end()) return it->second(req);
  if (cmd.isEmpty()) return fail(QStringLiteral("expected \"hook\" or \"cmd\""));
  return fail(QStringLiteral("unknown command: ") + cmd);
}

QJsonArray DebugDriver::_routes() const {
  QJsonArray routes{QStringLiteral("/")};
  // Without a marked root item or a routeStack child, the list is just "/". Otherwise it holds "/"
  // followed by the name of each page in the stack's "pages" property.
  QQuickItem* root = DevHooks::rootKey;
  if (!root) return routes;
  if (auto* stack = root->findChild<QObject*>(QStringLiteral("routeStack"))) {
    for (const QVariant& page : stack->property("pages").value<QJSValue>().toVariant().toList())
      routes.append(page.toMap().value(QStringLiteral("name")).toString());
  }
  return routes;
}

QJsonObject DebugDriver::_screen() const {
  // One reading feeds the texts, controls and unnamed items, so all three describe the same
  // moment.
  const ScreenInspector::Reading r = _inspector->read();
  QJsonArray controls;
  for (const auto& c : r.controls) controls.append(ScreenInspector::toJson(c));
  QJsonArray unnamed;
  for (const auto& u : r.unnamed) {
    // Unnamed items carry their type, their role, the type of their parent and their scene
    // rectangle rounded to whole pixels, so a test can locate controls that lack an accessible
    // name.
    unnamed.append(QJsonObject{{"type", u.type},
                               {"role", u.role},
                               {"within", u.within},
                               {"x", qRound(u.rect.x())},
                               {"y", qRound(u.rect.y())},
                               {"width", qRound(u.rect.width())},
                               {"height", qRound(u.rect.height())}});
  }
  // The tab is whatever a state provider stored under "tab". With no provider setting it, it reads
  // as 0.
  return {{"ok", true},
          {"route", _routes()},
          {"tab", _state().value(QStringLiteral("tab")).toInt()},
          {"texts", QJsonArray::fromStringList(r.texts)},
          {"controls", controls},
          {"unnamed", unnamed}};
}

// The commands that read and operate the screen as a person does. An empty reply: not one of
// them.
QJsonObject DebugDriver::_inspect(const QString& cmd, const QJsonObject& req) {
  if (cmd == QLatin1String("screen")) {
    if (!_window) return fail(QStringLiteral("no window"));
    return _screen();
  }
  if (cmd == QLatin1String("click") || cmd == QLatin1String("type")) {
    if (!_window) return fail(QStringLiteral("no window"));
    const QString name = req.value(QStringLiteral("name")).toString();
    if (name.isEmpty()) return fail(cmd + QStringLiteral(" needs a name"));
    // What has just appeared (a sheet opening over the screen) is laid out with the next
    // frame; until then its controls are not yet where the press would look for them.
    _inspector->settle();
    // find() returns the exact-name matches, and falls back to case-insensitive matches only when
    // there are no exact ones.
    std::vector<ScreenInspector::Control> found = _inspector->find(name);
    if (cmd == QLatin1String("type"))
      std::erase_if(found, [](const ScreenInspector::Control& c) { return !c.editable; });
    // Evaluated only when an error message needs it, with a fresh reading of every control name.
    const auto names = [this] {
      QStringList all;
      for (const auto& c : _inspector->read().controls) all << quoted(c.name);
      return all.join(QStringLiteral(", "));
    };
    if (found.empty())
      return fail(QStringLiteral("no %1 named %2 on the screen; there are: %3")
                      .arg(cmd == QLatin1String("type") ? QStringLiteral("field") : QStringLiteral("control"),
                           quoted(name), names()));
    qsizetype index = 0;
    if (req.contains(QStringLiteral("index"))) {
      // A non-numeric index reads as -1 and fails the range check. With two matches, the valid
      // indexes are 0 and 1.
      index = req.value(QStringLiteral("index")).toInt(-1);
      if (index < 0 || index >= qsizetype(found.size()))
        return fail(QStringLiteral("%1 controls named %2; index %3 is out of range")
                        .arg(found.size())
                        .arg(quoted(name))
                        .arg(req.value(QStringLiteral("index")).toInt(-1)));
    } else if (found.size() > 1) {
      QStringList roles;
      for (const auto& c : found) roles << quoted(c.name) + QLatin1Char(' ') + c.role;
      return fail(QStringLiteral("%1 controls named %2 (%3); pick one with \"index\"")
                      .arg(found.size())
                      .arg(quoted(name), roles.join(QStringLiteral(", "))));
    }
    // The index is in range here: either 0 with at least one match, or checked above.
    const ScreenInspector::Control& target = found[size_t(index)];
    if (!target.item) return fail(QStringLiteral("the control went away"));
    if (!target.enabled) return fail(quoted(target.name) + QStringLiteral(" is disabled"));
    if (cmd == QLatin1String("click")) {
      // Scrolls each enclosing scrolling area until the control's centre lies inside it, and
      // returns that centre in scene coordinates as the point to press.
      QPointF at = _inspector->bringIntoView(target.item);
      // Scrolling it into view may move what lies around it.
      if (_inspector->settle() && target.item) at = _inspector->bringIntoView(target.item);
      // settle() runs the event loop, so the control is checked again before hit-testing.
      if (!target.item) return fail(QStringLiteral("the control went away"));
      // Refuses to click when another item would take a press at that point, and names its type
      // and the point.
      if (QQuickItem* cover = _inspector->coveredBy(target.item, at))
        return fail(QStringLiteral("%1 is covered by %2 at %3,%4")
                        .arg(quoted(target.name), ScreenInspector::typeName(cover))
                        .arg(qRound(at.x()))
                        .arg(qRound(at.y())));
      // Move, press and release go to the window as synthetic events, so the click travels the
      // normal delivery path.
      _inspector->clickAt(at);
      QCoreApplication::processEvents();
      return {{"ok", true}, {"name", target.name}, {"role", target.role}};
    }
    const QJsonValue text = req.value(QStringLiteral("text"));
    // The text must be a JSON string. An empty string is accepted and leaves the field empty.
    if (!text.isString()) return fail(QStringLiteral("type needs a text"));
    QString error;
    // typeInto clicks the field, takes focus, replaces any selection and sends one key event per
    // character. It fails when the field's text does not end up equal to the given text.
    if (!_inspector->typeInto(target.item, text.toString(), &error))
      return fail(quoted(target.name) + ": " + error);
    QCoreApplication::processEvents();
    return {{"ok", true}, {"name", target.name}};
  }
  if (cmd == QLatin1String("scroll")) {
    if (!_window) return fail(QStringLiteral("no window"));
    const QString name = req.value(QStringLiteral("name")).toString();
    const QString to = req.value(QStringLiteral("to")).toString();
    if (name.isEmpty()) return fail(QStringLiteral("scroll needs a name"));
    // "to" is "start", "end" or absent. When it is absent, "pages" must be a number, possibly
    // negative or fractional, and the area moves by that many heights of itself.
    if (!to.isEmpty() && to != QLatin1String("start") && to != QLatin1String("end"))
      return fail(QStringLiteral("scroll goes to \"start\" or \"end\", or by \"pages\""));
    if (to.isEmpty() && !req.value(QStringLiteral("pages")).isDouble())
      return fail(QStringLiteral("scroll needs \"to\" or \"pages\""));
    _inspector->settle();
    QString error;
    const QJsonObject where =
        _inspector->scroll(name, to, req.value(QStringLiteral("pages")).toDouble(), &error);
    // An empty object means no visible scrolling area has that accessible name. Otherwise the
    // reply says whether the area is now at its start or end.
    return where.isEmpty() ? fail(error) : where;
  }
  if (cmd == QLatin1String("key")) {
    const QString key = req.value(QStringLiteral("key")).toString();
    if (!_inspector->sendKey(key))
      return fail(QStringLiteral("unknown key %1 (Return, Enter, Escape, Tab, Backtab, Back, Backspace, "
                                 "Delete, Space, Up, Down, Left, Right, Home, End)")
                      .arg(quoted(key)));
    QCoreApplication::processEvents();
    return {{"ok", true}};
  }
  if (cmd == QLatin1String("wait") || cmd == QLatin1String("waitGone")) {
    const QString text = req.value(QStringLiteral("text")).toString();
    if (text.isEmpty()) return fail(cmd + QStringLiteral(" needs a text"));
    // timeoutMs defaults to 5000 and is clamped to 0..120000. With 0, the screen is read exactly
    // once.
    const int timeoutMs = std::clamp(req.value(QStringLiteral("timeoutMs")).toInt(5000), 0, 120000);
    const bool wantShown = cmd == QLatin1String("wait");
    QStringList last;
    const bool met = pollUntil(
        [&] {
          // last keeps the most recent reading, so a timed-out reply can show what was on the
          // screen.
          last = _inspector->read().texts;
          // wait needs the text inside some reading text, while waitGone needs it absent from all
          // of them.
          return anyContains(last, text) == wantShown;
        },
        timeoutMs);
    if (met) return {{"ok", true}};
    return QJsonObject{{"ok", false},
                       {"error", QStringLiteral("%1 %2 after %3 ms")
                                     .arg(quoted(text), wantShown ? QStringLiteral("did not appear")
                                                                  : QStringLiteral("is still shown"))
                                     .arg(timeoutMs)},
                       {"texts", QJsonArray::fromStringList(last)}};
  }
  if (cmd == QLatin1String("routes")) {
    // The named routes the navigation stack knows.
    QJsonArray names;
    if (QQuickItem* root = DevHooks::rootKey)
      if (auto* stack = root->findChild<QObject*>(QStringLiteral("routeStack")))
        for (const QString& name : stack->property("routes").value<QJSValue>().toVariant().toMap().keys())
          names.append(name);
    return {{"ok", true}, {"routes", names}};
  }
  if (cmd == QLatin1String("push") || cmd == QLatin1String("pop")) {
    if (cmd == QLatin1String("pop")) {
      Ui::instance()->popRoute();
    } else {
      const QString route = req.value(QStringLiteral("route")).toString();
      // A pushed route must start with "/", for example "/login".
      if (!route.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("push needs a route such as \"/login\""));
      Ui::instance()->pushRoute(route);
    }
    QCoreApplication::processEvents();
    // The reply lists the route stack after the change.
    return {{"ok", true}, {"route", _routes()}};
  }
  if (cmd == QLatin1String("kit")) {
    // The kit's gallery over the window (or away again with "close"): a bench for the
    // controls themselves, for tests and for a look at the kit.
    if (req.value(QStringLiteral("close")).toBool()) {
      // Deleting through a null QPointer does nothing, so "close" succeeds even with no gallery
      // open. Deleting the gallery also resets _kit to null.
      delete _kit;
      return {{"ok", true}};
    }
    if (!_window) return fail(QStringLiteral("no window"));
    // The gallery is built once. A second "kit" while it is open only answers ok.
    if (!_kit) {
      // The engine is taken from the marked root item, so the gallery cannot load until the window
      // has set its root key.
      QQmlEngine* engine = qmlEngine(DevHooks::rootKey);
      if (!engine) return fail(QStringLiteral("no QML engine"));
      QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qml/kit/KitGallery.qml")));
      auto* item = qobject_cast<QQuickItem*>(component.create());
      if (!item) return fail(QStringLiteral("the kit gallery did not load: ") + component.errorString());
      // C++ ownership keeps the QML engine's collector from deleting the gallery behind _kit.
      QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
      QQuickItem* content = _window->contentItem();
      item->setParentItem(content);
      // z 100 draws the gallery above the content's other children. As the inspector's cover, it
      // becomes the layer that readings and clicks work on.
      item->setZ(100);
      // Sized to the content item now and again on every later change of its width or height.
      const auto fit = [item, content] { item->setSize(content->size()); };
      fit();
      connect(content, &QQuickItem::widthChanged, item, fit);
      connect(content, &QQuickItem::heightChanged, item, fit);
      _kit = item;
      _inspector->setCover(item);
    }
    return {{"ok", true}};
  }
  if (cmd == QLatin1String("clipboard")) {
    return {{"ok", true}, {"text", QGuiApplication::clipboard()->text()}};
  }
  if (cmd == QLatin1String("setClipboard")) {
    const QJsonValue text = req.value(QStringLiteral("text"));
    if (!text.isString()) return fail(QStringLiteral("setClipboard needs a text"));
    QGuiApplication::clipboard()->setText(text.toString());
    return {{"ok", true}};
  }
  if (cmd == QLatin1String("opened")) {
    // Handing the list out clears it, so each recorded address is reported once.
    const QJsonArray urls = QJsonArray::fromStringList(_opened);
    _opened.clear();
    return {{"ok", true}, {"urls", urls}};
  }
  // The empty object tells handle() to keep looking.
  return {};
}
