/*
 * Loads the referral link and counters once, from the constructor, through a fetch function. By
 * default that function uses the referrals service of the registry's account. The result, or a
 * fixed error text, fills the fields, and then a single changed() ends the loading state.
 */
#include "referral_model.h"

#include "core/api/referrals_service.h"
#include "core/config/build_settings.h"
#include "core/l10n/l.h"
#include "core/state/registry.h"
#include "features/auth/auth_state.h"
#include "features/settings/settings_texts.h"

#include <QDebug>
#include <QPointer>

ReferralModel::ReferralModel(QObject* parent) : ReferralModel(ScreenEnv::current(), {}, parent) {}

ReferralModel::ReferralModel(ScreenEnv env, Fetch fetch, QObject* parent)
    : QObject(parent), _env(std::move(env)), _fetch(std::move(fetch)) {
  if (!_fetch) {
    Registry* registry = _env.registry;
    // The default fetch captures the registry pointer and looks AuthState up only when called;
    // without an account it throws, and load() turns that into the error text.
    _fetch = [registry]() -> QCoro::Task<ReferralInfo> {
      AuthState* auth = registry && registry->has<AuthState>() ? registry->read<AuthState>() : nullptr;
      if (!auth) throw std::runtime_error("no account");
      const ReferralsService service(auth->api(), auth);
      co_return co_await service.fetch();
    };
  }
  // Because the load starts here, loading reads true from the very first access.
  QCoro::connect(load(), this, [] {});
}

QString ReferralModel::shareUrl() const {
  return SettingsTexts::referralShareUrl(BuildSettings::get().telegramShare, _link);
}

void ReferralModel::markCopied() {
  if (_copied) return;
  _copied = true;
  emit changed();
}

QCoro::Task<void> ReferralModel::load() {
  QPointer<ReferralModel> self(this);
  std::optional<ReferralInfo> info;
  try {
    info = co_await _fetch();
  } catch (const std::exception& e) {
    // Only std::exception is caught; the error is logged and info stays empty.
    qDebug().noquote() << "[KelvraVPN] referrals failed:" << e.what();
  }
  if (!self) co_return;
  _loading = false;
  // The error path leaves the link empty and the counters at zero, so hasLink stays false.
  if (!info) {
    _error = L::t("Не удалось загрузить реферальную ссылку", "Could not load the referral link");
  } else {
    // A link that cannot be built from the web origin becomes empty and shows as the dash.
    _link = info->link(BuildSettings::get().webOrigin).value_or(QString());
    _invited = info->totalInvited;
    _paid = info->totalRewarded;
    _days = info->daysEarned;
  }
  emit changed();
}
