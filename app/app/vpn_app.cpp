#include "vpn_app.h"

#include "app/dev_hooks.h"
#include "app/qml_bridge.h"
#include "app/screen_models.h"
#include "core/api/update_state.h"
#include "core/fx/app_fx.h"
#include "core/net/console_log.h"
#include "core/state/nav_state.h"
#include "core/storage/app_prefs.h"
#include "features/auth/auth_state.h"
#include "features/client/client_graph.h"
#include "features/home/connect_flow.h"
#include "features/servers/servers_state.h"
#include "ui/app_theme.h"
#include "ui/ui.h"

#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace {
VpnApp* gInstance = nullptr;
}

VpnApp::VpnApp(ClientGraph* client, QObject* parent) : QObject(parent), _client(client) {
  gInstance = this;
  _registerQmlTypes();
  _installStateProviders();
}

VpnApp::~VpnApp() {
  DevHooks::clearSlots();
  DevHooks::stateProviders.clear();
  DevHooks::commands.clear();
  DevHooks::rootKey = nullptr;
  _engine.reset();
  _client->disposeOwned();
  if (gInstance == this) gInstance = nullptr;
}

VpnApp* VpnApp::instance() {
  return gInstance;
}

Registry& VpnApp::registry() {
  return _client->registry();
}

void VpnApp::_registerQmlTypes() {
  QmlBridge::registerTypes(&registry());
  ScreenModels::registerTypes();
  ScreenModels::install(&registry(), _client->bridge());
}

void VpnApp::_installStateProviders() {
  DevHooks::stateProviders.push_back([this](QJsonObject& state) {
    const AuthState* auth = registry().read<AuthState>();
    if (auth) state.insert(QStringLiteral("auth"), auth->statusName());
  });
  DevHooks::stateProviders.push_back([this](QJsonObject& state) {
    state.insert(QStringLiteral("tab"), registry().read<NavState>()->index());
    state.insert(QStringLiteral("languagePref"), registry().read<AppPrefs>()->language());
    QJsonArray console;
    for (const auto& e : registry().read<ConsoleLog>()->entries()) {
      console.append(QJsonObject{
          {"time", e.time.toString(Qt::ISODateWithMs)}, {"tone", consoleToneName(e.tone)}, {"text", e.text}});
    }
    state.insert(QStringLiteral("console"), console);
  });
}

bool VpnApp::show() {
  _engine = std::make_unique<QQmlApplicationEngine>();
  const QUrl main(QStringLiteral("qrc:/qml/Main.qml"));
  // The engine reads the window's QML on its own thread while this one registers the type
  // families (which must be in place before the first text is laid out): the window itself and
  // the frame under it, which the window's loader names only by file, with every screen and
  // control the frame uses.
  QQmlComponent preload(_engine.get(), main, QQmlComponent::Asynchronous);
  QQmlComponent preloadFrame(_engine.get(), QUrl(QStringLiteral("qrc:/qml/Frame.qml")),
                             QQmlComponent::Asynchronous);
  AppTheme::loadFonts();
  ScreenModels::addImageProviders(_engine.get(), _client->bridge());
  _engine->load(main);
  if (QQuickWindow* w = window()) Ui::instance()->watchFirstFrame(w);
  // Until the main shell fills the hooks itself, tab switching goes straight to NavState.
  if (!DevHooks::goTab) DevHooks::goTab = [this](int i) { registry().read<NavState>()->go(i); };
  return !_engine->rootObjects().isEmpty() && window() != nullptr;
}

QQuickWindow* VpnApp::window() const {
  if (!_engine || _engine->rootObjects().isEmpty()) return nullptr;
  return qobject_cast<QQuickWindow*>(_engine->rootObjects().first());
}
