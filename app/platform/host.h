#pragma once

// The host layer: everything the client needs from the operating system to run a connection
// and to look at the machine, behind one typed interface. The connection service and the
// connect flow only ever talk to a `Host`; the Linux implementation lives in platform/linux/,
// a scriptable one for tests in platform/fake/.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <string>

// Failure codes a host call can carry. The connection service turns them into texts; any
// other code is shown with its message as sent.
namespace HostCode {
inline constexpr const char* helperFailed =
    "helper_failed";  // message holds "not installed" when there is no helper
inline constexpr const char* coreMissing = "core_missing";      // no sing-box executable for proxy mode
inline constexpr const char* pkexecMissing = "pkexec_missing";  // helper installation needs pkexec
inline constexpr const char* coreExited = "core_exited";        // the core ended before it was ready
inline constexpr const char* killSwitchFailed = "kill_switch_failed";  // the guard could not be raised
inline constexpr const char* noHost = "no_host";                       // no host layer in this build
}  // namespace HostCode

// A failed host call: a code from HostCode (or another short code) and a message for people.
class HostError : public std::exception {
 public:
  HostError(QString code, QString message);
  const QString& code() const { return _code; }
  const QString& message() const { return _message; }
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  QString _code;
  QString _message;
  std::string _what;
};

// There is no host layer behind the interface at all (the build has none linked). Callers
// that care tell this apart from an ordinary failure; it is still a HostError with code
// "no_host" for those that do not.
class HostMissing : public HostError {
 public:
  HostMissing();
};

// Where the privileged helper stands. Members missing from a map read as false or empty.
struct HelperStatus {
  bool installed = false;  // unit and binary are in place
  bool reachable = false;  // the helper answered a status request
  bool running = false;    // the helper reports a running core
  bool outdated = false;   // the installed helper is older than the one this build ships
  QString version;         // the installed helper's version, empty when it did not answer
  QString bundledVersion;  // the helper version that ships with this build

  QVariantMap toMap() const;
  static HelperStatus fromMap(const QVariantMap& map);
  bool operator==(const HelperStatus&) const = default;
};

// An installed application, as the app-routing screen lists it.
struct DesktopApp {
  QString name;      // display name
  QString path;      // the application's own directory; bypass rules match "^path/"
  QString bundleId;  // stable identifier (the desktop file id on Linux)

  QVariantMap toMap() const;
  static DesktopApp fromMap(const QVariantMap& map);
  bool operator==(const DesktopApp&) const = default;
};

// The machine's network situation before a connection.
struct NetworkCheck {
  QString defaultInterface;   // interface of the default route
  QString physicalInterface;  // the physical interface traffic leaves through
  bool otherVpn = false;      // the default route goes through another VPN's tunnel
  QStringList connectedVpns;  // names of VPN connections the system has up
  QStringList vpnApps;        // VPN applications that are running

  QVariantMap toMap() const;
  static NetworkCheck fromMap(const QVariantMap& map);
  bool operator==(const NetworkCheck&) const = default;
};

// Cumulative byte counters of the running core.
struct TrafficCounters {
  qint64 up = 0;
  qint64 down = 0;
  bool operator==(const TrafficCounters&) const = default;
};

// One server for a batch of TCP probes, and what came back for it.
struct TcpTarget {
  QString host;
  int port = 0;
};
struct TcpAnswer {
  int index = 0;          // into the targets asked for
  std::optional<int> ms;  // connect time; nothing on an error or a time-out
  QString why;            // why there is no time
};

// A running batch of TCP probes. Answers arrive on the thread that started it, several at a
// time; `finished` follows the last. Deleting it stops the probes still open.
class TcpProbeRun : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 Q_SIGNALS:
  void answered(const QList<TcpAnswer>& answers);
  void finished();
};

// The host layer. All calls complete on the caller's event loop; failures are thrown as
// HostError from the awaited task. Events from the host arrive as the signals below.
class Host : public QObject {
  Q_OBJECT
 public:
  explicit Host(QObject* parent = nullptr) : QObject(parent) {}
  ~Host() override = default;

  // Starts the core with `config` (the complete sing-box configuration text): through the
  // privileged helper in tunnel mode (with the kill switch when asked), as the user with the
  // system proxy pointed at it otherwise. Answers true once the core really runs, false when
  // it did not come up in time or the call was overtaken by disconnect(). Fails with
  // helper_failed, core_missing, core_exited or kill_switch_failed.
  virtual QCoro::Task<bool> connect(QString config, bool tunnel, bool killSwitch) = 0;

  // Stops the core and the kill switch and puts the system proxy back. Never fails for a core
  // that is not running.
  virtual QCoro::Task<> disconnect() = 0;

  // The running core's cumulative byte counters (since that core started). Fails when no core
  // answers.
  virtual QCoro::Task<TrafficCounters> stats() = 0;

  // Raises or removes the kill switch for the running tunnel-mode core.
  virtual QCoro::Task<> setKillSwitch(bool enabled) = 0;

  // Installation and health of the privileged helper; never fails for a missing helper.
  virtual QCoro::Task<HelperStatus> helperStatus() = 0;
  // Installs (or replaces) the helper with the administrator's consent and answers the status
  // afterwards. Fails with pkexec_missing, or helper_failed whose message holds "cancelled"
  // when the password prompt was dismissed.
  virtual QCoro::Task<HelperStatus> installHelper() = 0;
  virtual QCoro::Task<> uninstallHelper() = 0;

  // Installed applications, sorted by name.
  virtual QCoro::Task<QList<DesktopApp>> listApps() = 0;
  // The icon of the application at `path` as PNG bytes of size×size; empty when it has none.
  virtual QCoro::Task<QByteArray> appIcon(QString path, int size) = 0;

  // Milliseconds a TCP connection to host:port took. Fails on error or after timeoutMs.
  virtual QCoro::Task<int> probeTcp(QString host, int port, int timeoutMs) = 0;
  // Probes every target as probeTcp does, at most `window` at a time; the run belongs to
  // `owner`. This one runs probeTcp on the caller's event loop; a host may do the work
  // elsewhere.
  virtual TcpProbeRun* probeTcpMany(QList<TcpTarget> targets, int timeoutMs, int window, QObject* owner);

  // The machine's network situation (default route, other VPNs).
  virtual QCoro::Task<NetworkCheck> networkCheck() = 0;
  // Disconnects the system VPN connection `name`; true when it is down afterwards.
  virtual QCoro::Task<bool> stopVpn(QString name) = 0;
  // The log of the core's output that this user can open.
  virtual QString coreLogPath() const { return QStringLiteral("/var/log/de.ruvivizuz.core.log"); }
  // The same path, with the file made to exist (empty) when no core has written to it yet, so
  // that the desktop can open it.
  virtual QString prepareCoreLog() { return coreLogPath(); }
  // Opens the desktop's own network settings; false when this desktop has none we know of.
  virtual bool openNetworkSettings() { return false; }

 Q_SIGNALS:
  // One line the core wrote.
  void log(const QString& line);
  // The core died while the kill switch holds traffic; `reason` is its exit code as text or
  // a short reason.
  void blocked(const QString& reason);
  // The core runs again after a block.
  void recovered();
  // The core exited with `code`; -1 means contact with the helper was lost.
  void exited(int code);
};

// The host layer of this platform (platform/<os>/).
std::unique_ptr<Host> createPlatformHost(QObject* parent = nullptr);
