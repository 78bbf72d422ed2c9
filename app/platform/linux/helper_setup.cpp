#include "helper_setup.h"

#include "helper_client.h"
#include "platform/tool_runner.h"
#include "user_core.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>

#include <unistd.h>

namespace {
const QString kUnitName = QStringLiteral("vpnkelvra-helper.service");
const QString kDefaultBinary = QStringLiteral("/usr/lib/kelvra-vpn/vpnkelvra-helper");
const QString kDefaultSocket = QStringLiteral("/run/vpnkelvra/helper.sock");

// The first file that exists among the candidates.
QString firstExisting(const QStringList& candidates) {
  for (const QString& c : candidates) {
    // Clean: pkexec matches the program's path as given against the polkit action's.
    if (!c.isEmpty() && QFileInfo(c).isFile()) return QDir::cleanPath(QFileInfo(c).absoluteFilePath());
  }
  return {};
}

QString envOr(const char* name, const QStringList& candidates) {
  if (qEnvironmentVariableIsSet(name)) return firstExisting({qEnvironmentVariable(name)});
  return firstExisting(candidates);
}

// "3" < "10": versions are whole numbers; anything else only compares for equality.
bool older(const QString& installed, const QString& bundled) {
  bool a = false, b = false;
  const int x = installed.toInt(&a), y = bundled.toInt(&b);
  return a && b ? x < y : installed != bundled;
}
}  // namespace

HelperSetup::HelperSetup() : _root(qEnvironmentVariable("KELVRA_HELPER_ROOT")) {}

QString HelperSetup::unitPath() const {
  // As systemd looks: the administrator's folder (where an installation from the application
  // puts it) before the packages' (where the helper package puts it).
  for (const char* dir : {"/etc/systemd/system/", "/lib/systemd/system/", "/usr/lib/systemd/system/"}) {
    const QString path = _root + QLatin1String(dir) + kUnitName;
    if (QFileInfo::exists(path)) return path;
  }
  return _root + QStringLiteral("/etc/systemd/system/") + kUnitName;
}

