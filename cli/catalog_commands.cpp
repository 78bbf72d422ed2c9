// kelvractl commands over the server catalogue and the user's own keys, sharing the
// application's preference and credential stores: servers, import, keys, rename, remove,
// select, check.
#include "command.h"

#include "core/async/wait_task.h"
#include "core/l10n/l.h"
#include "core/storage/app_prefs.h"
#include "features/servers/servers_state.h"
#include "platform/desktop_bridge.h"
#include "platform/host.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {
// What every command of this group works with: the preferences (language, selection), the
// catalogue state over the shared credential store, and, for probes, the host layer.
struct Catalog {
  // Initialised first in the constructor, since the language choice below reads it and the
  // catalogue state is built over it.
  AppPrefs prefs;
  // Created only when a command asks for the host layer; otherwise it stays null, and so does
  // bridge.
  std::unique_ptr<Host> host;
  std::unique_ptr<DesktopBridge> bridge;
  std::unique_ptr<ServersState> state;

  // Takes "--lang ru|en" out of args; without it the language preference decides.
  explicit Catalog(QStringList& args, bool withHost = false) {
    kelvra::waitTask(prefs.init());
    std::optional<QString> lang;
    const qsizetype i = args.indexOf(QStringLiteral("--lang"));
    if (i >= 0 && i + 1 < args.size()) {
      lang = args[i + 1];
      // Both the flag and its value go, so the command's own argument count does not see them.
      args.remove(i, 2);
    } else if (prefs.language() != QLatin1String("system")) {
      lang = prefs.language();
    }
    L::init(lang);
    if (withHost) {
      host = createPlatformHost();
      bridge = std::make_unique<DesktopBridge>(host.get());
    }
    // bridge.get() is null for commands constructed without the host layer.
    state = std::make_unique<ServersState>(
        &prefs, ServersStateOptions{ApiConfig::fromBuildSettings(), nullptr, bridge.get()});
  }
  // Reads the stored own keys; each command here that looks at customKeys or customServers calls
  // it first.
  void loadKeys() { kelvra::waitTask(state->loadCustom()); }
};

// Removes every occurrence, so "--json --json" is accepted; true when at least one was present.
bool takeFlag(QStringList& args, const char* flag) {
  return args.removeAll(QLatin1String(flag)) > 0;
}

