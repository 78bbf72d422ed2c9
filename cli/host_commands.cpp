// kelvractl commands that talk to the host layer: the helper's installation, the network
// situation, TCP probes and the installed applications.
#include "command.h"

#include "core/async/wait_task.h"
#include "platform/host.h"
#include "platform/linux/helper_setup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Maps a flag to the literal "yes" or "no" used in every human-readable line of these commands.
QString yesNo(bool value) {
  return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// Prints one "label: value" line per field; an empty installed version shows as "-", while the
// bundled version is printed as it is.
void printStatus(const HelperStatus& s) {
  cliOut(QStringLiteral("installed: %1").arg(yesNo(s.installed)));
  cliOut(QStringLiteral("reachable: %1").arg(yesNo(s.reachable)));
  cliOut(QStringLiteral("core running: %1").arg(yesNo(s.running)));
  cliOut(QStringLiteral("version: %1").arg(s.version.isEmpty() ? QStringLiteral("-") : s.version));
  cliOut(QStringLiteral("bundled version: %1").arg(s.bundledVersion));
  cliOut(QStringLiteral("outdated: %1").arg(yesNo(s.outdated)));
}

// Runs one host call and turns a failure into a message and status 1.
template <class Fn>
int guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const HostError& e) {
    // The message comes first and the host's error code follows in parentheses.
    cliErr(QStringLiteral("kelvractl: %1 (%2)").arg(e.message(), e.code()));
    return 1;
  }
}

// Exit status 2 means a usage error (wrong argument count or unknown action), and 1 means a host
// failure or an unhealthy helper. The single host object is shared by reference with whichever
// lambda runs.
int helperCommand(const QStringList& args) {
  if (args.size() != 1) {
    cliErr(QStringLiteral("usage: kelvractl helper status|install|uninstall"));
    return 2;
  }
  const auto host = createPlatformHost();
  const QString& action = args.first();
  if (action == QLatin1String("status")) {
    return guarded([&] {
      const HelperStatus s = kelvra::waitTask(host->helperStatus());
      printStatus(s);
      // Status succeeds only when all three checks hold; for example, an installed and reachable
      // but outdated helper still gives 1.
      return s.installed && s.reachable && !s.outdated ? 0 : 1;
    });
  }
  if (action == QLatin1String("install")) {
    return guarded([&] {
      const HelperStatus s = kelvra::waitTask(host->installHelper());
      printStatus(s);
      // A missing core is only a warning here and does not change the exit status.
      if (!HelperSetup().coreInstalled())
        cliErr(QStringLiteral(
            "kelvractl: no sing-box was found to install beside the helper (set KELVRA_SINGBOX); "
            "tunnel mode needs one"));
      // The status has already been printed, so the user sees the details before this failure
      // line.
      if (!s.reachable) {
        cliErr(QStringLiteral("kelvractl: the helper was installed but does not answer"));
        return 1;
      }
      return 0;
    });
  }
  if (action == QLatin1String("uninstall")) {
    return guarded([&] {
      // The returned value is discarded; "helper removed" is printed only when no HostError was
      // thrown.
      kelvra::waitTask(host->uninstallHelper());
      cliOut(QStringLiteral("helper removed"));
      return 0;
    });
  }
  cliErr(QStringLiteral("kelvractl: unknown helper action \"%1\" (status, install, uninstall)").arg(action));
  return 2;
}

int networkCommand(const QStringList& args) {
  // "--json" is accepted anywhere in the arguments, either typed by the user or prepended by main
  // for the global JSON flag; any other argument is ignored.
  const bool json = args.contains(QLatin1String("--json"));
  const auto host = createPlatformHost();
  return guarded([&] {
    const NetworkCheck n = kelvra::waitTask(host->networkCheck());
    if (json) {
      // Compact output keeps the whole check on a single line.
      cliOut(QString::fromUtf8(
          QJsonDocument(QJsonObject::fromVariantMap(n.toMap())).toJson(QJsonDocument::Compact)));
      return 0;
    }
    // Empty strings and empty lists print as "-" so every line keeps a value.
    const auto orNone = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
    const auto listOrNone = [](const QStringList& l) {
      return l.isEmpty() ? QStringLiteral("-") : l.join(QStringLiteral(", "));
    };
    cliOut(QStringLiteral("default interface: %1").arg(orNone(n.defaultInterface)));
    cliOut(QStringLiteral("physical interface: %1").arg(orNone(n.physicalInterface)));
    cliOut(QStringLiteral("another vpn: %1").arg(yesNo(n.otherVpn)));
    cliOut(QStringLiteral("connected vpns: %1").arg(listOrNone(n.connectedVpns)));
    cliOut(QStringLiteral("vpn apps: %1").arg(listOrNone(n.vpnApps)));
    return 0;
  });
}

int probeCommand(const QStringList& args) {
  bool ok = false;
  // A port is parsed only when exactly HOST and PORT are given; otherwise ok stays false.
  // Non-numbers such as "80a", and values such as 0 or 70000, all end in the usage message.
  const int port = args.size() == 2 ? args[1].toInt(&ok) : 0;
  if (!ok || port <= 0 || port > 65535) {
    cliErr(QStringLiteral("usage: kelvractl probe HOST PORT"));
    return 2;
  }
  const auto host = createPlatformHost();
  return guarded([&] {
    // The 5000 ms limit is the five-second time-out promised in the registered help text; the
    // connect time is printed in milliseconds.
    const int ms = kelvra::waitTask(host->probeTcp(args[0], port, 5000));
    cliOut(QStringLiteral("%1 ms").arg(ms));
    return 0;
  });
}

int appsCommand(const QStringList& args) {
  const bool json = args.contains(QLatin1String("--json"));
  const auto host = createPlatformHost();
  return guarded([&] {
    const QList<DesktopApp> apps = kelvra::waitTask(host->listApps());
    if (json) {
      QJsonArray list;
      for (const DesktopApp& a : apps) list.append(QJsonObject::fromVariantMap(a.toMap()));
      // trimmed() drops the line feed that indented JSON ends with, so cliOut does not print an
      // empty line.
      cliOut(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)).trimmed());
      return 0;
    }
    // One tab-separated line per application; an empty list prints nothing and still returns 0.
    for (const DesktopApp& a : apps)
      cliOut(a.name + QLatin1Char('\t') + a.path + QLatin1Char('\t') + a.bundleId);
    return 0;
  });
}

// Registration runs during static initialisation. Because && short-circuits, a false return from
// one add skips the adds after it. Only network and apps are marked textOrJson, so main prepends
// "--json" for the global flag on those two alone.
const bool registered =
    CliRegistry::add(
        {QStringLiteral("helper"), QStringLiteral("helper status|install|uninstall"),
         QStringLiteral("show (exit status 1 unless installed, answering and current), install (as root "
                        "or through pkexec) or remove the system helper"),
         helperCommand}) &&
    CliRegistry::add({QStringLiteral("network"), QStringLiteral("network [--json]"),
                      QStringLiteral("default route, physical interface, other VPNs"), networkCommand,
                      CliOutput::textOrJson}) &&
    CliRegistry::add({QStringLiteral("probe"), QStringLiteral("probe HOST PORT"),
                      QStringLiteral("TCP connect time in milliseconds (time-out 5 s)"), probeCommand}) &&
    CliRegistry::add({QStringLiteral("apps"), QStringLiteral("apps [--json]"),
                      QStringLiteral("installed applications: name, path, id"), appsCommand,
                      CliOutput::textOrJson});
}  // namespace
