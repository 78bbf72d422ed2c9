// kelvra-vpn: start-up sequence only. The order is fixed: each step uses what the ones before
// it made (the language before any text, the session before reminders and catalogue, the
// custom keys before the catalogue refresh).
#include "app/debug_driver.h"
#include "app/dev_hooks.h"
#include "app/vpn_app.h"
#include "core/async/wait_task.h"
#include "core/config/version.h"
#include "core/fx/app_fx.h"
#include "core/l10n/l.h"
#include "core/notifications/linux_notifications_backend.h"
#include "core/notifications/plan_reminders.h"
#include "core/state/nav_state.h"
#include "core/storage/app_prefs.h"
#include "features/auth/auth_state.h"
#include "features/client/client_graph.h"
#include "features/servers/servers_state.h"
#include "platform/graphics_device.h"
#include "platform/host.h"
#include "ui/first_swap_report.h"
#include "ui/module_sound_backend.h"
#include "ui/ui.h"

#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {
// The command line. Help and the version are answered before the toolkit binds to a display, so
// that they also work where there is none (a console, a package build).
struct CommandLine {
  QCommandLineParser parser;
  QCommandLineOption driver{QStringLiteral("driver"),
                            QStringLiteral("Open the debugging driver's socket at PATH."),
                            QStringLiteral("PATH")};
  QCommandLineOption firstFrame{QStringLiteral("quit-after-first-frame"),
                                QStringLiteral("Exit as soon as the first frame is shown.")};
  QCommandLineOption open{QStringLiteral("open"),
                          QStringLiteral("Open a tab at start (\"plans\": what a plan reminder opens)."),
                          QStringLiteral("WORD")};
  QCommandLineOption help = parser.addHelpOption();
  QCommandLineOption version = parser.addVersionOption();

  CommandLine() {
    parser.setApplicationDescription(QStringLiteral("Kelvra VPN desktop client"));
    parser.addOption(driver);
    parser.addOption(firstFrame);
    parser.addOption(open);
  }
  // True when the arguments ask for nothing but text (help, the version): the caller answers
  // them with a plain core application, which prints and exits. Anything else, mistakes
  // included, is read after the toolkit has taken its own options (-platform, say) out.
  bool answersWithoutWindow(int argc, char* argv[]) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    parser.parse(args);
    return parser.isSet(help) || parser.isSet(version);
  }
};

void nameApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("KelvraVPN"));
  QCoreApplication::setOrganizationName(QString::fromLatin1(PrefStore::organization));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(KelvraVersion::text));
}

// Steps 5 to 7 of the start-up: the session, the reminders that follow it, the user's keys and
// the catalogue after them.
QCoro::Task<void> restoreAccount(ClientGraph* client) {
  // 5. The account session is restored from the credential store, else the user continues as a
  // guest (never signed out).
  AuthState* auth = client->auth();
  co_await auth->restoreSession();
  if (auth->status() == AuthStatus::signedOut) auth->continueAsGuest();

  // 6. Plan reminders follow the account and the preferences; initialisation runs on by itself.
  // Nothing of them shows in the first frame, and their set-up talks to the session bus (which
  // may have to be started first), so it starts once that frame is out.
  QObject::connect(
      Ui::instance(), &Ui::firstFrameShownChanged, auth,
      [client] {
        PlanReminders& reminders = PlanReminders::instance();
        reminders.init();
        client->bindPlanReminders(&reminders);
      },
      Qt::SingleShotConnection);

  // 7. Server catalogue: the user's own keys first, then the catalogue download in the
  // background, from the window's first frame on (the download brings up the TLS stack, which
  // the first frame does not need).
  ServersState* servers = client->servers();
  co_await servers->loadCustom();
  QObject::connect(
      Ui::instance(), &Ui::firstFrameShownChanged, servers, [servers] { servers->refresh(); },
      Qt::SingleShotConnection);
}
}  // namespace

