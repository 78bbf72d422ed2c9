/*
 * Provides one application-wide UI object that QML and C++ share for feedback effects, snack
 * notices and dialogs. Notices and dialogs are shown through a host QML object, requested with
 * hostNeeded when none is set. Generated JavaScript callbacks carry an integer id back into
 * runAction or finishDialog, which find the C++ function stored under it. It also reports when the
 * first frame is shown and whether a tray is available.
 */
#include "ui.h"

#include "app/vpn_app.h"
#include "core/fx/app_fx.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QVariant>

#include <memory>
#include <utility>

namespace {
// The effects object when start-up registered one; controls then give their feedback.
AppFx* fx() {
  VpnApp* app = VpnApp::instance();
  if (!app || !app->registry().has<AppFx>()) return nullptr;
  return app->registry().read<AppFx>();
}
}  // namespace

Ui::Ui(QObject* parent) : QObject(parent) {}

Ui* Ui::instance() {
  static Ui* ui = [] {
    auto* made = new Ui();
    QJSEngine::setObjectOwnership(made, QJSEngine::CppOwnership);
    return made;
  }();
  return ui;
}

Ui* Ui::create(QQmlEngine*, QJSEngine*) {
  Ui* ui = instance();
  QJSEngine::setObjectOwnership(ui, QJSEngine::CppOwnership);
  return ui;
}

void Ui::tap() {
  if (AppFx* f = fx()) f->tap();
}

void Ui::select() {
  if (AppFx* f = fx()) f->select();
}

void Ui::setHost(QObject* host) {
  if (_host == host) return;
  _host = host;
  // The dialogs the old host showed are gone with it: they end without a choice.
  for (auto& [id, done] : std::exchange(_dialogs, {}))
    if (done) done(std::nullopt);
  emit hostChanged();
}

QObject* Ui::_ensureHost() {
  // Listeners may set a host in response; if it is still null, callers skip their work.
  if (!_host) emit hostNeeded();
  return _host;
}

void Ui::watchFirstFrame(QQuickWindow* window) {
  if (!window || _firstFrameShown) return;
  // frameSwapped may come from a render thread; the flag changes on this object's thread.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(
      window, &QQuickWindow::frameSwapped, this,
      [this, connection] {
        disconnect(*connection);
        // One more turn of the event loop: what waits for the first frame starts once the
        // frame is out and the events queued with it have been handled.
        QTimer::singleShot(0, this, [this] {
          // A second watched window can post another timer before this one runs; the check keeps
          // the signal to one emission.
          if (_firstFrameShown) return;
          _firstFrameShown = true;
          emit firstFrameShownChanged();
        });
      },
      Qt::QueuedConnection);
}

void Ui::showSnack(const QString& message, const QString& actionLabel, const QJSValue& onAction) {
  if (!_ensureHost()) return;
  QMetaObject::invokeMethod(_host, "showSnack", Q_ARG(QVariant, message), Q_ARG(QVariant, actionLabel),
                            Q_ARG(QVariant, QVariant::fromValue(onAction)));
}

void Ui::notice(const QString& message, const QString& actionLabel, std::function<void()> onAction) {
  if (!_ensureHost()) return;
  QJSValue callback;
  QJSEngine* engine = qjsEngine(_host);
  if (onAction && engine) {
    // The notice keeps only the newest action: a notice replaces the one before it.
    const int id = ++_lastActionId;
    _action = {id, std::move(onAction)};
    const QJSValue make =
        engine->evaluate(QStringLiteral("(function (ui, id) { return function () { ui.runAction(id) } })"));
    // The JS function closes over this object and the id, so a later tap calls runAction(id); an
    // id from a replaced notice then does nothing.
    callback = make.call({engine->newQObject(this), id});
  }
  QMetaObject::invokeMethod(_host, "showSnack", Q_ARG(QVariant, message), Q_ARG(QVariant, actionLabel),
                            Q_ARG(QVariant, QVariant::fromValue(callback)));
}

void Ui::runAction(int id) {
  // The slot is cleared before the call, so each action runs at most once, even if it shows a new
  // notice.
  if (_action.first != id || !_action.second) return;
  auto fn = std::move(_action.second);
  _action = {};
  fn();
}

void Ui::showDialog(const QString& name, const QVariantMap& props,
                    std::function<void(std::optional<QString>)> done) {
  QJSEngine* engine = _ensureHost() ? qjsEngine(_host) : nullptr;
  if (!engine) {
    if (done) done(std::nullopt);
    return;
  }
  // Dialogs and notices draw ids from one counter, so their ids never collide.
  const int id = ++_lastActionId;
  _dialogs[id] = std::move(done);
  const QJSValue make = engine->evaluate(QStringLiteral(
      "(function (ui, id) { return function (v) { ui.finishDialog(id, v === undefined ? null : v) } })"));
  const QJSValue callback = make.call({engine->newQObject(this), id});
  QMetaObject::invokeMethod(_host, "showDialog", Q_ARG(QVariant, name), Q_ARG(QVariant, props),
                            Q_ARG(QVariant, QVariant::fromValue(callback)));
}

void Ui::finishDialog(int id, const QVariant& value) {
  auto it = _dialogs.find(id);
  if (it == _dialogs.end()) return;
  auto done = std::move(it->second);
  _dialogs.erase(it);
  if (!done) return;
  // A null, undefined or empty-string answer counts as no choice; anything else is passed on as a
  // string.
  if (value.isNull() || !value.isValid() || value.toString().isEmpty())
    done(std::nullopt);
  else
    done(value.toString());
}

bool Ui::trayAvailable() const {
  // Computed once per process: false on the offscreen platform, without a session bus, or when no
  // status-notifier watcher is registered.
  static const bool available = [] {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
  }();
  return available;
}
