#pragma once

#include "core/state/registry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class AppFx;
class AppPrefs;
class AuthState;
class ServersState;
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
    AuthState* auth = nullptr;
    AppPrefs* prefs = nullptr;
    AppFx* fx = nullptr;
    ServersState* servers = nullptr;
    // The host layer and its bridge (not owned; they live as long as the root). Without a
    // host the connection service reports that it is missing; without a bridge the root makes
    // its own over the host.
    Host* host = nullptr;
    DesktopBridge* bridge = nullptr;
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
  DesktopBridge* _bridge = nullptr;
  std::unique_ptr<DesktopBridge> _ownBridge;
  std::unique_ptr<QQmlApplicationEngine> _engine;
};
