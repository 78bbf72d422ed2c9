/*
 * Backs the settings screen. Most properties are computed on each read from the registry's
 * AuthState and AppPrefs, the build settings and the host, and the constructor forwards those
 * objects' changed signals, and the reminders', as this model's changed. The kill switch starts
 * unknown and is read once from KillSwitchStore; a write shows at once, is then stored, and then
 * reaches the VPN service. Reminder toggling and mode sheet preparation are coroutines that raise
 * a busy flag, and each coroutine checks a QPointer to the model after every await.
 */
#include "settings_model.h"

#include "core/config/build_settings.h"
#include "core/config/platform_words.h"
#include "core/config/version.h"
#include "core/fx/app_fx.h"
#include "core/l10n/l.h"
#include "core/notifications/plan_reminders.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "core/storage/kill_switch_store.h"
#include "core/vpn/vpn_service.h"
#include "features/auth/auth_state.h"
#include "features/settings/settings_texts.h"
#include "platform/desktop_bridge.h"

#include <QDebug>
#include <QDir>
#include <QUrl>

// Uses a copy of the process-wide environment, the shared PlanReminders and the default clock.
SettingsModel::SettingsModel(QObject* parent)
    : SettingsModel(ScreenEnv::current(), &PlanReminders::instance(), {}, parent) {}

SettingsModel::SettingsModel(ScreenEnv env, PlanReminders* reminders, Clock clock, QObject* parent)
    : QObject(parent), _env(std::move(env)), _reminders(reminders), _clock(std::move(clock)) {
  // An empty clock falls back to the current UTC time; planText reads it on every call.
  if (!_clock) _clock = [] { return QDateTime::currentDateTimeUtc(); };
  if (AuthState* auth = _auth())
    _connections << connect(auth, &Observable::changed, this, &SettingsModel::changed);
  if (AppPrefs* prefs = _prefs())
    _connections << connect(prefs, &Observable::changed, this, &SettingsModel::changed);
  if (_reminders) {
    _connections << connect(_reminders, &Observable::changed, this, &SettingsModel::changed);
    // The row binds the reminders to the account again, as start-up did: same sources, so this
    // only syncs.
    if (AuthState* auth = _auth(); auth && _prefs()) {
      QPointer<AuthState> account(auth);
      // The getter holds a QPointer, so it yields no date once the account object is gone or the
      // account is not signed in.
      _reminders->watch({auth, _prefs()}, [account]() -> std::optional<QDateTime> {
        if (!account || account->status() != AuthStatus::signedIn) return std::nullopt;
        return account->planExpiresAt();
      });
    }
  }
  // The kill switch stays unknown, and setKillSwitch is ignored, until this read finishes.
  QCoro::connect(loadKillSwitch(), this, [] {});
}

SettingsModel::~SettingsModel() {
  // Cuts every forwarding connection collected in the constructor.
  for (const auto& c : _connections) disconnect(c);
}

AuthState* SettingsModel::_auth() const {
  return _env.find<AuthState>();
}

AppPrefs* SettingsModel::_prefs() const {
  return _env.find<AppPrefs>();
}

bool SettingsModel::guest() const {
  const AuthState* auth = _auth();
  // No account counts as a guest.
  return !auth || auth->status() == AuthStatus::guest;
}

QString SettingsModel::email() const {
  const AuthState* auth = _auth();
  return auth ? auth->emailOrEmpty() : QString();
}

QString SettingsModel::planText() const {
  const AuthState* auth = _auth();
  // Without an account the text is built from no plan and no expiry, which gives the free plan
  // with no day count.
  if (!auth) return SettingsTexts::planText(std::nullopt, std::nullopt, _clock());
  return SettingsTexts::planText(auth->plan(), auth->planExpiresAt(), _clock());
}

QString SettingsModel::planTag() const {
  const AuthState* auth = _auth();
  return SettingsTexts::planName(auth ? auth->plan() : std::nullopt);
}

