#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>

class QQmlEngine;
class QJSEngine;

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

public:
  static Ui* instance();
  static Ui* create(QQmlEngine*, QJSEngine*);

  // Buttons, pressable panels and rows.
  Q_INVOKABLE void tap();
  // Switches and segment toggles.
  Q_INVOKABLE void select();

  QObject* host() const { return _host; }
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
  Q_INVOKABLE void pushRoute(const QString& name) { emit routeRequested(name); }
  Q_INVOKABLE void popRoute() { emit popRequested(); }

signals:
  void hostChanged();
  void routeRequested(const QString& name);
  void popRequested();

private:
  explicit Ui(QObject* parent = nullptr);
  QPointer<QObject> _host;
  int _lastActionId = 0;
  std::pair<int, std::function<void()>> _action;
  std::map<int, std::function<void(std::optional<QString>)>> _dialogs;
};
