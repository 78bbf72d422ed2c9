/*
 * Builds the main shell's models once from the application registry, feeds them from the live
 * services through ShellWiring, and gives them to QML as singletons. The constructor defers the
 * wiring's first-frame work and watches foreground changes to trigger a resume refresh. It also
 * installs the debugging driver's hooks, state provider and commands. A driver snapshot freezes
 * the wiring, so the shell shows a scripted state until a live request.
 */
#include "shell_host.h"

#include "app/dev_hooks.h"
#include "app/vpn_app.h"
#include "app_ui_context.h"
#include "core/api/update_state.h"
#include "core/async/wait_task.h"
#include "core/fx/app_fx.h"
#include "core/net/console_log.h"
#include "core/notifications/plan_reminders.h"
#include "core/state/nav_state.h"
#include "core/storage/app_prefs.h"
#include "core/vpn/vpn_service.h"
#include "features/auth/auth_state.h"
#include "features/home/connect_flow.h"
#include "features/servers/servers_state.h"
#include "frame_stats.h"
#include "qml_check.h"
#include "tray_icon_provider.h"
#include "ui.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QTimer>

#include <memory>

namespace {
// Anything but an object gives no server. Missing members default: the label to the id, the
// protocol to "VLESS", real to true, customKey to false.
std::optional<ServerView> serverFromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  ServerView s;
  s.id = o.value("id").toString();
  s.label = o.value("label").toString(s.id);
  s.cityName = o.value("cityName").toString();
  s.countryCode = o.value("countryCode").toString();
  s.protocolLabel = o.value("protocolLabel").toString(QStringLiteral("VLESS"));
  s.customHost = o.value("customHost").toString();
  s.real = o.value("real").toBool(true);
  s.customKey = o.value("customKey").toBool(false);
  return s;
}

QJsonObject ok() {
  return {{"ok", true}};
}
QJsonObject fail(const QString& e) {
  return {{"ok", false}, {"error", e}};
}
}  // namespace

// Made lazily on first look-up and parented to the application; the destroyed handler clears the
// pointer so a later call builds a new host rather than returning a deleted one.
ShellHost* ShellHost::instance() {
  static ShellHost* host = nullptr;
  if (!host) {
    VpnApp* app = VpnApp::instance();
    host = new ShellHost(app);
    if (app) QObject::connect(app, &QObject::destroyed, [] { host = nullptr; });
  }
  return host;
}

ShellHost::ShellHost(QObject* parent) : QObject(parent) {
  Registry& registry = VpnApp::instance()->registry();
  AppFx* fx = registry.has<AppFx>() ? registry.read<AppFx>() : nullptr;
  _shell = new ShellModel(registry.read<ConsoleLog>(), fx, registry.read<AppPrefs>(), this);
  _home = new HomeModel(_shell, registry.read<AppPrefs>(), this);
  // CppOwnership keeps the QML engine from deleting these when they are returned as singletons;
  // they live as long as this host, their parent.
  QJSEngine::setObjectOwnership(_shell, QJSEngine::CppOwnership);
  QJSEngine::setObjectOwnership(_home, QJSEngine::CppOwnership);

  ShellObjects objects;
  objects.vpn = registry.read<VpnService>();
  objects.flow = registry.read<ConnectFlow>();
  objects.servers = registry.has<ServersState>() ? registry.read<ServersState>() : nullptr;
  objects.auth = registry.has<AuthState>() ? registry.read<AuthState>() : nullptr;
  objects.console = registry.read<ConsoleLog>();
  objects.nav = registry.read<NavState>();
  objects.update = registry.read<UpdateState>();
  // The factory makes a fresh UI context over the window current at each call, not the one at
  // construction.
  _wiring = new ShellWiring(
      _shell, objects, [] { return std::make_shared<AppUiContext>(VpnApp::instance()->window()); }, this);

  // Plan reminders open the plans tab while the shell is there.
  QPointer<NavState> nav = objects.nav;
  // The guarded pointer turns a reminder that fires after the navigation state is gone into a
  // no-op.
  PlanReminders::instance().setOnOpenPlans([nav] {
    if (nav) nav->go(2);
  });

  // Auto-connect and the update check wait for the first frame.
  Ui* ui = Ui::instance();
  // When the frame is already out, the call is posted to the next turn of the event loop.
  if (ui->firstFrameShown()) {
    QTimer::singleShot(0, _wiring, &ShellWiring::afterFirstFrame);
  } else {
    // Holding the connection in a shared pointer lets the slot disconnect itself, so
    // afterFirstFrame runs once even if the signal fires again.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(ui, &Ui::firstFrameShownChanged, _wiring, [this, once] {
      QObject::disconnect(*once);
      _wiring->afterFirstFrame();
    });
  }
  _watchLifecycle();
  _installHooks();
}

