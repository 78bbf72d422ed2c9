/*
 * Backs the routing screen with two separate parts. Domain routing, meaning the mode and the
 * domain list, is read from and written to AppPrefs on every access, and the prefs' changed signal
 * is forwarded as the model's own. The app list and the bypass set are loaded once by load(),
 * which the constructor starts. After that, _bypass is edited first and then persisted through
 * _write, whose calls wait in turn on a shared queue lock. Rows for the view are built as
 * QVariantMaps on every read, from _entries, _bypass and _search.
 */
#include "app_routing_model.h"

#include "core/l10n/l.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "core/storage/app_routing_store.h"
#include "core/storage/secure_store.h"
#include "features/routing/domain_input.h"
#include "platform/desktop_bridge.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace {
// An entry's position in this array is the index the screen uses. modeIndex, modeNote and setMode
// all translate through it, so reordering it changes what each segment means.
constexpr DomainRoutingMode kModes[] = {DomainRoutingMode::allTraffic, DomainRoutingMode::onlySelected,
                                        DomainRoutingMode::excludeSelected, DomainRoutingMode::onlyBlocked};
}

// Passes an empty ListApps, so the bridge-backed lister below is installed.
AppRoutingModel::AppRoutingModel(QObject* parent) : AppRoutingModel(ScreenEnv::current(), {}, parent) {}

AppRoutingModel::AppRoutingModel(ScreenEnv env, ListApps listApps, QObject* parent)
    : QObject(parent),
      _env(std::move(env)),
      _listApps(std::move(listApps)),
      // The application object hands the lock on, so writes still queued when the model goes
      // away finish in order.
      _writes(std::make_shared<AsyncQueueLock>(QCoreApplication::instance())) {
  // Falls back to the shared secure store when the environment gives none.
  if (!_env.secure) _env.secure = &SecureStore::shared();
  if (!_listApps) {
    DesktopBridge* bridge = _env.bridge;
    // The lister captures the bridge pointer at construction. With no bridge, the task throws
    // HostMissing when it runs.
    _listApps = [bridge]() -> QCoro::Task<QList<DesktopApp>> {
      if (!bridge) throw HostMissing();
      co_return co_await bridge->listApps();
    };
  }
  if (AppPrefs* prefs = _prefs())
    _prefsConnection = connect(prefs, &Observable::changed, this, &AppRoutingModel::changed);
  // load runs detached, tied to this model by QCoro::connect; loading stays true until it
  // finishes.
  QCoro::connect(load(), this, [] {});
}

AppRoutingModel::~AppRoutingModel() {
  disconnect(_prefsConnection);
}

AppPrefs* AppRoutingModel::_prefs() const {
  return _env.find<AppPrefs>();
}

