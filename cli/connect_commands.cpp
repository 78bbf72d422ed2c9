// kelvractl connect / status: a headless connection through the same connect flow and
// connection service as the application, printing the event console as it grows, and the
// helper's own status.
#include "command.h"

#include "core/async/wait_task.h"
#include "core/l10n/l.h"
#include "core/net/console_log.h"
#include "core/state/nav_state.h"
#include "core/state/registry.h"
#include "core/storage/app_prefs.h"
#include "core/storage/app_routing_store.h"
#include "core/storage/kill_switch_store.h"
#include "core/storage/secure_store.h"
#include "features/auth/auth_state.h"
#include "features/client/client_graph.h"
#include "features/connection/desktop_vless_service.h"
#include "features/home/connect_flow.h"
#include "features/servers/custom_key_parse.h"
#include "features/servers/servers_state.h"
#include "features/shell/connection_narration.h"
#include "features/shell/shell_wiring.h"
#include "platform/desktop_bridge.h"
#include "platform/host.h"
#include "platform/linux/helper_client.h"
#include "platform/linux/helper_setup.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>
#include <csignal>
#include <cstdio>

namespace {

// The flags of connect as parsed; key, link, server and demo are the mutually exclusive targets,
// the rest answer the flow's dialogs or change this run's settings.
struct ConnectOptions {
  std::optional<QString> key, link, server;
  bool demo = false;
  bool proxy = false;
  bool killSwitch = false;
  bool installHelper = false;
  bool stopOtherVpn = false;
};

// Printed after the parse error, with exit status 2.
const char* kConnectUsage =
    "usage: kelvractl connect [--key ID | --link LINK|- | --server ID | --demo] [--proxy] [--kill-switch]\n"
    "                         [--install-helper] [--stop-other-vpn]";

// Returns nullopt with *error set on an unknown option, a target flag without its value, an empty
// link on standard input, or more than one target. Example: "--key a --demo" counts two targets
// and fails; so does "--key a --key b", since each occurrence counts.
std::optional<ConnectOptions> parseConnect(const QStringList& args, QString* error) {
  ConnectOptions o;
  int targets = 0;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Takes the next argument as the value and counts a target; fails when the flag is the last
    // argument.
    auto value = [&](std::optional<QString>& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      ++targets;
      return true;
    };
    bool ok = true;
    if (a == QLatin1String("--key"))
      ok = value(o.key);
    else if (a == QLatin1String("--link"))
      ok = value(o.link);
    else if (a == QLatin1String("--server"))
      ok = value(o.server);
    else if (a == QLatin1String("--demo")) {
      o.demo = true;
      ++targets;
    } else if (a == QLatin1String("--proxy"))
      o.proxy = true;
    else if (a == QLatin1String("--kill-switch"))
      o.killSwitch = true;
    else if (a == QLatin1String("--install-helper"))
      o.installHelper = true;
    else if (a == QLatin1String("--stop-other-vpn"))
      o.stopOtherVpn = true;
    else {
      *error = QStringLiteral("kelvractl: unknown option \"%1\"").arg(a);
      return std::nullopt;
    }
    if (!ok) {
      *error = QStringLiteral("kelvractl: %1 needs a value").arg(a);
      return std::nullopt;
    }
  }
  // "--link -" reads the link from standard input: a share link is a secret, and the command
  // line of a running process is readable by every local user.
  if (o.link && *o.link == QLatin1String("-")) {
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    // Trimmed, so the newline ending a piped line is not part of the link.
    o.link = QString::fromUtf8(in.readAll()).trimmed();
    if (o.link->isEmpty()) {
      *error = QStringLiteral("kelvractl: --link - found no link on standard input");
      return std::nullopt;
    }
  }
  if (targets > 1) {
    *error = QStringLiteral("kelvractl: give at most one of --key, --link, --server, --demo");
    return std::nullopt;
  }
  return o;
}

// Console tone to a one-character mark in front of each printed line; info, and any other value,
// gets the middle dot.
QString mark(ConsoleTone tone) {
  switch (tone) {
    case ConsoleTone::ok:
      return QStringLiteral("+");
    case ConsoleTone::warn:
      return QStringLiteral("~");
    case ConsoleTone::err:
      return QStringLiteral("!");
    case ConsoleTone::info:
      break;
  }
  return QStringLiteral("·");
}

// The screen stand-in: dialogs are answered by the command-line flags or refused with a hint;
// notices and routes are printed.
class CliUi : public UiContext {
 public:
  // Keeps its own copy of the options to answer dialogs from.
  explicit CliUi(const ConnectOptions& options) : _o(options) {}
  // Set to false once stopping begins, so isShown reports the screen as gone.
  bool shown = true;