void ShellHost::_watchLifecycle() {
  // Coming back to the foreground after having left it refreshes what may have gone stale.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // Resume fires only on a return to active after one of the three non-active states; the first
    // activation does not trigger it, as _wasInactive starts false.
    if (state == Qt::ApplicationActive) {
      if (_wasInactive) _wiring->resumed();
      _wasInactive = false;
    } else if (state == Qt::ApplicationInactive || state == Qt::ApplicationHidden ||
               state == Qt::ApplicationSuspended) {
      _wasInactive = true;
    }
  });
}

void ShellHost::_installHooks() {
  Registry* registry = &VpnApp::instance()->registry();
  DevHooks::goTab = [registry](int i) { registry->read<NavState>()->go(i); };
  DevHooks::open = [registry, this](const QString& word) {
    // "routing" and "keys" go to tabs 4 and 5, "login" and "faq" push "/login" or "/faq", and any
    // other word does nothing.
    if (word == QLatin1String("routing"))
      registry->read<NavState>()->go(4);
    else if (word == QLatin1String("keys"))
      registry->read<NavState>()->go(5);
    else if (word == QLatin1String("helper"))
      _wiring->ensureHelper();
    else if (word == QLatin1String("login") || word == QLatin1String("faq"))
      Ui::instance()->pushRoute(QLatin1Char('/') + word);
    else if (word == QLatin1String("pop"))
      Ui::instance()->popRoute();
  };

  DevHooks::demo = [this](const QString& word) { _wiring->demo(word); };
  DevHooks::importKeys = [this](const QString& text) { return kelvra::waitTask(_wiring->importKeys(text)); };

  DevHooks::stateProviders.push_back([this](QJsonObject& state) {
    // What the connection objects themselves say (the effective values above may be a
    // scripted snapshot's).
    const ConnectionSnapshot live = ShellWiring::snapshotOf(
        VpnApp::instance()->registry().read<VpnService>(), VpnApp::instance()->registry().read<ConnectFlow>(),
        VpnApp::instance()->registry().has<ServersState>()
            ? VpnApp::instance()->registry().read<ServersState>()
            : nullptr,
        nullptr);
    const auto serverJson = [](const std::optional<ServerView>& s) -> QJsonValue {
      if (!s) return QJsonValue::Null;
      return QJsonObject{{"id", s->id}, {"label", s->label}, {"real", s->real}, {"customKey", s->customKey}};
    };
    state.insert(QStringLiteral("service"), QJsonObject{{"state", ShellLogic::stateName(live.state)},
                                                        {"phase", ShellLogic::phaseName(live.phase)},
                                                        {"error", live.serviceError},
                                                        {"current", serverJson(live.current)},
                                                        {"realTunnel", live.realTunnel},
                                                        {"elapsedMs", live.elapsedMs}});
    state.insert(QStringLiteral("flow"), QJsonObject{{"busy", live.flowBusy}, {"error", live.flowError}});
    state.insert(QStringLiteral("selectedServer"), serverJson(live.selected));
    // True while a driver snapshot has frozen the wiring; the effective state and phase below then
    // come from that snapshot.
    state.insert(QStringLiteral("scripted"), _wiring->frozen());
    state.insert(QStringLiteral("connectionState"), _shell->effectiveStateName());
    state.insert(QStringLiteral("phase"), _shell->effectivePhaseName());
    state.insert(QStringLiteral("homeMode"), _home->mode());
    state.insert(QStringLiteral("heroWord"), _home->heroWord());
    // "(open)" while a driver-opened dialog awaits its answer, then the choice, or empty when it
    // closed without one.
    state.insert(QStringLiteral("dialogChoice"), _lastDialogChoice);
    QObject* host = Ui::instance()->host();
    // False with no host or no such property, as an invalid variant converts to false.
    state.insert(QStringLiteral("sheetOpen"), host && host->property("sheetOpen").toBool());
  });

  // The image provider is added only when none is registered under that id yet.
  if (QQmlEngine* engine = VpnApp::instance()->engine()) {
    QmlCheck::install(engine);
    FrameStats::install();
    if (!engine->imageProvider(QStringLiteral("kelvra")))
      engine->addImageProvider(QStringLiteral("kelvra"), new TrayIconProvider);
  }

  // Opens a connect-flow dialog for a look at it; the choice is reported in the state.
  DevHooks::commands[QStringLiteral("dialog")] = [this](const QJsonObject& req) {
    const QString name = req.value("name").toString();
    if (name != QLatin1String("Helper") && name != QLatin1String("OtherVpn") &&
        name != QLatin1String("Guest") && name != QLatin1String("Choice"))
      return fail(QStringLiteral("unknown dialog: ") + name);
    // Set before showing because showDialog calls back at once with no choice when it finds no
    // host, which leaves it empty.
    _lastDialogChoice = QStringLiteral("(open)");
    Ui::instance()->showDialog(
        name, req.value("props").toObject().toVariantMap(),
        [this](std::optional<QString> choice) { _lastDialogChoice = choice.value_or(QString()); });
    return ok();
  };

  DevHooks::commands[QStringLiteral("snapshot")] = [this](const QJsonObject& req) {
    if (req.value("live").toBool()) {
      _wiring->setFrozen(false);
      return ok();
    }
    const QString state = req.value("state").toString(QStringLiteral("disconnected"));
    // Checked here so a bad name fails before anything is frozen; snapshotFromJson alone would
    // fall back to disconnected and none.
    if (!ShellLogic::stateFromName(state)) return fail(QStringLiteral("unknown state: ") + state);
    const QString phase = req.value("phase").toString(QStringLiteral("none"));
    if (!ShellLogic::phaseFromName(phase)) return fail(QStringLiteral("unknown phase: ") + phase);
    _wiring->setFrozen(true);
    _shell->setSnapshot(snapshotFromJson(req));
    return ok();
  };
}