// Arrays print as arrays; any other value goes through toObject, so a non-object prints as {}.
QString compactJson(const QJsonValue& v) {
  return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// Exit status 2 is the usage error of the exit-status table.
int usage(const char* text) {
  cliErr(QStringLiteral("usage: kelvractl %1").arg(QLatin1String(text)));
  return 2;
}

// Stored keys whose link parses have a matching server entry; a key without one is the unusable
// case that keys reports.
std::optional<VpnServerInfo> customEntry(const ServersState& state, const QString& id) {
  for (const auto& e : state.customServers())
    if (e.id == id) return e;
  return std::nullopt;
}

// Looks at the stored keys themselves, not their parsed entries, so rename and remove also reach a
// key whose link no longer parses.
bool hasKey(const ServersState& state, const QString& id) {
  for (const auto& k : state.customKeys())
    if (k.id == id) return true;
  return false;
}

int serversCommand(QStringList args) {
  Catalog c(args);
  const bool json = takeFlag(args, "--json");
  if (!args.isEmpty()) return usage("servers [--json] [--lang ru|en]");
  // The list is printed even when refresh reports an error; the error is only checked afterwards
  // and turns the exit status into 1.
  kelvra::waitTask(c.state->refresh());
  QJsonArray list;
  for (const auto& s : c.state->servers()) {
    if (json) {
      // audience becomes JSON null when the server has none.
      list.append(QJsonObject{{"id", s.id},
                              {"country", s.country},
                              {"countryCode", s.countryCode},
                              {"city", s.city},
                              {"tier", serverTierName(s.tier)},
                              {"audience", s.audience ? QJsonValue(*s.audience) : QJsonValue()}});
    } else {
      // Tab-separated: id, country code, label, tier, then the audience label only when there is
      // one, so lines have four or five fields.
      QString line =
          QStringLiteral("%1\t%2\t%3\t%4").arg(s.id, s.countryCode, s.label(), serverTierName(s.tier));
      if (!s.audienceLabel().isEmpty()) line += QLatin1Char('\t') + s.audienceLabel();
      cliOut(line);
    }
  }
  if (json) cliOut(compactJson(list));
  if (c.state->error()) {
    cliErr(*c.state->error());
    return 1;
  }
  return 0;
}

// "-" reads all of standard input, "@path" reads a file as UTF-8 and gives nullopt when it cannot
// be opened, anything else is the text itself.
std::optional<QString> readImportText(const QString& arg) {
  if (arg == QLatin1String("-")) {
    QTextStream in(stdin);
    return in.readAll();
  }
  if (arg.startsWith(QLatin1Char('@'))) {
    QFile f(arg.mid(1));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(f.readAll());
  }
  return arg;
}

int importCommand(QStringList args) {
  Catalog c(args, true);
  if (args.size() != 1) return usage("import TEXT|@FILE|- [--lang ru|en]");
  const auto text = readImportText(args.first());
  // Only the @FILE case can fail, so mid(1) drops the '@' and names the file.
  if (!text) {
    cliErr(QStringLiteral("kelvractl: cannot read %1").arg(args.first().mid(1)));
    return 1;
  }
  // The stored keys are loaded first so importKeys starts from the saved list.
  c.loadKeys();
  ImportResult result;
  // A failure to save surfaces as an exception and is reported with exit status 1.
  try {
    result = kelvra::waitTask(c.state->importKeys(text->trimmed()));
  } catch (const std::exception& e) {
    cliErr(QStringLiteral("kelvractl: the keys could not be saved: %1").arg(QString::fromUtf8(e.what())));
    return 1;
  }
  cliOut(L::t("Добавлено ключей: ", "Keys added: ") + QString::number(result.added));
  for (const QString& error : result.errors) cliErr(error);
  // Nothing added and no per-line errors means the text held nothing recognisable; the supported
  // forms are listed as a hint.
  if (result.added == 0 && result.errors.isEmpty()) {
    cliErr(L::t(
        "Ключей в тексте не найдено. Поддерживаются vless://, vmess://, trojan://, ss:// и ссылки-подписки.",
        "No keys found. Supported: vless://, vmess://, trojan://, ss:// and subscription links."));
  }
  // Exit 0 whenever at least one key was added, even if other lines failed; 1 otherwise.
  return result.added > 0 ? 0 : 1;
}

int keysCommand(QStringList args) {
  Catalog c(args);
  const bool json = takeFlag(args, "--json");
  if (!args.isEmpty()) return usage("keys [--json] [--lang ru|en]");
  c.loadKeys();
  // The id of the current selection, used to mark the matching key with "* " or "selected": true.
  const QString selected = c.state->selected().id;
  QJsonArray list;
  for (const CustomKey& key : c.state->customKeys()) {
    const auto entry = customEntry(*c.state, key.id);
    // Keys without warnings get an empty list from value().
    const QStringList warnings = c.state->customWarnings().value(key.id);
    // A stored key whose link no longer parses is kept but cannot be used.
    const QString name = entry ? entry->cityName() : key.name;
    // Without a parsed entry the stored name is shown and host and label stay empty.
    const QString host = entry ? entry->customHost() : QString();
    const QString label = entry ? entry->protocolLabel() : QString();
    if (json) {
      list.append(QJsonObject{{"id", key.id},
                              {"name", name},
                              {"host", host},
                              {"label", label},
                              {"usable", entry.has_value()},
                              {"selected", key.id == selected},
                              {"warnings", QJsonArray::fromStringList(warnings)}});
      // JSON mode collects the object and skips the text line.
      continue;
    }
    // Example: the selected key k1 named Home prints "* k1", "Home", its host and its label
    // separated by tabs; an unusable key shows the localised "unusable" word in the host column
    // and an empty label.
    QString line = QStringLiteral("%1%2\t%3\t%4\t%5")
                       .arg(key.id == selected ? QStringLiteral("* ") : QString(), key.id, name,
                            entry ? host : L::t("не читается", "unusable"), label);
    cliOut(line);
    // Each warning goes on its own indented line marked "!" under its key.
    for (const QString& w : warnings) cliOut(QStringLiteral("    ! ") + w);
  }
  if (json) cliOut(compactJson(list));
  return 0;
}

int renameCommand(QStringList args) {
  Catalog c(args);
  // Needs an id and at least one word of name.
  if (args.size() < 2) return usage("rename ID NAME");
  const QString id = args.takeFirst();
  // The remaining words form the name, joined with single spaces: args ["k1", "My", "home"] give
  // "My home"; a name of only spaces is a usage error.
  const QString name = args.join(QLatin1Char(' ')).trimmed();
  if (name.isEmpty()) return usage("rename ID NAME");
  c.loadKeys();
  if (!hasKey(*c.state, id)) {
    cliErr(QStringLiteral("kelvractl: no key %1").arg(id));
    return 1;
  }
  kelvra::waitTask(c.state->renameCustom(id, name));
  const auto entry = customEntry(*c.state, id);
  // Prints the label of the renamed entry, or just the new name when the key's link does not
  // parse.
  cliOut(entry ? entry->label() : name);
  return 0;
}

int removeCommand(QStringList args) {
  Catalog c(args);
  if (args.size() != 1) return usage("remove ID");
  c.loadKeys();
  if (!hasKey(*c.state, args.first())) {
    cliErr(QStringLiteral("kelvractl: no key %1").arg(args.first()));
    return 1;
  }
  kelvra::waitTask(c.state->removeCustom(args.first()));
  cliOut(QStringLiteral("removed %1").arg(args.first()));
  return 0;
}

int selectCommand(QStringList args) {
  Catalog c(args);
  if (args.size() != 1) return usage("select ID");
  c.loadKeys();
  // byId is tried on what is already loaded; only when it finds nothing is the catalogue fetched
  // and the lookup repeated.
  auto entry = c.state->byId(args.first());
  if (!entry) {
    // A catalogue server: only the service knows its ids.
    kelvra::waitTask(c.state->refresh());
    entry = c.state->byId(args.first());
  }
  if (!entry) {
    cliErr(QStringLiteral("kelvractl: no server or key %1").arg(args.first()));
    return 1;
  }
  c.state->select(*entry);
  cliOut(QStringLiteral("%1\t%2").arg(entry->id, entry->label()));
  return 0;
}

int checkCommand(QStringList args) {
  Catalog c(args, true);
  const bool json = takeFlag(args, "--json");
  if (!args.isEmpty()) return usage("check [--json] [--lang ru|en]");
  c.loadKeys();
  // Waits for probeCustom before reading the results from customProbe.
  kelvra::waitTask(c.state->probeCustom());
  QJsonArray list;
  for (const auto& e : c.state->customServers()) {
    const auto it = c.state->customProbe().find(e.id);
    // An id missing from the probe map and one mapped to an empty value both count as no answer;
    // JSON then gives ms null.
    const bool answered = it != c.state->customProbe().end() && it->second.has_value();
    const int ms = answered ? *it->second : 0;
    if (json) {
      list.append(QJsonObject{{"id", e.id},
                              {"name", e.cityName()},
                              {"host", e.customHost()},
                              {"ms", answered ? QJsonValue(ms) : QJsonValue()}});
    } else {
      cliOut(QStringLiteral("%1\t%2\t%3\t%4")
                 .arg(e.id, e.cityName(), e.customHost(),
                      answered ? QStringLiteral("%1 ms").arg(ms) : L::t("нет ответа", "no answer")));
    }
  }
  if (json) cliOut(compactJson(list));
  // Always 0: servers that did not answer are reported, not treated as a failure.
  return 0;
}

// Every add returns true, so the && chain runs each registration in order; the namespace-scope
// bool makes this happen at static initialisation.
const bool registered =
    CliRegistry::add({QStringLiteral("servers"), QStringLiteral("servers [--json]"),
                      QStringLiteral("the service's server catalogue, freshly fetched"), serversCommand}) &&
    CliRegistry::add({QStringLiteral("import"), QStringLiteral("import TEXT|@FILE|-"),
                      QStringLiteral("import share links and subscription addresses as own keys"),
                      importCommand}) &&
    CliRegistry::add({QStringLiteral("keys"), QStringLiteral("keys [--json]"),
                      QStringLiteral("the imported keys: id, name, host:port, label, warnings"),
                      keysCommand}) &&
    CliRegistry::add({QStringLiteral("rename"), QStringLiteral("rename ID NAME"),
                      QStringLiteral("rename an imported key"), renameCommand}) &&
    CliRegistry::add({QStringLiteral("remove"), QStringLiteral("remove ID"),
                      QStringLiteral("remove an imported key"), removeCommand}) &&
    CliRegistry::add({QStringLiteral("select"), QStringLiteral("select ID"),
                      QStringLiteral("choose the server or key the application connects to"),
                      selectCommand}) &&
    CliRegistry::add({QStringLiteral("check"), QStringLiteral("check [--json]"),
                      QStringLiteral("probe the imported keys' servers (TCP connect time)"), checkCommand});
}  // namespace
