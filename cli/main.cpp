// kelvractl: the client's logic from the command line, for scripting and for checks.
#include "command.h"

#include "core/config/version.h"
#include "core/storage/app_prefs.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

namespace {
void printHelp() {
  QString text = QStringLiteral(
      "usage: kelvractl [--help] [--version] COMMAND [ARGS...]\n\n"
      "Kelvra VPN from the command line.\n\ncommands:\n");
  for (const auto& [name, cmd] : CliRegistry::all()) {
    text += QStringLiteral("  %1\n      %2\n").arg(cmd.synopsis, cmd.summary);
  }
  if (CliRegistry::all().empty()) text += QStringLiteral("  (none yet)\n");
  std::fputs(text.toUtf8().constData(), stdout);
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QString::fromLatin1(PrefStore::organization));
  QCoreApplication::setApplicationName(QString::fromLatin1(PrefStore::application));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(KelvraVersion::text));
  // Developer debug lines ("[KelvraVPN] …") stay out of a user's terminal and out of the
  // machine-readable output of every command unless asked for.
  if (qEnvironmentVariableIsEmpty("KELVRA_DEBUG"))
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

  QStringList args = app.arguments().mid(1);
  if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
    printHelp();
    return args.isEmpty() ? 2 : 0;
  }
  if (args.first() == QLatin1String("--version")) {
    std::printf("kelvractl %s\n", KelvraVersion::text);
    return 0;
  }
  const QString name = args.takeFirst();
  const auto& commands = CliRegistry::all();
  const auto it = commands.find(name);
  if (it == commands.end()) {
    cliErr(QStringLiteral("kelvractl: unknown command \"%1\" (see kelvractl --help)").arg(name));
    return 2;
  }
  return it->second.run(args);
}
