#pragma once

#include "core/state/registry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ClientGraph;
class QQmlApplicationEngine;
class QQuickWindow;

// The root of the user interface. It exposes the client's objects (built and registered by
// the ClientGraph it is given, in the registry's fixed order) to QML as singletons that return
// the registry's objects, and loads the window whose frame is rebuilt whenever the language
// preference changes.
class VpnApp : public QObject {
  Q_OBJECT
 public:
  // `client` is not owned and outlives the root.
  explicit VpnApp(ClientGraph* client, QObject* parent = nullptr);
  ~VpnApp() override;

  // The process's root (there is one).
  static VpnApp* instance();

  Registry& registry();
  // Loads the window. Returns false when the QML could not be loaded.
  bool show();
  QQuickWindow* window() const;
  QQmlApplicationEngine* engine() const { return _engine.get(); }

  static constexpr const char* kTitle = "Kelvra VPN";

 private:
  void _registerQmlTypes();
  void _installStateProviders();

  ClientGraph* _client;
  std::unique_ptr<QQmlApplicationEngine> _engine;
};
