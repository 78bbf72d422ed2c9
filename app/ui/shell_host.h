#pragma once

#include "features/home/home_model.h"
#include "features/shell/shell_model.h"
#include "features/shell/shell_wiring.h"

#include <QtQml/qqml.h>
#include <QJsonObject>
#include <QObject>

class QQmlEngine;
class QJSEngine;

// Owns the main shell's state for the window: the ShellModel and the home screen's model,
// made from the registry's objects on the shell's first look-up, the wiring that feeds them
// from the connection service, the connect flow, the catalogue and the account (flows get the
// window's screen context), the application's lifecycle, and the debugging driver's view of
// them (the hooks, the state members and the "snapshot" command, which sets what the screens
// show without a connection, for demos and screenshots, until the next "demo" hook or a
// snapshot with "live": true).
class ShellHost : public QObject {
  Q_OBJECT
 public:
  static ShellHost* instance();
  ShellModel* shell() const { return _shell; }
  HomeModel* home() const { return _home; }
  ShellWiring* wiring() const { return _wiring; }

  // Reads a snapshot from the driver's JSON form (unknown members are ignored).
  static ConnectionSnapshot snapshotFromJson(const QJsonObject& json);

 private:
  explicit ShellHost(QObject* parent);
  void _installHooks();
  void _watchLifecycle();

  ShellModel* _shell = nullptr;
  HomeModel* _home = nullptr;
  ShellWiring* _wiring = nullptr;
  bool _wasInactive = false;
  QString _lastDialogChoice;
};

// QML: the singletons Shell and Home of the module Kelvra.
struct ShellForeign {
  Q_GADGET
  QML_FOREIGN(ShellModel)
  QML_NAMED_ELEMENT(Shell)
  QML_SINGLETON
 public:
  static ShellModel* create(QQmlEngine*, QJSEngine*);
};

struct HomeForeign {
  Q_GADGET
  QML_FOREIGN(HomeModel)
  QML_NAMED_ELEMENT(Home)
  QML_SINGLETON
 public:
  static HomeModel* create(QQmlEngine*, QJSEngine*);
};