// A failure in either read leaves _entries and _bypass as they were and sets _error. The apps
// failure wins, because the store's error is kept only while failure is still empty.
QCoro::Task<void> AppRoutingModel::load() {
  QPointer<AppRoutingModel> self(this);
  QList<AppEntry> entries;
  QStringList bypass;
  QString failure;
  // The two reads run side by side.
  auto appsTask = _listApps();
  auto storedTask = AppRoutingStore(_env.secure).readBlockedPackages();
  try {
    // An entry's id falls back to its path when the bundle id is empty.
    const QList<DesktopApp> apps = co_await std::move(appsTask);
    for (const DesktopApp& a : apps)
      entries.append({a.path, a.name, a.bundleId.isEmpty() ? a.path : a.bundleId});
  } catch (const HostError& e) {
    // Host errors use their message and fall back to their code when the message is empty.
    failure = e.message().isEmpty() ? e.code() : e.message();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  try {
    // The stored read is awaited even after an apps failure.
    bypass = co_await std::move(storedTask);
  } catch (const std::exception& e) {
    if (failure.isEmpty()) failure = QString::fromUtf8(e.what());
  }
  // A model destroyed during the reads is not touched.
  if (!self) co_return;
  _loading = false;
  if (!failure.isEmpty()) {
    _error = L::t("Не удалось получить список приложений: ", "Could not get the app list: ") + failure;
  } else {
    // stable_sort keeps the host's order among names that differ only by case, such as "Mail" and
    // "mail".
    std::stable_sort(entries.begin(), entries.end(), [](const AppEntry& a, const AppEntry& b) {
      return a.name.toLower() < b.name.toLower();
    });
    _entries = entries;
    _bypass = bypass;
  }
  emit changed();
}

QString AppRoutingModel::subtitle() const {
  if (_bypass.isEmpty()) return L::t("весь трафик через kelvra vpn", "all traffic through kelvra vpn");
  return L::t("в обход: ", "bypassing: ") + QString::number(_bypass.size());
}

bool AppRoutingModel::tunnel() const {
  const AppPrefs* prefs = _prefs();
  // Without prefs, the tunnel reads as on.
  return !prefs || prefs->desktopTunnel();
}

void AppRoutingModel::setSearch(const QString& text) {
  if (text == _search) return;
  _search = text;
  emit changed();
}

QList<AppRoutingModel::AppEntry> AppRoutingModel::matching() const {
  // An empty search returns every entry. Otherwise a substring of the lower-cased name or id must
  // match; for example "not" matches the name "Notes".
  const QString s = _search.toLower();
  QList<AppEntry> out;
  for (const AppEntry& e : _entries)
    if (s.isEmpty() || e.name.toLower().contains(s) || e.id.toLower().contains(s)) out.append(e);
  return out;
}

QVariantMap AppRoutingModel::_row(const AppEntry& e, bool last) const {
  // through is false for paths in the bypass set, and last marks the final row of the list being
  // built.
  return {{QStringLiteral("path"), e.path},
          {QStringLiteral("name"), e.name},
          {QStringLiteral("id"), e.id},
          {QStringLiteral("through"), !_bypass.contains(e.path)},
          {QStringLiteral("last"), last}};
}

QVariantList AppRoutingModel::bypassRows() const {
  // Bypass rows follow the sorted _entries order and ignore the search. Stored paths with no
  // loaded app do not appear.
  QList<AppEntry> listed;
  for (const AppEntry& e : _entries)
    if (_bypass.contains(e.path)) listed.append(e);
  QVariantList out;
  for (int i = 0; i < listed.size(); ++i) out.append(_row(listed[i], i == listed.size() - 1));
  return out;
}

QVariantList AppRoutingModel::appRows() const {
  const QList<AppEntry> shown = matching();
  QVariantList out;
  for (int i = 0; i < shown.size(); ++i) out.append(_row(shown[i], i == shown.size() - 1));
  return out;
}

QString AppRoutingModel::bypassLabel() const {
  // Counts only bypassed paths that match a loaded app, so this can be smaller than the count in
  // subtitle, which uses the whole set.
  int n = 0;
  for (const AppEntry& e : _entries)
    if (_bypass.contains(e.path)) ++n;
  return L::t("Мимо VPN · ", "Bypassing VPN · ") + QString::number(n);
}

QString AppRoutingModel::appsLabel() const {
  return L::t("Приложения · ", "Apps · ") + QString::number(matching().size());
}

void AppRoutingModel::toggle(const QString& path, bool throughVpn) {
  // The local set changes and changed is emitted before the write starts. A failed write is only
  // logged, and the local set is not rolled back.
  if (path.isEmpty()) return;
  if (throughVpn)
    _bypass.removeAll(path);
  else if (!_bypass.contains(path))
    _bypass.append(path);
  emit changed();
  QCoro::connect(_write(path, throughVpn), this, [] {});
}

QCoro::Task<void> AppRoutingModel::_write(QString path, bool throughVpn) {
  // Nothing of the model is touched once the write waits: it may be gone by then.
  std::shared_ptr<AsyncQueueLock> lock = _writes;
  SecureStore* store = _env.secure;
  // Each write waits its turn on the queue lock, so two quick toggles of the same path are stored
  // in the order they were made.
  auto guard = co_await lock->acquire();
  try {
    co_await AppRoutingStore(store).setRouteThroughVpn(path, throughVpn);
  } catch (const std::exception& e) {
    qDebug().noquote() << "[KelvraVPN] app routing not saved:" << e.what();
  }
}

QCoro::Task<void> AppRoutingModel::settle() {
  std::shared_ptr<AsyncQueueLock> lock = _writes;
  // Taking the lock and releasing it at once completes only after the writes queued earlier.
  auto guard = co_await lock->acquire();
}

int AppRoutingModel::modeIndex() const {
  const AppPrefs* prefs = _prefs();
  const DomainRoutingMode mode = prefs ? prefs->domainRouting().mode() : DomainRoutingMode::allTraffic;
  // A mode missing from kModes gives 4, one past the end; modeNote clamps that to 3.
  return static_cast<int>(std::find(std::begin(kModes), std::end(kModes), mode) - std::begin(kModes));
}

QStringList AppRoutingModel::modeLabels() const {
  // Short enough for a quarter of a phone-wide window; the note under them says the rest.
  return {L::t("Всё", "All"), L::t("Список", "Listed"), L::t("Кроме", "Except"),
          L::t("Блок-лист", "Blocked")};
}

QString AppRoutingModel::modeNote() const {
  switch (kModes[std::clamp(modeIndex(), 0, 3)]) {
    case DomainRoutingMode::allTraffic:
      return L::t(
          "Весь трафик через VPN, кроме локальной сети и приложений в обход. Список доменов не используется.",
          "All traffic goes through the VPN except the local network and bypassing apps. The domain list "
          "is not used.");
    case DomainRoutingMode::onlySelected:
      return L::t(
          "Через VPN только домены из списка и их поддомены; остальное напрямую.",
          "Only the listed domains and their subdomains go through the VPN; everything else goes direct.");
    case DomainRoutingMode::excludeSelected:
      return L::t(
          "Всё через VPN, кроме доменов из списка и их поддоменов — они идут напрямую.",
          "Everything goes through the VPN except the listed domains and their subdomains, which go direct.");
    case DomainRoutingMode::onlyBlocked:
      return L::t(
          "Через VPN сайты из списков заблокированного в России и домены из списка; остальное напрямую.",
          "Sites on the lists of what is blocked in Russia and the listed domains go through the VPN; "
          "everything else goes direct.");
  }
  // Reached only for a mode value outside the switch.
  return {};
}

QStringList AppRoutingModel::domains() const {
  const AppPrefs* prefs = _prefs();
  return prefs ? prefs->domainRouting().domains() : QStringList();
}

void AppRoutingModel::setMode(int index) {
  // Indices outside 0..3 are ignored. The write goes to prefs, and the model emits nothing itself.
  if (index < 0 || index > 3) return;
  if (AppPrefs* prefs = _prefs()) prefs->setDomainRouting(prefs->domainRouting().copyWith(kModes[index]));
}

bool AppRoutingModel::addDomain(const QString& text) {
  AppPrefs* prefs = _prefs();
  if (!prefs) return false;
  const DomainRoutingRule rule = prefs->domainRouting();
  // The text is normalized against the current list. On rejection the error is stored and changed
  // is emitted here, since prefs are not written.
  const DomainInput::Result r = DomainInput::normalize(text, rule.domains());
  if (!r.domain) {
    _domainError = r.error;
    emit changed();
    return false;
  }
  _domainError.clear();
  // The domain is appended after the existing ones, and the mode is kept. The error was cleared
  // above without an emit of its own.
  prefs->setDomainRouting(DomainRoutingRule(rule.mode(), rule.domains() + QStringList{*r.domain}));
  return true;
}

void AppRoutingModel::removeDomain(const QString& domain) {
  AppPrefs* prefs = _prefs();
  if (!prefs) return;
  const DomainRoutingRule rule = prefs->domainRouting();
  QStringList list = rule.domains();
  // Nothing is written when the domain is not in the list; otherwise every copy of it is removed.
  if (list.removeAll(domain) == 0) return;
  prefs->setDomainRouting(DomainRoutingRule(rule.mode(), list));
}

void AppRoutingModel::clearDomainError() {
  // Emits only when there was an error to clear.
  if (_domainError.isEmpty()) return;
  _domainError.clear();
  emit changed();
}
