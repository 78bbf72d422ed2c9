#include "command.h"

#include <QRegularExpression>

#include <cstdio>

namespace {
std::map<QString, CliCommand>& table() {
  static std::map<QString, CliCommand> commands;
  return commands;
}

const char* kGlobalOptions =
    "global options (before or after the command):\n"
    "  --lang ru|en   language of the messages (default: the application's language setting)\n"
    "  --json         one JSON document on standard output, for commands with structured output\n"
    "  --help, -h     what a command takes: kelvractl COMMAND --help\n";

const char* kExitCodes =
    "exit status:\n"
    "  0  done\n"
    "  1  failed (the service, the helper or the network said no; the message says why)\n"
    "  2  usage error (unknown command or option, a missing or malformed argument)\n";

// Options a command's synopsis names, in order of appearance, without repeats.
QStringList synopsisOptions(const QString& synopsis) {
  static const QRegularExpression option(QStringLiteral("--[a-z0-9][a-z0-9-]*"));
  QStringList out;
  for (auto it = option.globalMatch(synopsis); it.hasNext();) {
    const QString o = it.next().captured();
    if (!out.contains(o)) out << o;
  }
  return out;
}
}  // namespace

bool CliRegistry::add(CliCommand command) {
  const QString name = command.name;
  table()[name] = std::move(command);
  return true;
}

const std::map<QString, CliCommand>& CliRegistry::all() {
  return table();
}

CliLine parseCliLine(const QStringList& argv) {
  CliLine line;
  bool optionsEnded = false;
  for (int i = 0; i < argv.size(); ++i) {
    const QString& a = argv[i];
    if (optionsEnded) {
      line.args << a;
      continue;
    }
    if (a == QLatin1String("--")) {
      // After the command, what follows is the command's, even when it looks like a global
      // option ("import -- --lang" imports the text "--lang").
      if (!line.command.isEmpty()) optionsEnded = true;
      continue;
    }
    if (a == QLatin1String("--lang") || a.startsWith(QLatin1String("--lang="))) {
      QString value;
      if (a == QLatin1String("--lang")) {
        if (i + 1 >= argv.size()) {
          line.error = QStringLiteral("--lang needs a value (ru or en)");
          return line;
        }
        value = argv[++i];
      } else {
        value = a.mid(7);
      }
      if (value != QLatin1String("ru") && value != QLatin1String("en")) {
        line.error = QStringLiteral("--lang takes ru or en, not \"%1\"").arg(value);
        return line;
      }
      line.globals.lang = value;
      continue;
    }
    if (a == QLatin1String("--json")) {
      line.globals.json = true;
      continue;
    }
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      line.globals.help = true;
      continue;
    }
    if (line.command.isEmpty()) {
      if (a == QLatin1String("--version")) {
        line.version = true;
        continue;
      }
      if (a.startsWith(QLatin1Char('-'))) {
        line.error = QStringLiteral("unknown option \"%1\" before the command").arg(a);
        return line;
      }
      line.command = a;
      continue;
    }
    line.args << a;
  }
  return line;
}

QString cliHelp() {
  QString text = QStringLiteral(
      "usage: kelvractl [--lang ru|en] [--json] COMMAND [ARGS...]\n"
      "       kelvractl COMMAND --help | --help | --version\n\n"
      "Kelvra VPN from the command line.\n\ncommands:\n");
  for (const auto& [name, cmd] : CliRegistry::all())
    text += QStringLiteral("  %1\n      %2\n").arg(cmd.synopsis, cmd.summary);
  if (CliRegistry::all().empty()) text += QStringLiteral("  (none yet)\n");
  text += QLatin1Char('\n') + QString::fromLatin1(kGlobalOptions) + QLatin1Char('\n') +
          QString::fromLatin1(kExitCodes);
  return text;
}

QString cliCommandHelp(const CliCommand& command) {
  QString text = QStringLiteral("usage: kelvractl %1\n\n%2\n").arg(command.synopsis, command.summary);
  switch (command.output) {
    case CliOutput::textOrJson:
      text += QStringLiteral("\n--json prints one JSON document instead of lines.\n");
      break;
    case CliOutput::json:
      text += QStringLiteral("\nThe output is JSON.\n");
      break;
    case CliOutput::text:
      break;
  }
  text += QLatin1Char('\n') + QString::fromLatin1(kGlobalOptions) + QLatin1Char('\n') +
          QString::fromLatin1(kExitCodes);
  return text;
}

QString cliBashCompletion() {
  QStringList names;
  QString cases;
  for (const auto& [name, cmd] : CliRegistry::all()) {
    names << name;
    QStringList options = synopsisOptions(cmd.synopsis);
    options.removeAll(QStringLiteral("--json"));
    if (cmd.output != CliOutput::text) options << QStringLiteral("--json");
    options << QStringLiteral("--lang") << QStringLiteral("--help");
    cases += QStringLiteral("    %1) opts=\"%2\" ;;\n").arg(name, options.join(QLatin1Char(' ')));
  }
  return QStringLiteral(
             "# bash completion for kelvractl; made from its command table by \"kelvractl completion "
             "bash\".\n"
             "_kelvractl() {\n"
             "  local cur prev cmd i opts\n"
             "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
             "  prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
             "  if [ \"$prev\" = \"--lang\" ]; then\n"
             "    COMPREPLY=($(compgen -W \"ru en\" -- \"$cur\"))\n"
             "    return\n"
             "  fi\n"
             "  cmd=\n"
             "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
             "    case \"${COMP_WORDS[i]}\" in\n"
             "      --lang) ((i++)) ;;\n"
             "      -*) ;;\n"
             "      *) cmd=\"${COMP_WORDS[i]}\"; break ;;\n"
             "    esac\n"
             "  done\n"
             "  if [ -z \"$cmd\" ]; then\n"
             "    COMPREPLY=($(compgen -W \"%1 --lang --json --help --version\" -- \"$cur\"))\n"
             "    return\n"
             "  fi\n"
             "  case \"$cmd\" in\n"
             "%2"
             "    *) opts=\"--lang --help\" ;;\n"
             "  esac\n"
             "  if [[ \"$cur\" == -* ]]; then\n"
             "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
             "  else\n"
             "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
             "  fi\n"
             "}\n"
             "complete -F _kelvractl kelvractl\n")
      .arg(names.join(QLatin1Char(' ')), cases);
}

void cliOut(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fputc('\n', stdout);
}

void cliErr(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fputc('\n', stderr);
}
