#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <utility>

class QQmlEngine;
class QJSEngine;
class QQuickWindow;

// What every screen and control reaches for besides the state objects: the feedback of a
// press (through AppFx, when one is registered) and the window's overlay host, which shows
// sheets, confirmations and notices (kit/UiHost.qml registers itself here). One per process,
// so C++ callers (the connect flow's screen context) and QML share it.
class Ui : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QObject* host READ host WRITE setHost NOTIFY hostChanged)
  // True when the desktop offers a native tray (a StatusNotifier host on the session bus);
  // without one the application has no tray and closing the window quits.
  Q_PROPERTY(bool trayAvailable READ trayAvailable CONSTANT)
  // True once the window has shown its first frame. What the first frame does not show (the
  // overlay host, the keyboard shortcuts, the tray) is made after it.
  Q_PROPERTY(bool firstFrameShown READ firstFrameShown NOTIFY firstFrameShownChanged)

 public:
  static Ui* instance();
  static Ui* create(QQmlEngine*, QJSEngine*);

  // Buttons, pressable panels and rows.
  Q_INVOKABLE void tap();
  // Switches and segment toggles.
  Q_INVOKABLE void select();

  QObject* host() const { return _host; }
  bool firstFrameShown() const { return _firstFrameShown; }
  // Sets firstFrameShown when this window has shown its first frame.
  void watchFirstFrame(QQuickWindow* window);
  bool trayAvailable() const;
  void setHost(QObject* host);

  // A floating notice, replacing the one showing; 4 s, or 6 s with an action.
  Q_INVOKABLE void showSnack(const QString& message, const QString& actionLabel = QString(),
                             const QJSValue& onAction = QJSValue());
  // Same for C++ callers; the action runs when its button is pressed.
  void notice(const QString& message, const QString& actionLabel = QString(),
              std::function<void()> onAction = nullptr);

  // Shows one of the connect flow's dialogs ("Helper", "OtherVpn", "Guest") as a sheet (narrow)
  // or centred dialog (wide); done gets the choice, or nothing when it was dismissed.
  void showDialog(const QString& name, const QVariantMap& props,
                  std::function<void(std::optional<QString>)> done);
  Q_INVOKABLE void finishDialog(int id, const QVariant& value);

  // Runs the C++ action of the notice with this id (called by the notice's button).
  Q_INVOKABLE void runAction(int id);

  // Pushes a named route over the main shell ("/login", "/faq", …) / closes the top screen.
  // routeClosed(name) follows when the pushed screen is closed again (at once when the route
  // is unknown).
  Q_INVOKABLE void pushRoute(const QString& name) { emit routeRequested(name); }
  Q_INVOKABLE void popRoute() { emit popRequested(); }
  // Puts another screen in place of the top one (sign-in ↔ registration): the two do not
  // stack, and the replacement closes under the name the first of them was opened with.
  Q_INVOKABLE void replaceRoute(const QString& name) { emit replaceRequested(name); }
  // Closes every screen over the main shell.
  Q_INVOKABLE void popToRoot() { emit popToRootRequested(); }
  // Called by the window's frame when a pushed screen goes away.
  Q_INVOKABLE void notifyRouteClosed(const QString& name) { emit routeClosed(name); }

 signals:
  void hostChanged();
  void firstFrameShownChanged();
  // Asks the window to make its overlay host now (a sheet or notice is wanted before the
  // host's usual time, just after the first frame). The window answers synchronously.
  void hostNeeded();
  void routeRequested(const QString& name);
  void popRequested();
  void replaceRequested(const QString& name);
  void popToRootRequested();
  void routeClosed(const QString& name);

 private:
  explicit Ui(QObject* parent = nullptr);
  // The host, made on the spot when the window has not made it yet; null without a window.
  QObject* _ensureHost();

  QPointer<QObject> _host;
  bool _firstFrameShown = false;
  int _lastActionId = 0;
  std::pair<int, std::function<void()>> _action;
  std::map<int, std::function<void(std::optional<QString>)>> _dialogs;
};
