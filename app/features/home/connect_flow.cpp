/*
 * Decides what pressing connect does on the desktop. start() takes one of four paths: a demo entry
 * goes straight to the service, and a guest chooses between signing in and the demo. A server with
 * its own link, or a signed-in user's server after a link fetch, goes through _prepareDesktop()
 * (network, other VPNs, helper, domain routing) and then _connect(). _connect() restarts once with
 * all traffic through the VPN when an only-blocked start failed on the rule sets. The error text
 * and busy flag reach listeners through notifyListeners(), and each wait is followed by checks
 * that the flow, service and screen still exist.
 */
#include "connect_flow.h"

#include "core/api/api_errors.h"
#include "core/api/humanize_error.h"
#include "core/api/vpn_link_service.h"
#include "core/config/build_settings.h"
#include "core/config/platform_words.h"
#include "core/fx/app_fx.h"
#include "core/l10n/l.h"
#include "core/state/nav_state.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "features/auth/auth_state.h"
#include "features/servers/servers_state.h"
#include "platform/desktop_bridge.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QNetworkAccessManager>

using namespace std::chrono_literals;

namespace {
// The longest wait for the service's traffic check to settle after an only-blocked start before
// the rule-set check goes on regardless.
constexpr auto kRuleSetCheckWait = 12s;
// Pause after an error is seen; the state is read again after it, so a new start in the meantime
// makes the check answer false.
constexpr auto kErrorSettle = 400ms;

// The helper counts as usable only when all three hold; any other status sends ensureHelper() to
// the install or update dialog.
bool healthy(const HelperStatus& s) {
  return s.installed && s.reachable && !s.outdated;
}

// Case-insensitive and accepts both spellings, so "Rule-Set" and "RULE_SET" both match.
bool mentionsRuleSets(const QString& text) {
  const QString lower = text.toLower();
  return lower.contains(QLatin1String("rule-set")) || lower.contains(QLatin1String("rule_set"));
}
}  // namespace

// Any dependency left empty gets a default here; the link fetch reads AuthState from the registry
// at call time, not at construction.
ConnectFlow::ConnectFlow(Registry* registry, DesktopBridge* bridge, Deps deps, QObject* parent)
    : Observable(parent), _registry(registry), _bridge(bridge), _deps(std::move(deps)) {
  if (!_deps.clock) _deps.clock = ServiceClock::system();
  if (!_deps.fetchLink) {
    _deps.fetchLink = [registry](QString serverId) -> QCoro::Task<QString> {
      AuthState* auth = registry->read<AuthState>();
      const VpnLinkService service(auth->api(), auth);
      const VpnLinkResult result = co_await service.fetchLink(serverId);
      co_return result.link;
    };
  }
  if (!_deps.errorSound) {
    _deps.errorSound = [registry] {
      // Without AppFx in the registry the error sound is silently skipped.
      if (registry->has<AppFx>()) registry->read<AppFx>()->error();
    };
  }
  if (!_deps.unreachableRuleSets) {
    _deps.unreachableRuleSets = []() -> QCoro::Task<QList<RuleSet>> {
      co_return co_await RuleSets::unreachable();
    };
  }
  if (!_deps.probeNetwork) {
    _deps.probeNetwork = []() -> QCoro::Task<NetVerdict> {
      // A fresh network manager and a 6 s limit per run; the probe is closed once the verdict is
      // in.
      WhitelistProbe probe(std::make_unique<QNetworkAccessManager>(), 6s);
      const NetVerdict verdict = co_await probe.run();
      probe.close();
      co_return verdict;
    };
  }
}

ConnectFlow::~ConnectFlow() = default;

// Read from the registry each time rather than kept, so every call sees the service currently
// registered.
VpnService* ConnectFlow::_vpn() const {
  return _registry->read<VpnService>();
}

void ConnectFlow::_console(const QString& text, ConsoleTone tone) {
  _registry->read<ConsoleLog>()->add(text, tone);
}