  bool isShown() const override { return shown; }

  // Example: with --install-helper the helper question is answered "install", with only --proxy
  // "proxy"; otherVpn is answered "stop" only when --stop-other-vpn is given and the dialog offers
  // a "stop" button; guest and any other dialog are refused. A refusal returns nullopt after
  // printing the dialog's title, body and a hint to standard error.
  QCoro::Task<std::optional<QString>> choose(ChoiceDialog dialog) override {
    auto has = [&](const char* id) {
      for (const auto& b : dialog.buttons)
        if (b.id == QLatin1String(id)) return true;
      return false;
    };
    std::optional<QString> answer;
    QString hint;
    if (dialog.name == QLatin1String("helper")) {
      if (_o.installHelper)
        answer = QStringLiteral("install");
      else if (_o.proxy)
        answer = QStringLiteral("proxy");
      else
        hint = QStringLiteral(
            "tunnel mode needs the system helper: add --install-helper, or --proxy for proxy mode");
    } else if (dialog.name == QLatin1String("otherVpn")) {
      if (_o.stopOtherVpn && has("stop"))
        answer = QStringLiteral("stop");
      else
        hint = _o.stopOtherVpn
                   ? QStringLiteral("the other VPN cannot be disconnected from here; turn it off first")
                   : QStringLiteral("add --stop-other-vpn to disconnect it and go on");
    } else if (dialog.name == QLatin1String("guest")) {
      hint =
          QStringLiteral("this server needs a signed-in account (sign in in the app); --demo runs the demo");
    }
    if (!answer) {
      cliErr(QStringLiteral("%1\n%2").arg(dialog.title, dialog.body));
      cliErr(QStringLiteral("kelvractl: ") + hint);
    }
    co_return answer;
  }

  // Notices, routes and links all go to standard error, which keeps standard output for the
  // console lines.
  void showNotice(const QString& text, std::optional<NoticeAction>) override {
    cliErr(QStringLiteral("notice: ") + text);
  }

  // The route is not followed; the user is told to continue in the app.
  QCoro::Task<void> pushRoute(QString route) override {
    cliErr(QStringLiteral("kelvractl: continue in the app (%1)").arg(route));
    co_return;
  }

  void openUrl(const QString& url) override { cliErr(QStringLiteral("open: ") + url); }

 private:
  ConnectOptions _o;
};

// The shell's console story of the connection, told from the service and the flow; until the
// service has a server the target's id names the node.
class Narrator {
 public:
  // Listens to both the service and the flow; the target's view is fixed at construction.
  Narrator(VpnService* vpn, ConnectFlow* flow, ConsoleLog* console, const VpnServerInfo& target)
      : _vpn(vpn), _flow(flow), _target(ShellWiring::viewOf(target)), _narration(console) {
    _vpn->addListener([this] { onChanged(); });
    _flow->addListener([this] { onChanged(); });
  }

  void onChanged() {
    // No further sources are passed to snapshotOf; selected is then overwritten with the target so
    // the narration names it even before the service has a server.
    ConnectionSnapshot s = ShellWiring::snapshotOf(_vpn, _flow, nullptr, nullptr);
    s.selected = _target;
    _narration.update(s);
  }

 private:
  VpnService* _vpn;
  ConnectFlow* _flow;
  ServerView _target;
  ConnectionNarration _narration;
};

// SIGINT and SIGTERM reach the event loop through a pipe: the handler only writes a byte.
int gSignalPipe[2] = {-1, -1};
// Only write() is called, which is allowed in a signal handler; its result is ignored since
// nothing can be done about a failure there.
void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &byte, 1);
}

