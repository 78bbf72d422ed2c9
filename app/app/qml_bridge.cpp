/*
 * Exposes the application's state objects to QML under the Kelvra.State module. registerTypes must
 * run before any QML imports the module, because each singleton factory reads the registry stored
 * in gRegistry. The factories hand out the registry's own objects with C++ ownership, so the QML
 * engine does not delete them. It also registers the sign-in screen models as creatable types, the
 * process-wide reminders object, and three small bridges: language text, build info, and the hook
 * that marks the window's root item.
 */
#include "qml_bridge.h"

#include "app/dev_hooks.h"
#include "core/api/telegram_login_wait.h"
#include "core/api/update_state.h"
#include "core/config/build_settings.h"
#include "core/config/version.h"
#include "core/fx/app_fx.h"
#include "core/net/console_log.h"
#include "core/notifications/plan_reminders.h"
#include "core/state/nav_state.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "core/vpn/vpn_service.h"
#include "features/auth/auth_screens.h"
#include "features/auth/auth_state.h"
#include "features/home/connect_flow.h"
#include "features/servers/servers_state.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>

namespace {
// Set by registerTypes and read only when QML first asks for a singleton, so the registry must
// still be alive at that point.
Registry* gRegistry = nullptr;

template <class T>
void registerState(const char* name) {
  // The factory ignores the engines it is passed. QML calls it once per engine, and each call
  // returns the same registry object.
  qmlRegisterSingletonType<T>("Kelvra.State", 1, 0, name, [](QQmlEngine*, QJSEngine*) -> QObject* {
    T* object = gRegistry->read<T>();
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
  });
}

// Build settings and version for the screens that show them.
class BuildInfo : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString serviceDomain READ serviceDomain CONSTANT)
  Q_PROPERTY(QString webOrigin READ webOrigin CONSTANT)
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(QString versionDisplay READ versionDisplay CONSTANT)
 public:
  using QObject::QObject;
  QString serviceDomain() const { return BuildSettings::get().serviceDomain; }
  QString webOrigin() const { return BuildSettings::get().webOrigin; }
  QString version() const { return QString::fromLatin1(KelvraVersion::text); }
  QString versionDisplay() const { return QString::fromLatin1(KelvraVersion::display); }
};

// Lets the window mark its outermost item for the debugging driver.
class HooksBridge : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Only stores the pointer. The debug driver later looks up the QML engine, the route stack and
  // the kit gallery through it.
  Q_INVOKABLE void setRootKey(QQuickItem* item) { DevHooks::rootKey = item; }
};
}  // namespace

void QmlBridge::registerTypes(Registry* registry) {
  gRegistry = registry;
  registerState<AuthState>("AuthState");
  registerState<AppPrefs>("AppPrefs");
  // AppFx and ServersState are registered only when the registry holds them, so their factories
  // never ask the registry for an object it lacks.
  if (registry->has<AppFx>()) registerState<AppFx>("AppFx");
  registerState<NavState>("NavState");
  registerState<ConsoleLog>("ConsoleLog");
  registerState<ConnectFlow>("ConnectFlow");
  registerState<VpnService>("VpnService");
  if (registry->has<ServersState>()) registerState<ServersState>("ServersState");
  registerState<UpdateState>("UpdateState");
  // Not in the registry: one process-wide object, made on first use.
  qmlRegisterSingletonType<PlanReminders>("Kelvra.State", 1, 0, "PlanReminders",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* {
                                            QObject* object = &PlanReminders::instance();
                                            QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
                                            return object;
                                          });
  // The sign-in screens' view models, one per open screen.
  qmlRegisterType<LoginScreenModel>("Kelvra.State", 1, 0, "LoginScreenModel");
  qmlRegisterType<RegisterScreenModel>("Kelvra.State", 1, 0, "RegisterScreenModel");
  qmlRegisterType<ForgotPasswordModel>("Kelvra.State", 1, 0, "ForgotPasswordModel");
  // Usable as a type in QML but not creatable there. The string is the error QML reports on an
  // attempt to create one.
  qmlRegisterUncreatableType<TelegramLoginWait>("Kelvra.State", 1, 0, "TelegramLoginWait",
                                                QStringLiteral("made by the sign-in screen"));
  qmlRegisterSingletonType<LBridge>("Kelvra.State", 1, 0, "L",
                                    [](QQmlEngine*, QJSEngine*) -> QObject* { return new LBridge(); });
  qmlRegisterSingletonType<BuildInfo>("Kelvra.State", 1, 0, "BuildInfo",
                                      [](QQmlEngine*, QJSEngine*) -> QObject* { return new BuildInfo(); });
  qmlRegisterSingletonType<HooksBridge>(
      "Kelvra.State", 1, 0, "DevHooks",
      [](QQmlEngine*, QJSEngine*) -> QObject* { return new HooksBridge(); });
}

#include "qml_bridge.moc"