QString SettingsModel::planTagTone() const {
  const AuthState* auth = _auth();
  return SettingsTexts::planTagTone(auth ? auth->plan() : std::nullopt);
}

bool SettingsModel::tunnel() const {
  const AppPrefs* prefs = _prefs();
  // No prefs counts as tunnel mode, as in the mode sheet.
  return !prefs || prefs->desktopTunnel();
}

QString SettingsModel::protectionSubtitle() const {
  const AppPrefs* prefs = _prefs();
  // Without prefs the routing mode defaults to all traffic.
  return SettingsTexts::protectionSubtitle(
      tunnel(), prefs ? prefs->domainRouting().mode() : DomainRoutingMode::allTraffic);
}

QString SettingsModel::protectionTag() const {
  return SettingsTexts::protectionTag(tunnel());
}

QString SettingsModel::protectionTagTone() const {
  return SettingsTexts::protectionTagTone(tunnel());
}

int SettingsModel::languageIndex() const {
  const AppPrefs* prefs = _prefs();
  // Without prefs the empty code maps to index 0, the system language.
  return SettingsTexts::languageIndex(prefs ? prefs->language() : QString());
}

QString SettingsModel::killSwitchSubtitle() const {
  // The subtitle's argument means proxy mode, hence the negation.
  return SettingsTexts::killSwitchSubtitle(!tunnel());
}

bool SettingsModel::remindersEnabled() const {
  // Reads false once the reminders object is destroyed, since _reminders is a QPointer.
  return _reminders && _reminders->enabled();
}

QString SettingsModel::supportSubtitle() const {
  return QStringLiteral("telegram · @") + BuildSettings::get().supportBot;
}

QString SettingsModel::supportUrl() const {
  return QStringLiteral("https://t.me/") + BuildSettings::get().supportBot;
}

QString SettingsModel::privacyUrl() const {
  return BuildSettings::get().webOrigin + QStringLiteral("/privacy.html");
}

QString SettingsModel::termsUrl() const {
  return BuildSettings::get().webOrigin + QStringLiteral("/terms.html");
}

namespace {
QString coreLogFile(const ScreenEnv& env) {
  Host* host = env.bridge ? env.bridge->host() : nullptr;
  // The host's path wins; without a bridge or a host the platform default path is used.
  return host ? host->coreLogPath() : QString::fromUtf8(PlatformWords::current().coreLogPath);
}
}  // namespace

QString SettingsModel::coreLogPath() const {
  const QString path = coreLogFile(_env);
  const QString home = QDir::homePath();
  // Only paths below home followed by a slash are shortened: with home /home/u,
  // /home/u/logs/core.log becomes ~/logs/core.log, /home/ux/a stays whole, and a home of "/" (size
  // 1) is never replaced.
  if (home.size() > 1 && path.startsWith(home + QLatin1Char('/')))
    return QStringLiteral("~") + path.mid(home.size());
  return path;
}

QString SettingsModel::coreLogUrl() const {
  // Built from the full file path, not the shortened "~" form.
  return QUrl::fromLocalFile(coreLogFile(_env)).toString();
}

QString SettingsModel::openableCoreLogUrl() {
  Host* host = _env.bridge ? _env.bridge->host() : nullptr;
  // Only the host can create the file first; without one, the plain address is returned even if
  // the file does not exist yet.
  return host ? QUrl::fromLocalFile(host->prepareCoreLog()).toString() : coreLogUrl();
}

QString SettingsModel::versionText() const {
  return QString::fromLatin1(KelvraVersion::display);
}

QString SettingsModel::footer() const {
  return BuildSettings::get().serviceDomain.toLower() + QStringLiteral(" · you are not found");
}

