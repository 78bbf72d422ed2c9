// kelvractl: the client's logic from the command line, for scripting and for checks.
#include "command.h"

#include "core/config/version.h"
#include "core/l10n/l.h"
#include "core/storage/app_prefs.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

namespace {
// The messages' language: --lang, else the application's stored choice, else the system's.
void applyLanguage(const std::optional<QString>& lang) {
  if (lang) {
    L::init(*lang);
    return;
  }
  const auto prefs = PrefStore::open();
  const QString stored =
      prefs ? prefs->value(QLatin1String(PrefKeys::language), QStringLiteral("system")).toString()
            : QStringLiteral("system");
  L::init(stored == QLatin1String("ru") || stored == QLatin1String("en") ? std::optional<QString>(stored)
                                                                         : std::nullopt);
}

int usageError(const QString& text) {
  cliErr(QStringLiteral("kelvractl: %1 (see kelvractl --help)").arg(text));
  return 2;
}

// "kelvractl completion bash": the completion script, made from the command table.
int completionCommand(const QStringList& args) {
  if (args != QStringList{QStringLiteral("bash")})
    return usageError(QStringLiteral("completion takes: bash"));
  std::fputs(cliBashCompletion().toUtf8().constData(), stdout);
  return 0;
}

// "kelvractl man": the manual page, made from the command table like the help and the completion.
int manCommand(const QStringList& args) {
  if (!args.isEmpty()) return usageError(QStringLiteral("man takes no arguments"));
  std::fputs(cliManPage(QString::fromLatin1(KelvraVersion::text)).toUtf8().constData(), stdout);
  return 0;
}

const bool registered =
    CliRegistry::add({QStringLiteral("completion"), QStringLiteral("completion bash"),
                      QStringLiteral("print the bash completion script"), completionCommand}) &&
    CliRegistry::add({QStringLiteral("man"), QStringLiteral("man"),
                      QStringLiteral("print this manual page (roff), as installed in section 1"),
                      manCommand});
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

  const CliLine line = parseCliLine(app.arguments().mid(1));
  if (!line.error.isEmpty()) return usageError(line.error);
  if (line.version && line.command.isEmpty()) {
    std::printf("kelvractl %s\n", KelvraVersion::text);
    return 0;
  }
  if (line.command.isEmpty()) {
    std::fputs(cliHelp().toUtf8().constData(), stdout);
    // Asked for, the help is an answer; with nothing asked, a usage error.
    return line.globals.help ? 0 : 2;
  }
  const auto& commands = CliRegistry::all();
  const auto it = commands.find(line.command);
  if (it == commands.end()) return usageError(QStringLiteral("unknown command \"%1\"").arg(line.command));
  const CliCommand& command = it->second;
  if (line.globals.help) {
    std::fputs(cliCommandHelp(command).toUtf8().constData(), stdout);
    return 0;
  }
  QStringList args = line.args;
  if (line.globals.json) {
    if (command.output == CliOutput::text)
      return usageError(QStringLiteral("%1 has no JSON output").arg(command.name));
    if (command.output == CliOutput::textOrJson) args.prepend(QStringLiteral("--json"));
  }
  applyLanguage(line.globals.lang);
  return command.run(args);
}
