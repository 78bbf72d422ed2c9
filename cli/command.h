#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <string>

// A kelvractl command: `run` gets the arguments after the command name and returns the exit
// status. Commands print machine-readable output on standard output and failures on standard
// error.
struct CliCommand {
  QString name;
  QString synopsis;  // one line for --help, e.g. "parse-link LINK"
  QString summary;   // what it does
  std::function<int(const QStringList& args)> run;
};

// The command table. Each command file registers its commands at static-initialisation time:
//   static const bool registered = CliRegistry::add({...});
class CliRegistry {
 public:
  static bool add(CliCommand command);
  static const std::map<QString, CliCommand>& all();
};

// Small output helpers shared by the commands.
void cliOut(const QString& text);  // standard output, newline appended
void cliErr(const QString& text);  // standard error, newline appended
