#pragma once

#include "core/state/registry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class ClientGraph;
class QQmlApplicationEngine;
class QQmlComponent;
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
  // Everything the window needs that does not depend on the account: the engine, the window's
  // QML read and compiled in the background, the type families, the image providers. Nothing
  // is created and no text is laid out yet.
  void prepare();
  // Makes the window object, which sets up the graphics stack, without showing it or building
  // what is under it (the frame and its screens are made when it is shown). Prepares first if
  // that was not done. Returns false when the QML could not be loaded.
  bool create();
  // Completes and shows the window (creating it first if that was not done). Returns false when
  // the QML could not be loaded.
  bool show();
  QQuickWindow* window() const;
  QQmlApplicationEngine* engine() const { return _engine.get(); }

  static constexpr const char* kTitle = "Kelvra VPN";

 private:
  void _registerQmlTypes();
  void _installStateProviders();

  ClientGraph* _client;
  std::unique_ptr<QQmlApplicationEngine> _engine;
  // The window's QML being compiled in the background between prepare() and show().
  std::vector<std::unique_ptr<QQmlComponent>> _preload;
  std::unique_ptr<QQmlComponent> _component;
  QPointer<QObject> _root;
  bool _shown = false;
};