// Missing members give zero, false, empty or null, except state, phase and the kill switch's
// maxAttempts (disconnected, none, 6). For example, {"killSwitch":{}} gives attempt 0 of 6, not
// exhausted.
ConnectionSnapshot ShellHost::snapshotFromJson(const QJsonObject& o) {
  ConnectionSnapshot s;
  s.state =
      ShellLogic::stateFromName(o.value("state").toString()).value_or(ShellLogic::ConnState::disconnected);
  s.phase = ShellLogic::phaseFromName(o.value("phase").toString()).value_or(ShellLogic::Phase::none);
  s.flowBusy = o.value("busy").toBool();
  s.serviceError = o.value("serviceError").toString();
  s.flowError = o.value("flowError").toString();
  s.current = serverFromJson(o.value("current"));
  s.selected = serverFromJson(o.value("selected"));
  if (o.value("killSwitch").isObject()) {
    const QJsonObject k = o.value("killSwitch").toObject();
    s.killSwitch = KillSwitchView{k.value("attempt").toInt(), k.value("maxAttempts").toInt(6),
                                  k.value("exhausted").toBool()};
  }
  s.elapsedMs = o.value("elapsedMs").toInteger();
  s.bytesUp = o.value("bytesUp").toInteger();
  s.bytesDown = o.value("bytesDown").toInteger();
  // Set only when present; a string that does not parse gives an invalid date.
  if (o.contains("connectedAt"))
    s.connectedAt = QDateTime::fromString(o.value("connectedAt").toString(), Qt::ISODate);
  s.exitInfo = o.value("exitInfo").toString();
  s.tunnelActive = o.value("tunnelActive").toBool();
  s.realTunnel = o.value("realTunnel").toBool();
  s.signedIn = o.value("signedIn").toBool();
  s.email = o.value("email").toString();
  s.plan = o.value("plan").toString();
  if (o.value("latencyMs").isDouble()) s.latencyMs = o.value("latencyMs").toInt();
  return s;
}

// Both singletons hand QML the host's objects, creating the host on first use.
ShellModel* ShellForeign::create(QQmlEngine*, QJSEngine*) {
  return ShellHost::instance()->shell();
}
HomeModel* HomeForeign::create(QQmlEngine*, QJSEngine*) {
  return ShellHost::instance()->home();
}
