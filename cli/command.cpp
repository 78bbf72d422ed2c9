/*
 * Keeps the table of kelvractl commands, splits the command line into global options, command name
 * and arguments, and turns the same table into the tool's help, one command's help, a bash
 * completion script and a roff manual page. Command files fill the table through CliRegistry::add
 * during static initialisation; everything that reads it (cliHelp, cliCommandHelp's callers,
 * cliBashCompletion, cliManPage) runs later and walks it in name order. The option and exit-status
 * tables feed both the help text and the manual, and cliOut and cliErr write every line as UTF-8.
 */
#include "command.h"

#include <QRegularExpression>

#include <cstdio>

namespace {
// A function-local static is built on first use, so adds from other files' static initialisers
// never reach an unconstructed map; std::map keeps names sorted, so every listing is alphabetical.
std::map<QString, CliCommand>& table() {
  static std::map<QString, CliCommand> commands;
  return commands;
}

// What --help and the manual page say about the options every command takes and the exit
// status; one table for both.
struct CliDoc {
  const char* term;
  const char* text;
};

// Read by both globalOptionsHelp and cliManPage, whose roffSynopsis renders each term in the
// manual's fonts.
const CliDoc kGlobalOptions[] = {
    {"--lang ru|en", "language of the messages (default: the application's language setting)"},
    {"--json", "one JSON document on standard output, for commands with structured output"},
    {"--help, -h", "what a command takes: kelvractl COMMAND --help"},
};

const CliDoc kExitCodes[] = {
    {"0", "done"},
    {"1", "failed (the service, the helper or the network said no; the message says why)"},
    {"2", "usage error (unknown command or option, a missing or malformed argument)"},
};

// A negative field width left-aligns: with width 15, "--json" is padded to 15 columns before its
// text; a longer term is not cut, it just pushes its text right.
QString docList(const char* title, const CliDoc* rows, size_t count, int width) {
  QString text = QString::fromLatin1(title) + QStringLiteral(":\n");
  for (size_t i = 0; i < count; ++i)
    text += QStringLiteral("  %1%2\n")
                .arg(QString::fromLatin1(rows[i].term), -width)
                .arg(QString::fromLatin1(rows[i].text));
  return text;
}

QString globalOptionsHelp() {
  return docList("global options (before or after the command)", kGlobalOptions, std::size(kGlobalOptions),
                 15);
}

QString exitCodesHelp() {
  return docList("exit status", kExitCodes, std::size(kExitCodes), 3);
}

// Text for roff: backslashes as roff's own escape, the dashes of options ("--json", "-h") as
// minus signs (hyphens inside words stay hyphens), and nothing that roff would take for a
// request at the start of a line.
QString roffText(QString text) {
  // Backslashes are escaped first, so the \- sequences added below are not escaped again.
  text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
  // One or two dashes not preceded by a letter, digit, underscore or dash and followed by a
  // lowercase letter or digit: "--json" and "-h" match, the hyphen in "sign-in" and a lone "-" do
  // not.
  static const QRegularExpression option(QStringLiteral("(?<![\\w-])--?(?=[a-z0-9])"));
  QString out;
  qsizetype at = 0;
  for (auto it = option.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // Each dash of the match becomes \-, so "--json" turns into \-\-json.
    out += text.mid(at, m.capturedStart() - at) + QStringLiteral("\\-").repeated(m.capturedLength());
    at = m.capturedEnd();
  }
  out += text.mid(at);
  // Only the very start of the text is checked; \& is a zero-width escape that keeps a leading '.'
  // or quote from reading as a request.
  if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
    out.prepend(QStringLiteral("\\&"));
  return out;
}

// A synopsis in the manual's fonts: what is typed as it stands (names, options, literal values)
// bold, the values to fill in italic, the punctuation roman.
QString roffSynopsis(const QString& synopsis) {
  // Group 1 is a lowercase word or option (bold), group 2 an uppercase placeholder (italic); the
  // text between matches stays roman. Example: "rename ID NAME" gives \fBrename\fR \fIID\fR
  // \fINAME\fR, and in "TEXT|@FILE|-" the '|', '@' and lone '-' stay roman.
  static const QRegularExpression token(
      QStringLiteral("(--?[a-z0-9][a-z0-9-]*|[a-z][a-z0-9-]*)|([A-Z][A-Z0-9_]*)"));
  QString out;
  qsizetype at = 0;
  for (auto it = token.globalMatch(synopsis); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += roffText(synopsis.mid(at, m.capturedStart() - at));
    // An empty group 2 means group 1 matched, so the token is bold.
    const char* font = m.captured(2).isEmpty() ? "\\fB%1\\fR" : "\\fI%1\\fR";
    // The token itself also goes through roffText, so its dashes become \-.
    out += QString::fromLatin1(font).arg(roffText(m.captured()));
    at = m.capturedEnd();
  }
  return out + roffText(synopsis.mid(at));
}

// Options a command's synopsis names, in order of appearance, without repeats.
QStringList synopsisOptions(const QString& synopsis) {
  // Only double-dash options count, so "-h" or a lone "-" is never listed. Example: "check
  // [--json]" gives ["--json"].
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
  // The name is copied before the move, since command is moved from on the next line; a second add
  // under the same name replaces the first.
  const QString name = command.name;
  table()[name] = std::move(command);
  // Always true, so a registration can initialise a static bool.
  return true;
}

const std::map<QString, CliCommand>& CliRegistry::all() {
  return table();
}

// Example: ["--json", "keys", "--lang", "en", "x"] gives json, lang "en", command "keys" and args
// ["x"]. Global options are recognised on either side of the command name; on a usage error the
// line is returned at once with error set and whatever was parsed so far.
CliLine parseCliLine(const QStringList& argv) {
  CliLine line;
  bool optionsEnded = false;
  for (int i = 0; i < argv.size(); ++i) {
    const QString& a = argv[i];
    if (optionsEnded) {
      line.args << a;
      continue;
    }
    // Before the command name, "--" is dropped and changes nothing.
    if (a == QLatin1String("--")) {
      // After the command, what follows is the command's, even when it looks like a global
      // option ("import -- --lang" imports the text "--lang").
      if (!line.command.isEmpty()) optionsEnded = true;
      continue;
    }
    if (a == QLatin1String("--lang") || a.startsWith(QLatin1String("--lang="))) {
      QString value;
      if (a == QLatin1String("--lang")) {
        // A "--lang" as the last word has no value.
        if (i + 1 >= argv.size()) {
          line.error = QStringLiteral("--lang needs a value (ru or en)");
          return line;
        }
        value = argv[++i];
      } else {
        // Skips the seven characters of "--lang=".
        value = a.mid(7);
      }
      // Only ru and en are accepted, in both spellings of the option.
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
    // --version counts only before the command; after it, the word goes to the command's
    // arguments.
    if (line.command.isEmpty()) {
      if (a == QLatin1String("--version")) {
        line.version = true;
        continue;
      }
      // Before the command, any unrecognised dashed word is an error; after it, dashed words pass
      // to the command.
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
  // Each command takes two lines, synopsis then indented summary, in name order.
  for (const auto& [name, cmd] : CliRegistry::all())
    text += QStringLiteral("  %1\n      %2\n").arg(cmd.synopsis, cmd.summary);
  if (CliRegistry::all().empty()) text += QStringLiteral("  (none yet)\n");
  text += QLatin1Char('\n') + globalOptionsHelp() + QLatin1Char('\n') + exitCodesHelp();
  return text;
}

QString cliCommandHelp(const CliCommand& command) {
  QString text = QStringLiteral("usage: kelvractl %1\n\n%2\n").arg(command.synopsis, command.summary);
  // The paragraph about --json depends on the command's output kind; a text command gets none.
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
  text += QLatin1Char('\n') + globalOptionsHelp() + QLatin1Char('\n') + exitCodesHelp();
  return text;
}

QString cliBashCompletion() {
  QStringList names;
  QString cases;
  for (const auto& [name, cmd] : CliRegistry::all()) {
    names << name;
    // Options are read from the synopsis; --json is then removed and re-added only when the output
    // kind allows it, so a text command's completion never offers it even if its synopsis names
    // it.
    QStringList options = synopsisOptions(cmd.synopsis);
    options.removeAll(QStringLiteral("--json"));
    if (cmd.output != CliOutput::text) options << QStringLiteral("--json");
    options << QStringLiteral("--lang") << QStringLiteral("--help");
    cases += QStringLiteral("    %1) opts=\"%2\" ;;\n").arg(name, options.join(QLatin1Char(' ')));
  }
  // In the script, after --lang only ru and en are offered; the command word is the first word
  // that is neither an option nor the value of --lang; before it, command names and global options
  // are offered; after it, words starting with '-' complete from that command's options and
  // anything else completes as a file name. %1 takes the command names and %2 the case arms.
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

QString cliManPage(const QString& version) {
  // Only %1 occurs in the template, and it puts the version into the .TH line.
  QString page =
      QStringLiteral(
          ".\\\" Made from kelvractl's command table by \"kelvractl man\".\n"
          ".TH KELVRACTL 1 \"\" \"kelvractl %1\" \"User Commands\"\n"
          ".nh\n"
          ".SH NAME\n"
          "kelvractl \\- Kelvra VPN from the command line\n"
          ".SH SYNOPSIS\n"
          ".B kelvractl\n"
          "[\\fB\\-\\-lang\\fR \\fIru\\fR|\\fIen\\fR] [\\fB\\-\\-json\\fR] \\fICOMMAND\\fR "
          "[\\fIARGS\\fR...]\n"
          ".br\n"
          ".B kelvractl\n"
          "\\fICOMMAND\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n"
          ".SH DESCRIPTION\n"
          ".B kelvractl\n"
          "runs the client of the Kelvra VPN desktop application from a terminal: the account, the "
          "server catalogue, imported keys, plans and payments, the system helper, and headless "
          "connections. It uses the application's own preferences, credential store and keys, so "
          "what it changes the application sees, and the other way round.\n"
          ".PP\n"
          "Messages for people go to standard output line by line; with \\fB\\-\\-json\\fR, "
          "commands with structured output print one JSON document instead. Failures go to "
          "standard error.\n"
          ".SH COMMANDS\n")
          .arg(version);
  // One .TP entry per command, in name order: the synopsis in the manual's fonts, then the summary
  // as plain roff text.
  for (const auto& [name, cmd] : CliRegistry::all())
    page += QStringLiteral(".TP\n%1\n%2\n").arg(roffSynopsis(cmd.synopsis), roffText(cmd.summary));
  page += QStringLiteral(".SH OPTIONS\nThese options may stand before or after the command.\n");
  // Example: the term "--help, -h" comes out as \fB\-\-help\fR, \fB\-h\fR with the comma roman.
  for (const CliDoc& o : kGlobalOptions)
    page += QStringLiteral(".TP\n%1\n%2\n")
                .arg(roffSynopsis(QString::fromLatin1(o.term)), roffText(QString::fromLatin1(o.text)));
  page += QStringLiteral(".SH \"EXIT STATUS\"\n");
  // The exit code is a bare number, so it goes into .B without roffText.
  for (const CliDoc& e : kExitCodes)
    page += QStringLiteral(".TP\n.B %1\n%2\n")
                .arg(QString::fromLatin1(e.term), roffText(QString::fromLatin1(e.text)));
  page += QStringLiteral(
      ".SH FILES\n"
      ".TP\n"
      ".I $XDG_STATE_HOME/kelvra\\-vpn/core.log\n"
      "The core's log of the latest connections (\\fI~/.local/state/kelvra\\-vpn/core.log\\fR when "
      "\\fBXDG_STATE_HOME\\fR is not set), readable by the user alone, without credentials; the "
      "application and kelvractl both write to it.\n"
      ".SH \"SEE ALSO\"\n"
      ".BR kelvra\\-vpn (1)\n");
  return page;
}

void cliOut(const QString& text) {
  // Writes the UTF-8 bytes through stdio and nothing here flushes; callers that need a line to
  // appear at once flush themselves.
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fputc('\n', stdout);
}

void cliErr(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fputc('\n', stderr);
}
