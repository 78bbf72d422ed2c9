#pragma once

#include "core/state/registry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class AppPrefs;
class DesktopBridge;
class Host;
class VpnService;
class QQmlApplicationEngine;
class QQuickWindow;

// The root of the user interface. It registers the app-wide state objects by type, exposes
// them to QML as singletons that return the registry's objects, and loads the window whose
// frame is rebuilt whenever the language preference changes.
//
// Registry order:
//   1 AuthState     handed in by main
//   2 AppPrefs      handed in by main
//   3 AppFx         handed in by main
//   4 ServersState  handed in by main
//   5 ConnectFlow   made on first lookup, disposed with the root
//   6 NavState      made on first lookup (tab 0)
//   7 ConsoleLog    made on first lookup (with its first line)
//   8 VpnService    made on first lookup through _createVpnService
//   9 UpdateState   made on first lookup
class VpnApp : public QObject {
  Q_OBJECT
public:
  struct Objects {
    AppPrefs* prefs = nullptr;
    // The host layer (not owned; lives as long as the root). Null: a build without one, in
    // which the connection service reports that it is missing.
    Host* host = nullptr;
  };

  explicit VpnApp(Objects objects, QObject* parent = nullptr);
  ~VpnApp() override;

  // The process's root (there is one).
  static VpnApp* instance();

  Registry& registry() { return _registry; }
  // Loads the window. Returns false when the QML could not be loaded.
  bool show();
  QQuickWindow* window() const;
  QQmlApplicationEngine* engine() const { return _engine.get(); }

  static constexpr const char* kTitle = "Kelvra VPN";

private:
  void _register(Objects objects);
  void _registerQmlTypes();
  void _installStateProviders();
  VpnService* _createVpnService();

  Registry _registry;
  Host* _host = nullptr;
  std::unique_ptr<DesktopBridge> _bridge;
  std::unique_ptr<QQmlApplicationEngine> _engine;
};
