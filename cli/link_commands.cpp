// Share-link commands: parse a link, find links in text, build the core's configuration.
// Output is machine-readable (JSON or one link per line) for scripts and for our own checks.
#include "command.h"

#include "core/storage/domain_routing_rule.h"
#include "core/vpn/key_parser.h"
#include "core/vpn/sing_box_config_builder.h"

#include <QFile>

#include <cstdio>
#include <optional>

namespace {
using json = nlohmann::ordered_json;

// Exactly one link is required. A malformed link (KeyFormatError) counts as a usage error with
// status 2, and other exceptions propagate.
int parseLink(const QStringList& args) {
  if (args.size() != 1) {
    cliErr(QStringLiteral("usage: kelvractl parse-link LINK"));
    return 2;
  }
  try {
    const ParsedKey key = KeyParser::parse(args.first());
    json out = json::object();
    out["protocol"] = key.protocol.toStdString();
    out["name"] = key.name.toStdString();
    out["server"] = key.server.toStdString();
    out["port"] = key.port;
    out["label"] = key.label.toStdString();
    json warnings = json::array();
    for (const QString& w : key.warnings) warnings.push_back(w.toStdString());
    out["warnings"] = std::move(warnings);
    out["outbound"] = key.outbound;
    // The dump is compact (indent -1) and keeps non-ASCII characters as they are. The replace
    // handler substitutes U+FFFD for invalid UTF-8 instead of throwing.
    cliOut(QString::fromStdString(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    return 0;
  } catch (const KeyFormatError& e) {
    cliErr(e.message());
    return 2;
  }
}

// No arguments are allowed. All of standard input is read as UTF-8, and each link found is printed
// on its own line; text without links prints nothing and returns 0.
int extractLinks(const QStringList& args) {
  if (!args.isEmpty()) {
    cliErr(QStringLiteral("usage: kelvractl extract-links < TEXT"));
    return 2;
  }
  QFile in;
  // QFile wraps the already-open stdin stream rather than opening a path.
  if (!in.open(stdin, QIODevice::ReadOnly)) {
    cliErr(QStringLiteral("kelvractl: cannot read standard input"));
    return 1;
  }
  const QString text = QString::fromUtf8(in.readAll());
  for (const QString& link : KeyParser::extractLinks(text)) cliOut(link);
  return 0;
}

// Printed after an unknown option, a valued option with no value, or a missing --link.
const char* kBuildUsage =
    "usage: kelvractl build-config --link LINK [--proxy] "
    "[--mode allTraffic|onlySelected|excludeSelected|onlyBlocked] [--domain D]... [--bypass PATH]... "
    "[--interface NAME] [--clash-secret S]";

// The defaults are tunnel mode, all traffic, no interface and a generated secret. A repeated
// --link, --mode, --interface or --clash-secret keeps its last value, while --domain and --bypass
// accumulate.
int buildConfig(const QStringList& args) {
  std::optional<QString> link;
  bool tunnel = true;
  DomainRoutingMode mode = DomainRoutingMode::allTraffic;
  QStringList domains;
  QStringList bypass;
  std::optional<QString> interface;
  std::optional<QString> secret;

  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QLatin1String("--proxy")) {
      tunnel = false;
      continue;
    }
    static const QStringList kValued = {QStringLiteral("--link"),      QStringLiteral("--mode"),
                                        QStringLiteral("--domain"),    QStringLiteral("--bypass"),
                                        QStringLiteral("--interface"), QStringLiteral("--clash-secret")};
    // This covers both an option outside the list (besides --proxy) and a valued option in last
    // place. For example, with args ["--link"], i + 1 = 1 is not below a size of 1, so the error
    // is "needs a value".
    if (!kValued.contains(arg) || i + 1 >= args.size()) {
      cliErr(kValued.contains(arg) ? QStringLiteral("kelvractl: %1 needs a value").arg(arg)
                                   : QStringLiteral("kelvractl: unknown option \"%1\"").arg(arg));
      cliErr(QString::fromLatin1(kBuildUsage));
      return 2;
    }
    // The pre-increment consumes the value so the loop skips it; any next word is taken, even one
    // starting with "--".
    const QString value = args[++i];
    if (arg == QLatin1String("--link")) {
      link = value;
    } else if (arg == QLatin1String("--mode")) {
      const auto parsed = domainRoutingModeFromName(value);
      if (!parsed) {
        cliErr(QStringLiteral("kelvractl: unknown mode \"%1\"").arg(value));
        return 2;
      }
      mode = *parsed;
    } else if (arg == QLatin1String("--domain")) {
      domains << value;
    } else if (arg == QLatin1String("--bypass")) {
      bypass << value;
    } else if (arg == QLatin1String("--interface")) {
      interface = value;
    } else {
      secret = value;
    }
  }
  // --link is the only required option.
  if (!link) {
    cliErr(QString::fromLatin1(kBuildUsage));
    return 2;
  }
  try {
    cliOut(SingBoxConfigBuilder::build(interface, bypass, DomainRoutingRule(mode, domains), tunnel, *link,
                                       secret.value_or(SingBoxConfigBuilder::newClashSecret())));
    return 0;
  } catch (const KeyFormatError& e) {
    cliErr(e.message());
    return 2;
  }
}

// parse-link and build-config are marked as JSON output; extract-links is not, so main refuses the
// global JSON flag for it.
const bool registered =
    CliRegistry::add({QStringLiteral("parse-link"), QStringLiteral("parse-link LINK"),
                      QStringLiteral("parse a share link; prints its outbound, name and "
                                     "label as one JSON object"),
                      parseLink, CliOutput::json}) &&
    CliRegistry::add({QStringLiteral("extract-links"), QStringLiteral("extract-links < TEXT"),
                      QStringLiteral("print every share link found in standard input, "
                                     "one a line"),
                      extractLinks}) &&
    CliRegistry::add({QStringLiteral("build-config"),
                      QStringLiteral("build-config --link LINK [--proxy] [--mode M] "
                                     "[--domain D]... [--bypass PATH]... [--interface NAME] "
                                     "[--clash-secret S]"),
                      QStringLiteral("print the core's configuration for a link"), buildConfig,
                      CliOutput::json});
}  // namespace
