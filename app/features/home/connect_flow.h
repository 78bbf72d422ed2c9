#pragma once

#include "core/net/console_log.h"
#include "core/state/observable.h"
#include "core/storage/domain_routing_rule.h"
#include "core/vpn/rule_sets.h"
#include "core/vpn/service_clock.h"
#include "core/vpn/vpn_server_info.h"
#include "core/vpn/vpn_service.h"
#include "core/vpn/whitelist_probe.h"
#include "features/home/ui_context.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class DesktopBridge;
struct HelperStatus;
struct NetworkCheck;
class Registry;

// What the connect flow reaches outside the registry. Every member has a working default;
// tests replace them.
struct ConnectFlowDeps {
  // The connection link of a catalogue server for the signed-in account; default:
  // VpnLinkService with the account's API settings.
  std::function<QCoro::Task<QString>(QString serverId)> fetchLink;
  // The rule sets whose download address does not answer; default: RuleSets::unreachable().
  std::function<QCoro::Task<QList<RuleSet>>()> unreachableRuleSets;
  // What kind of network this is; default: a WhitelistProbe with a 6 s time-out.
  std::function<QCoro::Task<NetVerdict>()> probeNetwork;
  // Played when a link fetch fails; default: the error sound of the registry's AppFx.
  std::function<void()> errorSound;
  ServiceClock* clock = nullptr;  // null: the wall clock
};

// Everything between pressing Connect and handing a server and its link to the connection
// service: a demo entry connects at once; a custom key and a catalogue node (whose link is
// fetched from the service for the signed-in account) first go through the desktop
// preparation — another active VPN, the privileged helper in tunnel mode, the physical
// interface, the domain routing mode; a guest is offered sign-in or the demo. Failures of the
// link fetch become `error`, a console line and a notice; a failure that looks like the
// network starts a diagnosis of the network.
class ConnectFlow : public Observable {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool cancelled READ cancelled NOTIFY changed)
  Q_PROPERTY(QString error READ errorText NOTIFY changed)
 public:
  using Deps = ConnectFlowDeps;

  // The network settings pane of macOS; on Linux the host starts the desktop's own settings.
  static constexpr const char* kVpnSettingsUrl =
      "x-apple.systempreferences:com.apple.Network-Settings.extension";

  // `registry` holds VpnService, AuthState, AppPrefs, ServersState, NavState and ConsoleLog;
  // `bridge` is the host layer's bridge. Neither is owned.
  ConnectFlow(Registry* registry, DesktopBridge* bridge, Deps deps = {}, QObject* parent = nullptr);
  ~ConnectFlow() override;

  bool busy() const { return _busy; }
  bool cancelled() const { return _cancelled; }
  const std::optional<QString>& error() const { return _error; }
  QString errorText() const { return _error.value_or(QString()); }

  // The whole flow for `server`, started from the screen behind `context`.
  QCoro::Task<void> start(std::shared_ptr<UiContext> context, VpnServerInfo server);
  // Stop pressed: a pending link fetch is dropped and the service disconnects.
  QCoro::Task<void> stop(std::shared_ptr<UiContext> context = nullptr);
  Q_INVOKABLE void clearError();
  // True: the helper is ready; false: the user chose proxy mode; absent: dismissed, failed or
  // the screen went away.
  QCoro::Task<std::optional<bool>> ensureHelper(std::shared_ptr<UiContext> context);

  // The user's words for a failed link fetch.
  static QString humanizeError(const std::exception& failure);
  static QString humanizeError(const QString& failureText);

  // The dialogs, texts in the current language.
  static ChoiceDialog helperDialog(const HelperStatus& status);
  static ChoiceDialog otherVpnDialog(const QString& names, const QString& defaultInterface,
                                     const QStringList& connected);
  static ChoiceDialog guestDialog(const VpnServerInfo& server, const QString& demoCity);

 private:
  QCoro::Task<void> _connect(ConnectRequest request);
  // Whether the start failed because the core could not fetch its rule sets, judged by the
  // service's error and the console lines added after `consoleMark` (ConsoleLog::added()).
  QCoro::Task<bool> _startFailedOnRuleSets(quint64 consoleMark);
  // The other VPN, the helper, the interface and the domain routing: what the connection is
  // to be made with (server and link still empty), or absent when the attempt ends here.
  QCoro::Task<std::optional<ConnectRequest>> _prepareDesktop(std::shared_ptr<UiContext> context);
  QCoro::Task<DomainRoutingRule> _resolveDomainRule(DomainRoutingRule rule);
  // The host's network check; absent (and a console line) when the host could not say.
  QCoro::Task<std::optional<NetworkCheck>> _checkNetwork();
  QCoro::Task<void> _diagnoseNetwork();
  QCoro::Task<void> _fetchAndConnect(std::shared_ptr<UiContext> context, VpnServerInfo server);
  QCoro::Task<void> _asGuest(std::shared_ptr<UiContext> context, VpnServerInfo server);
  void _openVpnSettings(const std::shared_ptr<UiContext>& context);
  std::optional<VpnServerInfo> _firstDemoEntry() const;
  void _console(const QString& text, ConsoleTone tone);

  VpnService* _vpn() const;

  Registry* _registry;
  DesktopBridge* _bridge;
  Deps _deps;
  bool _busy = false;
  bool _cancelled = false;
  std::optional<QString> _error;
};