// A private copy of the user's preferences: flags such as --proxy change this run only, and a
// "proxy mode" answer of the helper question is not written back to the app's settings.
std::unique_ptr<AppPrefs> prefsForThisRun(const QString& path) {
  {
    // The inner block syncs and closes the copy before AppPrefs opens the same file. When the
    // user's store cannot be opened the copy starts empty.
    const auto user = PrefStore::open();
    QSettings copy(path, QSettings::IniFormat);
    if (user)
      for (const QString& key : user->allKeys()) copy.setValue(key, user->value(key));
    copy.sync();
  }
  auto prefs =
      std::make_unique<AppPrefs>([path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
  kelvra::waitTask(prefs->init());
  return prefs;
}

int connectCommand(const QStringList& args) {
  QString error;
  const auto parsed = parseConnect(args, &error);
  if (!parsed) {
    cliErr(error);
    cliErr(QString::fromLatin1(kConnectUsage));
    return 2;
  }
  const ConnectOptions o = *parsed;

  // Declared before prefs, so the directory outlives the preferences that point into it and is
  // removed only when the command returns.
  QTemporaryDir scratch;
  const std::unique_ptr<AppPrefs> prefs = prefsForThisRun(scratch.filePath(QStringLiteral("prefs.ini")));
  const QString language = prefs->language();
  // A preference of "system" passes no language, as in the catalogue commands.
  L::init(language == QLatin1String("system") ? std::nullopt : std::optional<QString>(language));
  // Written to the private copy only.
  if (o.proxy) prefs->setDesktopTunnel(false);

  const std::unique_ptr<Host> host = createPlatformHost();
  ClientGraph::Options graphOptions;
  graphOptions.host = host.get();
  graphOptions.prefs = prefs.get();
  DesktopVlessService::Settings settings = DesktopVlessService::Settings::stored();
  // With --kill-switch the setting is forced on for this run; otherwise the stored value stands.
  if (o.killSwitch) settings.killSwitch = []() -> QCoro::Task<bool> { co_return true; };
  graphOptions.serviceSettings = settings;
  ClientGraph client(std::move(graphOptions));
  AuthState& auth = *client.auth();
  ServersState& servers = *client.servers();
  ConsoleLog& console = *client.console();
  VpnService& service = *client.vpn();
  ConnectFlow& flow = *client.flow();

  // On each console change its newest entry is printed as time, mark and text, and stdout is
  // flushed so a pipe sees lines as they come.
  console.addListener([&console] {
    const auto last = console.tail(1);
    if (last.isEmpty()) return;
    const ConsoleEntry& e = last.first();
    cliOut(QStringLiteral("%1 %2 %3").arg(e.time.toString(QStringLiteral("HH:mm:ss")), mark(e.tone), e.text));
    std::fflush(stdout);
  });

  // What to connect to.
  std::optional<VpnServerInfo> target;
  try {
    if (o.link) {
      // A link target is used without restoring a session or loading the stored keys: a key is
      // built in memory under the fixed id "link".
      const CustomKeyParse parse = CustomKeyParse::of(o.link->trimmed());
      if (!parse.ok) {
        cliErr(QStringLiteral("kelvractl: the link does not parse: ") + parse.error);
        return 1;
      }
      CustomKey key;
      key.id = QStringLiteral("link");
      key.link = o.link->trimmed();
      key.addedAt = QDateTime::currentDateTime();
      target = CustomKeyWork::entryFor(key, parse);
    } else if (o.demo) {
      target = ServersState::demoServers().value(0);
    } else {
      // Only this branch restores the session; the catalogue is fetched only for --server, since
      // its ids come from the service.
      kelvra::waitTask(auth.restoreSession());
      kelvra::waitTask(servers.loadCustom());
      if (o.server) kelvra::waitTask(servers.refresh());
      if (o.key || o.server) {
        target = servers.byId(o.key ? o.key : o.server);
        // A --key id must resolve to an entry with a link, a --server id to one without a link and
        // marked real. Example: passing an imported key's id to --server is rejected.
        if (!target || (o.key && !target->link) || (o.server && (target->link || !target->real))) {
          cliErr(QStringLiteral("kelvractl: no %1 with id \"%2\"")
                     .arg(o.key ? QStringLiteral("imported key") : QStringLiteral("catalogue server"),
                          o.key ? *o.key : *o.server));
          return 1;
        }
      } else {
        // No target flag connects to the current selection.
        target = servers.selected();
      }
    }
  } catch (const std::exception& e) {
    // Exceptions from restoring the session, loading keys or fetching the catalogue end the
    // command with status 1.
    cliErr(QStringLiteral("kelvractl: ") + QString::fromUtf8(e.what()));
    return 1;
  }
  // Built once the target is known and before the flow starts, so the first events are narrated.
  Narrator narrator(&service, &flow, &console, *target);

  auto ui = std::make_shared<CliUi>(o);
  int exitCode = 0;
  bool started = false, stopping = false;
  QEventLoop loop;

  // Ends the run with status 1 when the connection has dropped or failed, but only after
  // flow.start has finished, not while a stop is in progress and not while the flow is still busy,
  // so disconnected states during setup do not end it.
  auto finishIfOver = [&] {
    if (!started || stopping || flow.busy()) return;
    const VpnConnectionState s = service.state();
    if (s == VpnConnectionState::error || s == VpnConnectionState::disconnected) {
      exitCode = 1;
      loop.quit();
    }
  };
  // Deferred to the next loop turn, so the check runs after the service has finished its change.
  service.addListener([&] { QTimer::singleShot(0, &loop, finishIfOver); });

  // The pipe exists before the handlers are installed, so a signal always finds both descriptors
  // set.
  if (::pipe(gSignalPipe) != 0) {
    cliErr(QStringLiteral("kelvractl: no pipe for signals"));
    return 1;
  }
  QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
  // On the first signal the flow is stopped and the loop quits when the stop task finishes; later
  // signals are only drained. finishIfOver then returns early, so a run ended by Ctrl-C exits with
  // status 0.
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, &loop, [&] {
    char byte;
    [[maybe_unused]] const auto n = ::read(gSignalPipe[0], &byte, 1);
    if (stopping) return;
    stopping = true;
    ui->shown = false;  // late dialogs and notices of the flow are dropped
    QCoro::connect(flow.stop(ui), &loop, [&] { loop.quit(); });
  });
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  // When the start task finishes, a connection that already failed ends the run at once; a working
  // one keeps the loop running until a signal or a drop.
  QCoro::connect(flow.start(ui, *target), &loop, [&] {
    started = true;
    finishIfOver();
  });
  loop.exec();

  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  // A run that ended on a drop or failure disconnects here; a stopped run was already taken down
  // by flow.stop.
  if (!stopping) kelvra::waitTask(service.disconnect());  // leave nothing running behind
  ::close(gSignalPipe[0]);
  ::close(gSignalPipe[1]);
  return exitCode;
}

int statusCommand(const QStringList& args) {
  // Only --json is looked at; any other argument is ignored.
  const bool json = args.contains(QLatin1String("--json"));
  const QString path = HelperSetup().socketPath();
  HelperClient client(path);
  try {
    // No helper answering at the socket path gives status 1.
    if (!kelvra::waitTask(client.open(2000))) {
      cliErr(QStringLiteral("kelvractl: no helper answers at %1").arg(path));
      return 1;
    }
    const QJsonObject reply = kelvra::waitTask(
        client.request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("status")}}, 5000));
    if (json) {
      // With --json the helper's reply is printed whole and compact, without the checks below.
      cliOut(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
      return 0;
    }
    auto yesNo = [](bool v) { return v ? QStringLiteral("yes") : QStringLiteral("no"); };
    cliOut(QStringLiteral("helper: %1").arg(path));
    // Fields are read as they come; a missing one prints as empty or "no".
    cliOut(QStringLiteral("version: %1").arg(reply.value(QStringLiteral("version")).toString()));
    cliOut(QStringLiteral("core running: %1").arg(yesNo(reply.value(QStringLiteral("running")).toBool())));
    const bool guardUp = reply.value(QStringLiteral("killSwitch")).toBool();
    cliOut(QStringLiteral("kill switch: %1").arg(yesNo(guardUp)));
    // The firewall's own answer, where the helper can ask it: a guard whose rules were deleted
    // by hand, or rules left standing, must not hide behind the helper's flag.
    const QJsonValue loaded = reply.value(QStringLiteral("killSwitchLoaded"));
    // The firewall line and any mismatch warning appear only when the reply carries
    // killSwitchLoaded as a boolean.
    if (loaded.isBool()) {
      cliOut(QStringLiteral("kill switch rules in the firewall: %1").arg(yesNo(loaded.toBool())));
      // The warning goes to standard output with the status lines and does not change the exit
      // status.
      if (loaded.toBool() != guardUp) {
        cliOut(guardUp
                   ? QStringLiteral("warning: the helper holds the kill switch up, but its rules are not "
                                    "loaded: traffic is not guarded")
                   : QStringLiteral("warning: kill switch rules are loaded although the helper holds none: "
                                    "traffic may be blocked"));
      }
    }
    return 0;
  } catch (const std::exception& e) {
    cliErr(QStringLiteral("kelvractl: ") + QString::fromUtf8(e.what()));
    return 1;
  }
}

// Both commands keep the default text output kind.
const bool registered =
    CliRegistry::add(
        {QStringLiteral("connect"),
         QStringLiteral("connect [--key ID | --link LINK|- | --server ID | --demo] [--proxy] [--kill-switch] "
                        "[--install-helper] [--stop-other-vpn]"),
         QStringLiteral("connect headless (the selected server without a target; --link - reads the link "
                        "from standard input), print the console, disconnect on Ctrl-C"),
         connectCommand}) &&
    CliRegistry::add(
        {QStringLiteral("status"), QStringLiteral("status [--json]"),
         QStringLiteral("the helper's own status: version, core running, kill switch (and whether "
                        "its rules are in the firewall)"),
         statusCommand});
}  // namespace