void SettingsModel::chooseLanguage(int index) {
  const QString code = SettingsTexts::languageCode(index);
  // "system" means no forced language, so L::init gets nullopt; the prefs still store the code,
  // including "system". Out-of-range indexes arrive here as "system".
  L::init(code == QLatin1String("system") ? std::nullopt : std::optional<QString>(code));
  if (AppPrefs* prefs = _prefs()) prefs->setLanguage(code);
}

QCoro::Task<void> SettingsModel::loadKillSwitch() {
  QPointer<SettingsModel> self(this);
  const bool stored = co_await KillSwitchStore().read();
  if (!self) co_return;
  // A change made meanwhile (there is none before the value is known) is not overwritten.
  if (!_killSwitch) {
    _killSwitch = stored;
    emit changed();
  }
}

void SettingsModel::setKillSwitch(bool on) {
  if (!_killSwitch) return;
  QCoro::connect(writeKillSwitch(on), this, [] {});
}

QCoro::Task<void> SettingsModel::writeKillSwitch(bool on) {
  QPointer<SettingsModel> self(this);
  // The new value is shown before the store write and before the service is told.
  _killSwitch = on;
  emit changed();
  co_await KillSwitchStore().write(on);
  if (!self) co_return;
  VpnService* vpn = _env.find<VpnService>();
  // Without a VpnService the value is only stored.
  if (vpn) co_await vpn->setKillSwitch(on);
}

void SettingsModel::setReminders(bool on) {
  // Dropped while a change runs or without reminders, so only one switchReminders runs at a time.
  if (_remindersBusy || !_reminders) return;
  QCoro::connect(switchReminders(on), this, [] {});
}

QCoro::Task<void> SettingsModel::switchReminders(bool on) {
  QPointer<SettingsModel> self(this);
  QPointer<PlanReminders> reminders = _reminders;
  // If the reminders object is already gone, the task ends before setting busy.
  if (!reminders) co_return;
  _remindersBusy = true;
  emit changed();
  // The result tells whether reminders are actually in force, which can differ from the request
  // when the system refuses notifications.
  const bool inForce = co_await reminders->setEnabled(on);
  if (!self) co_return;
  _remindersBusy = false;
  emit changed();
  // Only a switch-on that did not take effect warns; switching off never does.
  if (on && !inForce)
    emit notice(
        L::t("Уведомления для Kelvra VPN выключены в системе. Включите их в настройках устройства.",
             "Notifications for Kelvra VPN are off in the system. Turn them on in the device settings."));
}

void SettingsModel::signOut() {
  // Without an account nothing happens.
  if (AuthState* auth = _auth()) QCoro::connect(auth->signOut(), this, [] {});
}

void SettingsModel::testConnectEffect() {
  // Plays the connected effect only when AppFx is registered.
  if (AppFx* fx = _env.find<AppFx>()) fx->connected();
}

void SettingsModel::openModeSheet() {
  // A second tap while the status is being asked is dropped.
  if (_modeSheetPending) return;
  QCoro::connect(prepareModeSheet(), this, [] {});
}

QCoro::Task<void> SettingsModel::prepareModeSheet() {
  QPointer<SettingsModel> self(this);
  _modeSheetPending = true;
  emit changed();
  HelperStatus status;
  // Without a bridge the default status is sent.
  if (_env.bridge) {
    try {
      status = co_await _env.bridge->helperStatus();
    } catch (const std::exception& e) {
      // Without an answer the sheet shows the helper as missing; choosing tunnel asks again.
      qDebug().noquote() << "[KelvraVPN] helper status unavailable:" << e.what();
    }
  }
  if (!self) co_return;
  _modeSheetPending = false;
  emit changed();
  VpnService* vpn = _env.find<VpnService>();
  // Any state other than disconnected, such as connecting or connected, sets appliesNextTime.
  const bool appliesNext = vpn && vpn->state() != VpnConnectionState::disconnected;
  // The status is sent as a map, the form ModeSheetModel::setHelperStatusMap accepts.
  emit modeSheetReady(status.toMap(), appliesNext);
}
