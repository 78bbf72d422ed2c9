/*
 * Backs the protection mode sheet. Each pick writes to the registry's AppPrefs and then emits
 * done(). The tunnel choice and the helper removal run as coroutines, and the busy flag blocks
 * every other pick while they run. Tunnel and traffic reads come straight from AppPrefs, whose
 * changed signal is forwarded as this model's changed. Helper health is judged from a status copy
 * that QML sets or that chooseTunnel re-reads from the desktop bridge. Each coroutine holds a
 * QPointer to the model and stops after any await once the model is gone.
 */
#include "mode_sheet_model.h"

#include "core/config/build_settings.h"
#include "core/l10n/l.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "features/home/connect_flow.h"
#include "features/settings/platform_words.h"
#include "features/settings/settings_texts.h"
#include "platform/desktop_bridge.h"

#include <QPointer>

// ScreenEnv is taken by value, so this model keeps a copy of the process-wide environment as it
// stands now and does not see later changes to it.
ModeSheetModel::ModeSheetModel(QObject* parent) : ModeSheetModel(ScreenEnv::current(), parent) {}

ModeSheetModel::ModeSheetModel(ScreenEnv env, QObject* parent) : QObject(parent), _env(std::move(env)) {
  // Without AppPrefs in the registry no connection is made; tunnel() then reads true and
  // onlyBlocked() reads false.
  if (AppPrefs* prefs = _prefs())
    _prefsConnection = connect(prefs, &Observable::changed, this, &ModeSheetModel::changed);
}

ModeSheetModel::~ModeSheetModel() {
  // When AppPrefs was missing the stored connection is invalid, and disconnecting it just returns
  // false.
  disconnect(_prefsConnection);
}

AppPrefs* ModeSheetModel::_prefs() const {
  return _env.find<AppPrefs>();
}

void ModeSheetModel::setHelperStatusMap(const QVariantMap& map) {
  _status = HelperStatus::fromMap(map);
  emit changed();
}

bool ModeSheetModel::healthy() const {
  return SettingsTexts::helperHealthy(_status);
}

QString ModeSheetModel::helperLine() const {
  return SettingsTexts::helperLine(_status);
}

bool ModeSheetModel::tunnel() const {
  const AppPrefs* prefs = _prefs();
  // No prefs counts as tunnel mode, the same rule SettingsModel::tunnel() uses.
  return !prefs || prefs->desktopTunnel();
}

bool ModeSheetModel::onlyBlocked() const {
  const AppPrefs* prefs = _prefs();
  return prefs && prefs->domainRouting().mode() == DomainRoutingMode::onlyBlocked;
}

QString ModeSheetModel::blockedDescription() const {
  return SettingsTexts::blockedOnlyDescription(BuildSettings::get().ruleSetPublisher);
}

QString ModeSheetModel::removeMessage() const {
  return PlatformWords::removeHelperMessage();
}

void ModeSheetModel::_setBusy(bool busy) {
  _busy = busy;
  emit changed();
}

void ModeSheetModel::pickTraffic(bool blockedOnly) {
  // A pick while busy is dropped without done(), so the sheet stays open.
  if (_busy) return;
  if (AppPrefs* prefs = _prefs())
    prefs->setDomainRouting(prefs->domainRouting().copyWith(blockedOnly ? DomainRoutingMode::onlyBlocked
                                                                        : DomainRoutingMode::allTraffic));
  // done() is emitted even without AppPrefs, so the sheet closes with nothing saved.
  emit done();
}

void ModeSheetModel::pickProxy() {
  if (_busy) return;
  if (AppPrefs* prefs = _prefs()) prefs->setDesktopTunnel(false);
  emit done();
}

void ModeSheetModel::pickTunnel() {
  if (_busy) return;
  // The task is started and its result discarded; QML sees its outcome only through changed(),
  // done(), notice() and the properties.
  QCoro::connect(chooseTunnel(), this, [] {});
}

QCoro::Task<void> ModeSheetModel::chooseTunnel() {
  QPointer<ModeSheetModel> self(this);
  _error.clear();
  // A healthy helper skips straight to saving tunnel mode; otherwise ConnectFlow::ensureHelper
  // runs, and tunnel mode is saved only if it reports true.
  if (!healthy()) {
    _setBusy(true);
    std::optional<bool> ready;
    ConnectFlow* flow = _env.find<ConnectFlow>();
    std::shared_ptr<UiContext> context = _env.uiContext ? _env.uiContext() : nullptr;
    // ready stays empty when either the flow or the UI context is missing, and empty later counts
    // as not ready.
    if (flow && context) ready = co_await flow->ensureHelper(context);
    if (!self) co_return;
    if (_env.bridge) {
      try {
        // The status is re-read even when ensureHelper failed; a failed query resets it to a
        // default status, and QML only sees it through the changed() of _setBusy(false).
        _status = co_await _env.bridge->helperStatus();
      } catch (const std::exception&) {
        _status = HelperStatus();
      }
    }
    if (!self) co_return;
    _setBusy(false);
    // Covers both false and an empty optional: busy is already cleared and done() is not emitted,
    // so the sheet stays open.
    if (ready != true) co_return;
  }
  if (AppPrefs* prefs = _prefs()) prefs->setDesktopTunnel(true);
  emit done();
}

void ModeSheetModel::uninstall() {
  if (_busy) return;
  QCoro::connect(removeHelper(), this, [] {});
}

QCoro::Task<void> ModeSheetModel::removeHelper() {
  QPointer<ModeSheetModel> self(this);
  _error.clear();
  _setBusy(true);
  QString failure;
  try {
    // A missing bridge is raised as HostMissing, so it ends in the failure path instead of being
    // skipped silently.
    if (!_env.bridge) throw HostMissing();
    co_await _env.bridge->uninstallHelper();
  } catch (const HostError& e) {
    // The message is preferred and the code is the fallback; for example, an error with an empty
    // message and some code shows that code after the prefix.
    failure = e.message().isEmpty() ? e.code() : e.message();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  if (!failure.isEmpty()) {
    // On failure the sheet stays open: busy clears, error() holds the text and notice() carries
    // the same text.
    _error = L::t("Не удалось удалить: ", "Could not remove: ") + failure;
    _setBusy(false);
    emit notice(_error);
    co_return;
  }
  // A successful removal leaves proxy mode saved.
  if (AppPrefs* prefs = _prefs()) prefs->setDesktopTunnel(false);
  _busy = false;
  emit done();
}