int main(int argc, char* argv[]) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  CommandLine cli;
  if (cli.answersWithoutWindow(argc, argv)) {
    QCoreApplication textOnly(argc, argv);
    nameApplication();
    cli.parser.process(textOnly);  // prints help, the version or the mistake, and exits
    return 0;
  }
  // 1. Platform binding of the toolkit. The texts come from L, never from the platform.
  QGuiApplication app(argc, argv);
  nameApplication();
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(VpnApp::kTitle));
  // The desktop entry (kelvra-vpn.desktop) the window, its notifications and the tray belong to.
  QGuiApplication::setDesktopFileName(QStringLiteral("kelvra-vpn"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // Without a graphics device, OpenGL would rasterise in software anyway, at a higher cost than
  // Qt Quick's own raster renderer drawing the same window.
  if (preferSoftwareRendering(GraphicsEnvironment::system()))
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // On X11 the accessibility bridge connects to the session bus while the window is built,
  // blocking the event loop until it is connected; where no bus address is set, one is first
  // started for the display, which takes tens of milliseconds. The connection is made in the
  // background meanwhile, so that the bridge finds it ready.
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });

  cli.parser.process(app);
  // A click on a plan reminder starts the application this way.
  if (cli.parser.isSet(cli.open)) LinuxNotificationsBackend::setLaunchPayload(cli.parser.value(cli.open));

  // 2. Preferences; without a store the defaults serve for the whole run.
  AppPrefs prefs;
  kelvra::waitTask(prefs.init());

  // 3. Language: from here on every text is in the final language.
  const QString language = prefs.language();
  L::init(language == QLatin1String("system") ? std::nullopt : std::optional<QString>(language));

  // 4. Sounds and haptics, set up in the background (not awaited). Nothing of them shows in the
  // first frame and the audio stack is heavy to load, so the set-up starts once that frame is out
  // (and the audio part a moment later still), however long the frame takes on a busy machine.
  AppFx fx(&prefs, std::make_unique<ModuleSoundBackend>());
  QObject::connect(
      Ui::instance(), &Ui::firstFrameShownChanged, &fx, [&fx] { fx.init(); }, Qt::SingleShotConnection);

  // 5.–7. The client's objects over the host layer, then the account and the user's keys from
  // the credential store. That read runs on in the background (the store answers on a thread of
  // its own, and may first have to load its libraries and reach the session bus) while the
  // window's engine is prepared below; the window itself is made only once it is done.
  std::unique_ptr<Host> host = createPlatformHost();
  ClientGraph::Options clientOptions;
  clientOptions.host = host.get();
  clientOptions.prefs = &prefs;
  clientOptions.fx = &fx;
  ClientGraph client(std::move(clientOptions));
  QCoro::Task<void> account = restoreAccount(&client);

  // 8.–9. The interface: the root registers the app-wide objects, prepares the engine and makes
  // the window object (which sets up the graphics stack) while the account is read; the frame
  // and its screens are made, and the window shown, once the account is known.
  VpnApp root(&client);
  root.prepare();
  const bool made = root.create();
  kelvra::waitTask(std::move(account));
  if (!made || !root.show()) {
    std::fprintf(stderr, "[KelvraVPN] the interface could not be loaded\n");
    return 1;
  }
  QQuickWindow* window = root.window();

  std::unique_ptr<DebugDriver> driver;
  if (cli.parser.isSet(cli.driver)) {
    driver = std::make_unique<DebugDriver>(window);
    QString error;
    if (!driver->listen(cli.parser.value(cli.driver), &error)) {
      std::fprintf(stderr, "[KelvraVPN] driver socket: %s\n", qPrintable(error));
      return 1;
    }
  }

  // The time from the start of main to the render loop's first swap, for the start-up bench.
  if (cli.parser.isSet(cli.firstFrame)) reportFirstSwapAndQuit(window, sinceStart);

  const int code = app.exec();
  driver.reset();
  return code;
}
