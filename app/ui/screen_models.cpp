/*
 * Gives the QML-created screen models their dependencies, looked up from the running application's
 * registry when each model is constructed. It also supplies the desktop actions they use for the
 * clipboard and for opening links. Optional services come back null when they are not registered.
 * The VPN service and navigation state are read whenever a registry exists.
 */
#include "screen_models.h"

#include "app/vpn_app.h"
#include "core/fx/app_fx.h"
#include "core/state/nav_state.h"
#include "core/vpn/vpn_service.h"
#include "features/auth/auth_state.h"
#include "features/servers/servers_state.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace {
Registry* registry() {
  VpnApp* app = VpnApp::instance();
  return app ? &app->registry() : nullptr;
}

template <class T>
T* maybe(Registry* r) {
  // Null when there is no application or the type was never registered.
  return r && r->has<T>() ? r->read<T>() : nullptr;
}

ServersScreenModel::Deps serversDeps() {
  Registry* r = registry();
  ServersScreenModel::Deps deps;
  deps.servers = maybe<ServersState>(r);
  deps.vpn = r ? r->read<VpnService>() : nullptr;
  deps.auth = maybe<AuthState>(r);
  deps.fx = maybe<AppFx>(r);
  return deps;
}

KeysScreenModel::Deps keysDeps() {
  Registry* r = registry();
  KeysScreenModel::Deps deps;
  deps.servers = maybe<ServersState>(r);
  deps.vpn = r ? r->read<VpnService>() : nullptr;
  deps.nav = r ? r->read<NavState>() : nullptr;
  deps.fx = maybe<AppFx>(r);
  deps.desktop = AppDesktopActions::instance();
  return deps;
}

LinkSheetModel::Deps linkDeps() {
  LinkSheetModel::Deps deps;
  deps.auth = maybe<AuthState>(registry());
  deps.desktop = AppDesktopActions::instance();
  return deps;
}
}  // namespace

AppDesktopActions* AppDesktopActions::instance() {
  // A single function-local instance, made on first call and shared by every model.
  static AppDesktopActions actions;
  return &actions;
}

bool AppDesktopActions::setClipboardText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(text);
  // Reads the text back so the caller learns whether the system clipboard took it; also false when
  // there is no clipboard.
  return clipboard->text() == text;
}

QString AppDesktopActions::clipboardText() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->text() : QString();
}

void AppDesktopActions::openUrl(const QString& url) {
  QDesktopServices::openUrl(QUrl(url));
}

ServersScreenItem::ServersScreenItem(QObject* parent) : ServersScreenModel(serversDeps(), parent) {}
KeysScreenItem::KeysScreenItem(QObject* parent) : KeysScreenModel(keysDeps(), parent) {}
LinkSheetItem::LinkSheetItem(QObject* parent) : LinkSheetModel(linkDeps(), parent) {}
