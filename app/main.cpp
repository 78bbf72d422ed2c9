// kelvra-vpn: start-up sequence only. The order is fixed: each step uses what the ones before
// it made (the language before any text, the session before reminders and catalogue, the
// custom keys before the catalogue refresh).
#include "app/debug_driver.h"
#include "app/dev_hooks.h"
#include "app/vpn_app.h"
#include "core/config/version.h"
#include "core/l10n/l.h"
#include "core/state/nav_state.h"
#include "core/storage/app_prefs.h"
#include "platform/host.h"

#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QLocale>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
  // 1. Platform binding of the toolkit. The texts come from L, never from the platform.
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("KelvraVPN"));
  QGuiApplication::setOrganizationName(QString::fromLatin1(PrefStore::organization));
  QGuiApplication::setApplicationVersion(QString::fromLatin1(KelvraVersion::text));
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(VpnApp::kTitle));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  QCommandLineParser cli;
  cli.setApplicationDescription(QStringLiteral("Kelvra VPN desktop client"));
  cli.addHelpOption();
  cli.addVersionOption();
  QCommandLineOption driverOpt(QStringLiteral("driver"),
                               QStringLiteral("Open the debugging driver's socket at PATH."),
                               QStringLiteral("PATH"));
  QCommandLineOption firstFrameOpt(QStringLiteral("quit-after-first-frame"),
                                   QStringLiteral("Exit as soon as the first frame is shown."));
  cli.addOption(driverOpt);
  cli.addOption(firstFrameOpt);
  cli.process(app);

  // 2. Preferences; without a store the defaults serve for the whole run.
  AppPrefs prefs;
  QCoro::waitFor(prefs.init());

  // 3. Language: from here on every text is in the final language.
  const QString language = prefs.language();
  L::init(language == QLatin1String("system") ? std::nullopt : std::optional<QString>(language));

  // 4.–7. Effects, account session, plan reminders and server catalogue slot in here.

  // The host layer of this platform: the connection service and the connect flow reach the
  // helper, the core and the machine through it.
  const std::unique_ptr<Host> host = createPlatformHost();

  // 8.–9. The interface: the root registers the app-wide objects and shows the window.
  VpnApp root(VpnApp::Objects{&prefs, host.get()});
  if (!root.show()) {
    std::fprintf(stderr, "[KelvraVPN] the interface could not be loaded\n");
    return 1;
  }
  QQuickWindow* window = root.window();

  std::unique_ptr<DebugDriver> driver;
  if (cli.isSet(driverOpt)) {
    driver = std::make_unique<DebugDriver>(window);
    QString error;
    if (!driver->listen(cli.value(driverOpt), &error)) {
      std::fprintf(stderr, "[KelvraVPN] driver socket: %s\n", qPrintable(error));
      return 1;
    }
  }

  if (cli.isSet(firstFrameOpt)) {
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
  }

  const int code = app.exec();
  driver.reset();
  return code;
}