void ConnectFlow::clearError() {
  // Listeners are told only when an error was actually cleared.
  if (!_error) return;
  _error.reset();
  notifyListeners();
}

QString ConnectFlow::humanizeError(const std::exception& failure) {
  return ::humanizeError(failure);
}
QString ConnectFlow::humanizeError(const QString& failureText) {
  return ::humanizeError(failureText);
}

std::optional<VpnServerInfo> ConnectFlow::_firstDemoEntry() const {
  // First non-real entry in ServersState order; with none, the guest dialog gets an empty city and
  // choosing the demo does nothing.
  for (const VpnServerInfo& s : _registry->read<ServersState>()->all())
    if (!s.real) return s;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// start / stop

QCoro::Task<void> ConnectFlow::start(std::shared_ptr<UiContext> context, VpnServerInfo server) {
  QPointer<ConnectFlow> self(this);
  VpnService* vpn = _vpn();
  _error.reset();

  // Demo entries skip all desktop preparation: the service simulates the connection without the
  // host.
  if (!server.real) {
    co_await vpn->connect(server);
    co_return;
  }

  if (server.link) {
    std::optional<ConnectRequest> request = co_await _prepareDesktop(context);
    // A cancelled dialog, a failed check or a closed screen ends the start without any further
    // message.
    if (!self || !request || !context->isShown()) co_return;
    _console(L::t("свой ключ · %1 · %2", "own key · %1 · %2")
                 .arg(server.protocolLabel().toLower(), server.customHost()),
             ConsoleTone::info);
    request->server = server;
    request->link = *server.link;
    co_await _connect(*request);
    co_return;
  }

  // Only a signed-in user can fetch a key; anyone else gets the guest dialog.
  if (_registry->read<AuthState>()->status() == AuthStatus::signedIn) {
    co_await _fetchAndConnect(context, server);
    co_return;
  }
  co_await _asGuest(context, server);
}

QCoro::Task<void> ConnectFlow::_fetchAndConnect(std::shared_ptr<UiContext> context, VpnServerInfo server) {
  QPointer<ConnectFlow> self(this);
  std::optional<ConnectRequest> request = co_await _prepareDesktop(context);
  if (!self || !request || !context->isShown()) co_return;
  // Reset after preparation, so only a stop pressed during the fetch discards the fetched link.
  _cancelled = false;
  _busy = true;
  notifyListeners();

  QString link;
  // The failure is kept and sorted only after the flow is known to still exist.
  std::exception_ptr failure;
  try {
    link = co_await _deps.fetchLink(server.id);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;

  if (!failure) {
    // stop() already cleared the busy flag and told listeners, so nothing is left to do.
    if (_cancelled) co_return;  // stop was pressed meanwhile: the link is not used
    _console(L::t("ключ получен · %1", "key received · %1").arg(server.id), ConsoleTone::ok);
    _busy = false;
    notifyListeners();
    request->server = server;
    request->link = link;
    co_await _connect(*request);
    co_return;
  }

  _busy = false;
  bool authRequired = false, paidPlan = false, network = false;
  // Rethrown to sort by type: expired session goes to the login screen with no error text, a
  // paid-plan refusal offers the plans, any other exception sets the error text, and only a
  // network-looking one triggers the probe.
  try {
    std::rethrow_exception(failure);
  } catch (const AuthRequiredException&) {
    authRequired = true;
  } catch (const PaidPlanRequiredException& e) {
    paidPlan = true;
    _error = humanizeError(e);
  } catch (const std::exception& e) {
    _error = humanizeError(e);
    network = looksLikeNetworkFailure(failureText(e));
  } catch (...) {
    _error = humanizeError(QStringLiteral("unknown failure"));
  }
  notifyListeners();

  if (authRequired) {
    if (!context->isShown()) co_return;
    context->showNotice(L::t("Сессия истекла — войдите снова", "Session expired — sign in again"));
    const QString route = QStringLiteral("/login");
    co_await context->pushRoute(route);
    co_return;
  }
  const QString message = _error.value_or(QString());
  if (paidPlan) {
    _console(L::t("ключ: нужен тариф Plus или Premium", "key: Plus or Premium plan required"),
             ConsoleTone::warn);
    if (context->isShown()) {
      Registry* registry = _registry;
      context->showNotice(
          message, NoticeAction{L::t("Тарифы", "Plans"), [registry] { registry->read<NavState>()->go(2); }});
    }
    co_return;
  }
  _console(L::t("ключ: %1", "key: %1").arg(message), ConsoleTone::err);
  if (_deps.errorSound) _deps.errorSound();
  if (context->isShown()) context->showNotice(message);
  // The probe may replace the error text shown to the user when it finds a carrier whitelist.
  if (network) co_await _diagnoseNetwork();
}

QCoro::Task<void> ConnectFlow::_asGuest(std::shared_ptr<UiContext> context, VpnServerInfo server) {
  const std::optional<VpnServerInfo> demo = _firstDemoEntry();
  const ChoiceDialog dialog = guestDialog(server, demo ? demo->cityName() : QString());
  const std::optional<QString> choice = co_await context->choose(dialog);
  // A dismissed dialog or a closed screen does nothing; "demo" also does nothing when no demo
  // entry exists.
  if (!context->isShown() || !choice) co_return;
  if (*choice == QLatin1String("login")) {
    const QString route = QStringLiteral("/login");
    co_await context->pushRoute(route);
  } else if (*choice == QLatin1String("demo") && demo) {
    _registry->read<ServersState>()->select(*demo);
    co_await _vpn()->connect(*demo);
  }
}

QCoro::Task<void> ConnectFlow::stop(std::shared_ptr<UiContext>) {
  // Set before awaiting the disconnect, so a link fetch still in flight is dropped when it
  // arrives.
  _cancelled = true;
  _busy = false;
  notifyListeners();
  co_await _vpn()->disconnect();
}

// ---------------------------------------------------------------------------------------------
// Connecting, with the rule-set fallback

QCoro::Task<void> ConnectFlow::_connect(ConnectRequest request) {
  QPointer<ConnectFlow> self(this);
  VpnService* vpn = _vpn();
  // Only the only-blocked mode depends on rule sets the core downloads, so every other mode is
  // started once and left alone.
  if (request.domainRule.mode() != DomainRoutingMode::onlyBlocked) {
    co_await vpn->connect(request);
    co_return;
  }
  // The console's lines from here on belong to this start. They are told apart by their
  // count, not their time: the wall clock may be set back meanwhile (time sync after a wake-up),
  // and two lines may share a millisecond.
  const quint64 mark = _registry->read<ConsoleLog>()->added();
  co_await vpn->connect(request);
  if (!self) co_return;
  // E.g. a start that ends in state error with "rule-set" in its message or console lines restarts
  // below with allTraffic; any other outcome ends here.
  const bool ruleSetsFailed = co_await _startFailedOnRuleSets(mark);
  if (!self || !ruleSetsFailed) co_return;
  _console(L::t("ядро не скачало списки заблокированного через узел · в этот раз весь трафик через vpn",
                "the core could not fetch the blocked-site lists through the node · all traffic through vpn "
                "this time"),
           ConsoleTone::warn);
  // Changes only this request; the stored domain routing is not touched.
  request.domainRule = request.domainRule.copyWith(DomainRoutingMode::allTraffic);
  co_await vpn->connect(request);
}

QCoro::Task<bool> ConnectFlow::_startFailedOnRuleSets(quint64 consoleMark) {
  QPointer<ConnectFlow> self(this);
  QPointer<VpnService> service(_vpn());
  // Counts as pending while the service is connected but has no exit info yet.
  auto checkPending = [service] {
    return service && service->state() == VpnConnectionState::connected && !service->exitInfo();
  };

  if (checkPending()) {
    // Wait until the service's traffic check has settled one way or the other, at most 12 s.
    auto waker = std::make_shared<ClockWaker>();
    auto done = std::make_shared<bool>(false);
    // Both the listener and the timer may call finish; the done flag lets only the first one wake
    // the wait.
    auto finish = [waker, done] {
      if (*done) return;
      *done = true;
      emit waker->fired();
    };
    const auto listener = service->addListener([checkPending, finish] {
      if (!checkPending()) finish();
    });
    const auto timer = _deps.clock->after(kRuleSetCheckWait, finish);
    co_await qCoro(waker.get(), &ClockWaker::fired);
    _deps.clock->cancel(timer);
    if (service) service->removeListener(listener);
    if (!self || !service) co_return false;
  }

  // Only state error can mean a rule-set failure; connected or disconnected answers false at once.
  if (service->state() != VpnConnectionState::error) co_return false;
  co_await _deps.clock->sleep(kErrorSettle);
  if (!self || !service || service->state() != VpnConnectionState::error) co_return false;
  if (mentionsRuleSets(service->errorMessage().value_or(QString()))) co_return true;
  // Only lines added after the mark are searched, so older failures in the console are not
  // mistaken for this start.
  for (const ConsoleEntry& e : _registry->read<ConsoleLog>()->since(consoleMark))
    if (mentionsRuleSets(e.text)) co_return true;
  co_return false;
}

// ---------------------------------------------------------------------------------------------
// Desktop preparation

QCoro::Task<std::optional<ConnectRequest>> ConnectFlow::_prepareDesktop(std::shared_ptr<UiContext> context) {
  QPointer<ConnectFlow> self(this);
  QPointer<VpnService> service(_vpn());
  ConnectRequest request;

  std::optional<NetworkCheck> first = co_await _checkNetwork();
  if (!self || !service || !first || !context->isShown()) co_return std::nullopt;
  NetworkCheck net = *first;

  if (net.otherVpn) {
    // The names shown prefer the connected VPNs, then the installed VPN apps, then just the
    // default interface; e.g. no connected ones but apps ["A", "B"] gives "A, B".
    const QStringList listed = !net.connectedVpns.isEmpty() ? net.connectedVpns : net.vpnApps;
    const QString names = listed.isEmpty() ? net.defaultInterface : listed.join(QStringLiteral(", "));
    _console(
        L::t("другой vpn активен: %1 · маршрут через %2", "another vpn is active: %1 · default route via %2")
            .arg(names, net.defaultInterface),
        ConsoleTone::warn);
    const ChoiceDialog dialog = otherVpnDialog(names, net.defaultInterface, net.connectedVpns);
    const std::optional<QString> choice = co_await context->choose(dialog);
    if (!self || !service || !choice || !context->isShown()) co_return std::nullopt;
    if (*choice == QLatin1String("settings")) {
      _openVpnSettings(context);
      co_return std::nullopt;
    }
    // Only "stop" goes on; the cancel button has an empty name and, like a dismissed dialog, ends
    // here.
    if (*choice != QLatin1String("stop")) co_return std::nullopt;
    for (const QString& name : net.connectedVpns) {
      bool stopped = false;
      try {
        // A throwing stop counts as not stopped; it is written only to debug output, and the next
        // VPN is still tried.
        stopped = co_await _bridge->stopVpn(name);
      } catch (const std::exception& e) {
        qDebug().noquote()
            << QStringLiteral("[KelvraVPN] network.stopVpn failed: %1").arg(QString::fromUtf8(e.what()));
      }
      if (!self) co_return std::nullopt;
      if (stopped)
        _console(L::t("%1 отключён", "%1 disconnected").arg(name), ConsoleTone::ok);
      else
        _console(L::t("%1 включается снова сам", "%1 keeps reconnecting by itself").arg(name),
                 ConsoleTone::warn);
    }
    // The network is checked again because a stopped VPN may come back by itself; if one is still
    // active, the start is cancelled.
    const std::optional<NetworkCheck> again = co_await _checkNetwork();
    if (!self || !service || !again || !context->isShown()) co_return std::nullopt;
    net = *again;
    if (net.otherVpn) {
      const QString still =
          net.connectedVpns.isEmpty() ? net.defaultInterface : net.connectedVpns.join(QStringLiteral(", "));
      _console(L::t("%1 всё ещё активен — подключение отменено", "%1 is still active — connection cancelled")
                   .arg(still),
               ConsoleTone::err);
      context->showNotice(PlatformWords::current().otherVpnKeepsReconnecting(still));
      _openVpnSettings(context);
      co_return std::nullopt;
    }
  }

  // An empty physical interface leaves the outbound interface unset rather than binding to an
  // empty name.
  request.outboundInterface =
      net.physicalInterface.isEmpty() ? std::nullopt : std::optional<QString>(net.physicalInterface);
  if (request.outboundInterface)
    _console(L::t("исходящий интерфейс: %1", "outbound interface: %1").arg(net.physicalInterface),
             ConsoleTone::info);

  AppPrefs* prefs = _registry->read<AppPrefs>();
  if (prefs->desktopTunnel()) {
    const std::optional<bool> ready = co_await ensureHelper(context);
    if (!self || !service || !context->isShown() || !ready) co_return std::nullopt;
    // Choosing proxy mode in the dialog turns TUN mode off in the stored preferences, not just for
    // this start.
    if (!*ready) prefs->setDesktopTunnel(false);
  }
  request.tunnel = prefs->desktopTunnel();

  if (!context->isShown()) co_return std::nullopt;
  // The screen is checked before this wait too, since resolving the rule may probe the network for
  // the rule sets.
  const DomainRoutingRule rule = co_await _resolveDomainRule(prefs->domainRouting());
  if (!self || !service || !context->isShown()) co_return std::nullopt;
  request.domainRule = rule;
  co_return request;
}

QCoro::Task<std::optional<NetworkCheck>> ConnectFlow::_checkNetwork() {
  // The host layer failing to look at the network (no host at all, a broken tool) ends the
  // attempt with a line that says so rather than leaving the button without an answer.
  QString failure;
  try {
    co_return co_await _bridge->networkCheck();
  } catch (const HostError& e) {
    // A host error without a message shows its code instead, so the console line is never empty.
    failure = e.message().isEmpty() ? e.code() : e.message();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  _console(L::t("сеть: %1", "network: %1").arg(failure), ConsoleTone::err);
  co_return std::nullopt;
}

QCoro::Task<DomainRoutingRule> ConnectFlow::_resolveDomainRule(DomainRoutingRule rule) {
  if (rule.mode() != DomainRoutingMode::onlyBlocked) co_return rule;
  const QList<RuleSet> unreachable = co_await _deps.unreachableRuleSets();
  // Any unreachable list switches this start to all traffic; the console line names the tags of
  // the failing lists.
  if (!unreachable.isEmpty()) {
    QStringList tags;
    for (const RuleSet& s : unreachable) tags << s.tag();
    _console(L::t("списки заблокированного недоступны (%1) · в этот раз весь трафик через vpn",
                  "blocked-site lists unavailable (%1) · all traffic through vpn this time")
                 .arg(tags.join(QStringLiteral(", "))),
             ConsoleTone::warn);
    co_return rule.copyWith(DomainRoutingMode::allTraffic);
  }
  _console(L::t("маршрут: через vpn только заблокированное · списки %1",
                "route: only blocked sites through vpn · %1 lists")
               .arg(BuildSettings::get().ruleSetPublisher),
           ConsoleTone::info);
  co_return rule;
}

// true means the helper is usable (already or after install), false means the user chose proxy
// mode, and nullopt abandons the start.
QCoro::Task<std::optional<bool>> ConnectFlow::ensureHelper(std::shared_ptr<UiContext> context) {
  QPointer<ConnectFlow> self(this);
  HelperStatus status;
  QString statusFailure;
  try {
    status = co_await _bridge->helperStatus();
  } catch (const HostError& e) {
    // Only a HostError is caught here; other exceptions leave this coroutine.
    statusFailure = e.message().isEmpty() ? e.code() : e.message();
  }
  if (!self) co_return std::nullopt;
  if (!statusFailure.isEmpty()) {
    _console(L::t("помощник: %1", "helper: %1").arg(statusFailure), ConsoleTone::err);
    co_return std::nullopt;
  }
  if (healthy(status)) co_return true;
  if (!self || !context->isShown()) co_return std::nullopt;
  const ChoiceDialog dialog = helperDialog(status);
  const std::optional<QString> choice = co_await context->choose(dialog);
  if (!self || !choice || !context->isShown()) co_return std::nullopt;
  if (*choice == QLatin1String("proxy")) co_return false;
  if (*choice != QLatin1String("install")) co_return std::nullopt;

  std::optional<HelperStatus> installed;
  QString failure;
  try {
    installed = co_await _bridge->installHelper();
  } catch (const HostError& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) co_return std::nullopt;
  if (!installed) {
    // A dismissed password prompt is the user's own decision, not a failure worth a word.
    if (!failure.contains(QLatin1String("cancelled"))) {
      _console(L::t("помощник: %1", "helper: %1").arg(failure), ConsoleTone::err);
      if (context->isShown())
        context->showNotice(
            L::t("Не удалось установить помощник: %1", "Could not install the helper: %1").arg(failure));
    }
    co_return std::nullopt;
  }
  // An install can succeed and still leave the helper unreachable or outdated; that case gets its
  // own message and ends the start.
  if (healthy(*installed)) {
    _console(
        L::t("системный помощник установлен · v%1", "system helper installed · v%1").arg(installed->version),
        ConsoleTone::ok);
    co_return true;
  }
  _console(L::t("помощник установлен, но не отвечает", "helper installed but not responding"),
           ConsoleTone::err);
  if (context->isShown())
    context->showNotice(L::t("Помощник установлен, но не отвечает — попробуйте ещё раз",
                             "Helper installed but not responding — try again"));
  co_return std::nullopt;
}

void ConnectFlow::_openVpnSettings(const std::shared_ptr<UiContext>& context) {
  const PlatformWords& words = PlatformWords::current();
  // On macOS the settings open through a URL; elsewhere the host layer is asked, and a missing
  // host or a false answer leads to a notice.
  if (words.os == PlatformOs::macos) {
    context->openUrl(QString::fromLatin1(kVpnSettingsUrl));
    return;
  }
  // Elsewhere the settings are a program of the desktop's own, which the host layer starts.
  Host* host = _bridge ? _bridge->host() : nullptr;
  if (host && host->openNetworkSettings()) return;
  if (context->isShown()) context->showNotice(words.noNetworkSettings());
}

QCoro::Task<void> ConnectFlow::_diagnoseNetwork() {
  QPointer<ConnectFlow> self(this);
  NetVerdict verdict = NetVerdict::normal;
  // A failing probe adds nothing; the error already shown stays as it is.
  try {
    verdict = co_await _deps.probeNetwork();
  } catch (...) {
    co_return;
  }
  if (!self) co_return;
  switch (verdict) {
    // Only the whitelist verdict changes the error text the user sees; partial reach and no
    // internet only add console lines.
    case NetVerdict::whitelist:
      _error = L::t("У оператора включён белый список: наружу не выпускают. Помогает Wi-Fi.",
                    "Your carrier has a whitelist on: outside traffic is blocked. Wi-Fi helps.");
      _console(L::t("сеть: белый список оператора", "network: carrier whitelist"), ConsoleTone::warn);
      notifyListeners();
      break;
    case NetVerdict::partial:
      _console(L::t("сеть: часть адресов недоступна", "network: some addresses unreachable"),
               ConsoleTone::warn);
      break;
    case NetVerdict::noInternet:
      _console(L::t("сеть: интернета нет", "network: no internet"), ConsoleTone::warn);
      break;
    case NetVerdict::normal:
    case NetVerdict::vpnOrAbroad:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Dialogs

ChoiceDialog ConnectFlow::helperDialog(const HelperStatus& status) {
  // The button names "install" and "proxy" are the values ensureHelper() compares the choice
  // against.
  ChoiceDialog d;
  d.name = QStringLiteral("helper");
  if (status.outdated) {
    d.title = L::t("ОБНОВИТЬ ПОМОЩНИК", "UPDATE THE HELPER");
    d.body = PlatformWords::current().helperUpdateBody(status.version, status.bundledVersion);
  } else {
    d.title = L::t("СИСТЕМНЫЙ ПОМОЩНИК", "SYSTEM HELPER");
    d.body = PlatformWords::current().helperInstallBody();
  }
  d.buttons = {
      {QStringLiteral("install"),
       status.outdated ? L::t("Обновить помощник", "Update the helper")
                       : L::t("Установить помощник", "Install the helper"),
       ChoiceButton::Style::solid, QStringLiteral("lock_open")},
      {QStringLiteral("proxy"), L::t("Без пароля — режим прокси", "No password — proxy mode"),
       ChoiceButton::Style::outline, QString()},
  };
  d.footnote = L::t("РЕЖИМ ПРОКСИ: БЕЗ ПАРОЛЯ, НО ПРОГРАММЫ, ИГНОРИРУЮЩИЕ СИСТЕМНЫЙ ПРОКСИ, ИДУТ НАПРЯМУЮ",
                    "PROXY MODE: NO PASSWORD, BUT APPS THAT IGNORE THE SYSTEM PROXY GO DIRECT");
  return d;
}

ChoiceDialog ConnectFlow::otherVpnDialog(const QString& names, const QString& defaultInterface,
                                         const QStringList& connected) {
  ChoiceDialog d;
  d.name = QStringLiteral("otherVpn");
  d.title = L::t("АКТИВЕН ДРУГОЙ VPN", "ANOTHER VPN IS ACTIVE");
  d.body = PlatformWords::current().otherVpnBody(names, defaultInterface);
  // The stop button appears only when some VPN is connected, because stopping works through those
  // names.
  if (!connected.isEmpty()) {
    d.buttons.push_back({QStringLiteral("stop"),
                         L::t("Отключить %1 и продолжить", "Disconnect %1 and continue")
                             .arg(connected.join(QStringLiteral(", "))),
                         ChoiceButton::Style::solid, QStringLiteral("power")});
  }
  d.buttons.push_back({QStringLiteral("settings"), L::t("Открыть настройки VPN", "Open VPN settings"),
                       ChoiceButton::Style::outline, QStringLiteral("settings")});
  // The empty name makes cancel give a choice that _prepareDesktop() treats as ending the start.
  d.buttons.push_back({QString(), L::t("ОТМЕНА", "CANCEL"), ChoiceButton::Style::text, QString()});
  return d;
}

ChoiceDialog ConnectFlow::guestDialog(const VpnServerInfo& server, const QString& demoCity) {
  ChoiceDialog d;
  d.name = QStringLiteral("guest");
  d.title = L::t("СЕТЬ KELVRA — С АККАУНТОМ", "KELVRA NETWORK — ACCOUNT REQUIRED");
  d.body =
      L::t(
          "%1 — сервер сети Kelvra: ключ выдаётся вашему аккаунту. Без входа можно посмотреть демо: та же "
          "анимация и эффекты, но трафик устройства не меняется.",
          "%1 is a Kelvra network server: the key is issued to your account. Without signing in you can try "
          "the demo: same animation and effects, but the device traffic is not changed.")
          .arg(server.label());
  // "login" and "demo" are the values _asGuest() compares the choice against.
  d.buttons = {
      {QStringLiteral("login"), L::t("Войти или создать аккаунт", "Sign in or create an account"),
       ChoiceButton::Style::solid, QString()},
      {QStringLiteral("demo"), L::t("Попробовать демо · %1", "Try the demo · %1").arg(demoCity),
       ChoiceButton::Style::outline, QString()},
  };
  return d;
}
