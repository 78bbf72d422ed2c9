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

#include <QDebug>
#include <QEventLoop>
#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace {
VpnApp* gInstance = nullptr;
constexpr const char* kMainQml = "qrc:/qml/Main.qml";
}  // namespace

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
  _preload.clear();
  delete _root.data();
  _component.reset();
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

void VpnApp::prepare() {
  if (_engine) return;
  _engine = std::make_unique<QQmlApplicationEngine>();
  // The engine reads the window's QML on its own thread while this one goes on (the type
  // families must be in place before the first text is laid out): the window itself and the
  // frame under it, which the window's loader names only by file, with every screen and control
  // the frame uses.
  _preload.push_back(std::make_unique<QQmlComponent>(_engine.get(), QUrl(QString::fromLatin1(kMainQml)),
                                                     QQmlComponent::Asynchronous));
  _preload.push_back(std::make_unique<QQmlComponent>(
      _engine.get(), QUrl(QStringLiteral("qrc:/qml/Frame.qml")), QQmlComponent::Asynchronous));
  AppTheme::loadFonts();
  ScreenModels::addImageProviders(_engine.get(), _client->bridge());
}

bool VpnApp::create() {
  prepare();
  if (_component) return _root != nullptr;
  // Waits for the background read of prepare() where it is still under way.
  _component = std::make_unique<QQmlComponent>(_engine.get(), QUrl(QString::fromLatin1(kMainQml)));
  if (_component->isLoading()) {
    QEventLoop loop;
    QObject::connect(_component.get(), &QQmlComponent::statusChanged, &loop, &QEventLoop::quit);
    while (_component->isLoading()) loop.exec();
  }
  if (_component->isReady()) _root = _component->beginCreate(_engine->rootContext());
  if (!_root) {
    for (const QQmlError& e : _component->errors()) qWarning().noquote() << e.toString();
    return false;
  }
  QQmlEngine::setObjectOwnership(_root, QQmlEngine::CppOwnership);
  return true;
}

bool VpnApp::show() {
  if (_shown) return window() != nullptr;
  if (!create()) return false;
  _shown = true;
  _component->completeCreate();
  for (const QQmlError& e : _component->errors()) qWarning().noquote() << e.toString();
  _preload.clear();
  if (QQuickWindow* w = window()) Ui::instance()->watchFirstFrame(w);
  // Until the main shell fills the hooks itself, tab switching goes straight to NavState.
  if (!DevHooks::goTab) DevHooks::goTab = [this](int i) { registry().read<NavState>()->go(i); };
  return window() != nullptr;
}

QQuickWindow* VpnApp::window() const {
  return _shown ? qobject_cast<QQuickWindow*>(_root.data()) : nullptr;
}
