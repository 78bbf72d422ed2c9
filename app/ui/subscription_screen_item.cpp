/*
 * Builds the subscription model's dependencies at construction: account, effects and a UI context
 * over the window when the application exists, and the API configuration and web origin from build
 * settings in every case.
 */
#include "subscription_screen_item.h"

#include "app/vpn_app.h"
#include "app_ui_context.h"
#include "core/config/build_settings.h"
#include "core/fx/app_fx.h"
#include "features/auth/auth_state.h"

namespace {
SubscriptionModel::Deps deps() {
  SubscriptionModel::Deps d;
  VpnApp* app = VpnApp::instance();
  if (app) {
    Registry& registry = app->registry();
    d.auth = registry.has<AuthState>() ? registry.read<AuthState>() : nullptr;
    d.fx = registry.has<AppFx>() ? registry.read<AppFx>() : nullptr;
    d.ui = std::make_shared<AppUiContext>(app->window());
  }
  d.api = ApiConfig::fromBuildSettings();
  d.webOrigin = BuildSettings::get().webOrigin;
  return d;
}
}  // namespace

SubscriptionScreenItem::SubscriptionScreenItem(QObject* parent) : SubscriptionModel(deps(), parent) {}