QStringList HelperSetup::_execStart() const {
  QFile unit(unitPath());
  if (!unit.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  while (!unit.atEnd()) {
    const QString line = QString::fromUtf8(unit.readLine()).trimmed();
    if (!line.startsWith(QLatin1String("ExecStart="))) continue;
    QString command = line.mid(10).trimmed();
    // Prefixes such as "-" or "@" change how systemd runs it, not what.
    while (!command.isEmpty() && QStringLiteral("-@:+!").contains(command.front())) command.remove(0, 1);
    return command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  }
  return {};
}

QString HelperSetup::installedBinary() const {
  const QStringList exec = _execStart();
  return _root + (exec.isEmpty() ? kDefaultBinary : exec.first());
}

bool HelperSetup::coreInstalled() const {
  return QFileInfo(QFileInfo(installedBinary()).absolutePath() + QStringLiteral("/sing-box")).isExecutable();
}

QString HelperSetup::socketPath() const {
  if (qEnvironmentVariableIsSet("KELVRA_HELPER_SOCKET")) return qEnvironmentVariable("KELVRA_HELPER_SOCKET");
  const QStringList exec = _execStart();
  return exec.size() >= 2 ? exec[1] : kDefaultSocket;
}

QString HelperSetup::bundledBinary() const {
  const QString app = QCoreApplication::applicationDirPath();
  return envOr("KELVRA_HELPER_BUNDLE", {app + QStringLiteral("/vpnkelvra-helper"),
                                        app + QStringLiteral("/../helper/vpnkelvra-helper"),
                                        app + QStringLiteral("/../lib/kelvra-vpn/bundle/vpnkelvra-helper")});
}

QString HelperSetup::bundledUnit() const {
  const QString app = QCoreApplication::applicationDirPath();
  return envOr("KELVRA_HELPER_UNIT_FILE",
               {app + QLatin1Char('/') + kUnitName, app + QStringLiteral("/../share/kelvra-vpn/") + kUnitName,
                QStringLiteral(KELVRA_SOURCE_DIR "/helper/packaging/") + kUnitName});
}

QString HelperSetup::setupScript() const {
  const QString app = QCoreApplication::applicationDirPath();
  const QString name = QStringLiteral("vpnkelvra-helper-setup.sh");
  return envOr("KELVRA_HELPER_SETUP",
               {app + QLatin1Char('/') + name, app + QStringLiteral("/../lib/kelvra-vpn/bundle/") + name,
                QStringLiteral(KELVRA_SOURCE_DIR "/app/platform/linux/") + name});
}

QCoro::Task<QString> HelperSetup::_bundledVersion() {
  const QString binary = bundledBinary();
  if (!binary.isEmpty()) {
    const QFileInfo file(binary);
    const QDateTime modified = file.lastModified();
    const qint64 size = file.size();
    if (_bundled.path == binary && _bundled.modified == modified && _bundled.size == size) {
      // A copy: QCoro's task moves from any non-const lvalue handed to co_return.
      const QString version = _bundled.version;
      co_return version;
    }
    const QStringList args{QStringLiteral("--version")};
    const ToolResult r = co_await ToolRunner::run(binary, args, 3000);
    if (r.ok() && !r.outText().isEmpty()) {
      _bundled = {binary, modified, size, r.outText()};
      co_return r.outText();
    }
  }
  co_return QString::fromLatin1(kBundledVersion);
}

QCoro::Task<HelperStatus> HelperSetup::status() {
  HelperStatus s;
  s.bundledVersion = co_await _bundledVersion();
  s.installed = QFileInfo::exists(unitPath()) && QFileInfo(installedBinary()).isExecutable();
  auto client = std::make_shared<HelperClient>(socketPath());
  // "version" answers what this needs without the firewall's own view of the kill switch
  // (a run of its tool, before every connect); older helpers answer it as "status".
  const QJsonObject request{{QStringLiteral("cmd"), QStringLiteral("version")}};
  if (co_await client->open(1500)) {
    try {
      const QJsonObject reply = co_await client->request(request, 3000);
      s.reachable = reply.value(QLatin1String("ok")).toBool();
      s.running = reply.value(QLatin1String("running")).toBool();
      s.version = reply.value(QLatin1String("version")).toString();
    } catch (const HostError&) {
      // Something listens but does not speak the protocol: not reachable.
    }
    client->close();
  }
  s.outdated = s.reachable && !s.version.isEmpty() && older(s.version, s.bundledVersion);
  co_return s;
}

QCoro::Task<> HelperSetup::_runPrivileged(QStringList args) {
  const QString code = QString::fromLatin1(HostCode::helperFailed);
  const QString script = setupScript();
  if (script.isEmpty())
    throw HostError(code, QStringLiteral("the helper setup script is missing from this build"));
  QString program = script;
  QStringList argv = args;
  // Root runs the script itself; everybody else asks pkexec. KELVRA_PKEXEC names another
  // pkexec (a stand-in in tests) and is then used even by root.
  const bool viaPkexec = ::geteuid() != 0 || qEnvironmentVariableIsSet("KELVRA_PKEXEC");
  if (viaPkexec) {
    program = qEnvironmentVariableIsSet("KELVRA_PKEXEC")
                  ? qEnvironmentVariable("KELVRA_PKEXEC")
                  : QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
      throw HostError(QString::fromLatin1(HostCode::pkexecMissing),
                      QStringLiteral("pkexec is not installed"));
    argv.prepend(script);
  }
  // The administrator may take a while to type the password.
  const ToolResult r = co_await ToolRunner::run(program, argv, 300000);
  if (r.ok()) co_return;
  if (!r.started) throw HostError(code, QStringLiteral("cannot run %1: %2").arg(program, r.errText()));
  if (r.timedOut) throw HostError(code, QStringLiteral("the helper setup did not finish"));
  // pkexec: 126 when the authentication dialog was dismissed, 127 when not authorised.
  if (viaPkexec && r.code == 126) throw HostError(code, QStringLiteral("authentication cancelled"));
  if (viaPkexec && r.code == 127)
    throw HostError(code, QStringLiteral("not authorised to install the helper"));
  const QString why = r.errText().isEmpty() ? r.outText() : r.errText();
  throw HostError(
      code,
      QStringLiteral("helper setup failed (%1): %2").arg(r.code).arg(why.section(QLatin1Char('\n'), -1)));
}

QCoro::Task<HelperStatus> HelperSetup::install() {
  const QString code = QString::fromLatin1(HostCode::helperFailed);
  const QString helper = bundledBinary();
  const QString unit = bundledUnit();
  if (helper.isEmpty()) throw HostError(code, QStringLiteral("vpnkelvra-helper is not part of this build"));
  if (unit.isEmpty())
    throw HostError(code, QStringLiteral("the helper's unit file is not part of this build"));
  QStringList args{QStringLiteral("install"), helper, unit};
  const QString singBox = UserCore::findExecutable();
  if (!singBox.isEmpty()) args << singBox;
  co_await _runPrivileged(args);
  // systemd starts it in the background: give it a moment to open its socket.
  QDeadlineTimer deadline(5000);
  HelperStatus s = co_await status();
  while (!s.reachable && !deadline.hasExpired()) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    s = co_await status();
  }
  co_return s;
}

QCoro::Task<> HelperSetup::uninstall() {
  const QStringList args{QStringLiteral("uninstall")};
  co_await _runPrivileged(args);
}
