#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <string>

// What a command prints on standard output; decides what the global --json means for it.
enum class CliOutput {
  text,        // lines for people; --json is a usage error
  textOrJson,  // lines for people, or one JSON document with --json
  json,        // always JSON; --json is accepted and changes nothing
};

// A kelvractl command: `run` gets the arguments after the command name (the global options
// taken out, "--json" passed on to a `textOrJson` command wherever it stood) and returns the
// exit status: 0 done, 1 failed, 2 usage error. Commands print machine-readable output on
// standard output and failures on standard error.
struct CliCommand {
  QString name;
  QString synopsis;  // one line for --help, e.g. "parse-link LINK"
  QString summary;   // what it does
  std::function<int(const QStringList& args)> run;
  CliOutput output = CliOutput::text;
};

// The command table. Each command file registers its commands at static-initialisation time:
//   static const bool registered = CliRegistry::add({...});
class CliRegistry {
 public:
  static bool add(CliCommand command);
  static const std::map<QString, CliCommand>& all();
};

// Options that every command takes, before or after the command's name. main() takes them
// out of the arguments, applies the language and runs the command.
struct CliGlobals {
  std::optional<QString> lang;  // --lang ru|en; else the stored preference, else the system's
  bool json = false;            // --json
  bool help = false;            // --help / -h
};

// Splits the command line (without the program name) into the global options, the command's
// name (empty when none was given) and the command's own arguments. After the command, "--"
// ends the global options: everything after it goes to the command as it stands.
struct CliLine {
  CliGlobals globals;
  QString command;
  QStringList args;
  bool version = false;  // --version before the command
  QString error;         // non-empty: a usage error
};
CliLine parseCliLine(const QStringList& argv);

// The texts of --help: the whole tool's, and one command's.
QString cliHelp();
QString cliCommandHelp(const CliCommand& command);
// A bash completion script for kelvractl made from the command table: command names first,
// then each command's options (read from its synopsis) and the global options.
QString cliBashCompletion();
// The manual page kelvractl(1) in roff, made from the same table: every command, the global
// options, the exit status.
QString cliManPage(const QString& version);

// Small output helpers shared by the commands.
void cliOut(const QString& text);  // standard output, newline appended
void cliErr(const QString& text);  // standard error, newline appended
