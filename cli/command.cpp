#include "command.h"

#include <cstdio>

namespace {
std::map<QString, CliCommand>& table() {
  static std::map<QString, CliCommand> commands;
  return commands;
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
