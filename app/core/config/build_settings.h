#pragma once

#include <QString>
#include <QStringList>

// Build settings: the outside addresses the client talks to. Defaults are compiled in; each
// can be overridden from the environment so that tests and demos point them at loopback.
//
//   KELVRA_API_ORIGIN        apiOrigin
//   KELVRA_WEB_ORIGIN        webOrigin
//   KELVRA_RULESET_BASE      ruleSetBase
//   KELVRA_TRACE_URL         traceUrl
//   KELVRA_CONNECTIVITY_URL  connectivityUrl
//   KELVRA_PROBE_DOMESTIC    probeDomestic   (comma-separated)
//   KELVRA_PROBE_FOREIGN     probeForeign    (comma-separated)
//   KELVRA_PROBE_BLOCKED     probeBlocked    (comma-separated)
struct BuildSettings {
  QString apiOrigin;          // scheme, host and port of the service API, no trailing slash
  QString webOrigin;          // the service's web site (privacy, terms, plan pages)
  QString serviceDomain;      // the domain name the brand lines show
  QString supportBot;         // Telegram user name of the support bot, without "@"
  QString telegramShare;      // Telegram's share page
  QString ruleSetBase;        // raw-file address of the rule-set release folder
  QString ruleSetPublisher;   // who publishes those lists, quoted in the console
  QString traceUrl;           // the CDN trace endpoint (…/cdn-cgi/trace)
  QString connectivityUrl;    // the connectivity endpoint (…/generate_204)
  QStringList probeDomestic;  // reachability targets: large domestic sites
  QStringList probeForeign;   // foreign sites; the first is the service's own API
  QStringList probeBlocked;   // a foreign site blocked in Russia

  // The compiled-in defaults, untouched by the environment.
  static BuildSettings defaults();
  // The defaults with the environment's overrides applied; read once per process.
  static const BuildSettings& get();
  // Applies the environment's overrides to a copy of the given settings.
  static BuildSettings fromEnvironment(BuildSettings base);
};
