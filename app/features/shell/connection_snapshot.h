#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What the window shows of the connection and the account, as plain values. The shell and the
// home screen derive everything they draw from one snapshot; whoever owns the live objects
// (connection service, connect flow, catalogue, account) fills it on each of their
// notifications through ShellModel::setSnapshot. Keeping the screens on values makes every
// derivation testable without a window or a network.
namespace ShellLogic {
// Same order as the connection service's states and phases.
enum class ConnState { disconnected, connecting, connected, error, blocked };
enum class Phase { none, key, permission, core, handshake };

QString stateName(ConnState s);
QString phaseName(Phase p);
std::optional<ConnState> stateFromName(const QString& name);
std::optional<Phase> phaseFromName(const QString& name);
}  // namespace ShellLogic

// A server as the screens show it.
struct ServerView {
  QString id;
  QString label;
  QString cityName;
  QString countryCode;
  QString protocolLabel;   // e.g. "VLESS · Reality"
  QString customHost;      // host:port of a custom key
  bool real = true;        // false for a demo entry
  bool customKey = false;  // a key of the user's own (it carries a link)
};

// The reconnect hold while traffic is blocked.
struct KillSwitchView {
  int attempt = 0;
  int maxAttempts = 6;
  bool exhausted = false;
};

struct ConnectionSnapshot {
  ShellLogic::ConnState state = ShellLogic::ConnState::disconnected;  // the service's state
  ShellLogic::Phase phase = ShellLogic::Phase::none;                  // the service's phase
  bool flowBusy = false;                     // the connect flow is fetching a connection link
  QString serviceError;                      // the service's errorMessage
  QString flowError;                         // the connect flow's error
  std::optional<ServerView> current;         // the service's current server
  std::optional<ServerView> selected;        // the catalogue's selected server
  std::optional<KillSwitchView> killSwitch;  // present only while blocked
  qint64 elapsedMs = 0;                      // session duration at the moment of the snapshot
  qint64 bytesUp = 0;
  qint64 bytesDown = 0;
  QDateTime connectedAt;      // invalid when absent
  QString exitInfo;           // exit address and location, when known
  bool tunnelActive = false;  // the service runs a whole-system tunnel
  bool realTunnel = false;    // the service carries real traffic (not the demo)

  bool signedIn = false;  // else a guest
  QString email;
  QString plan;                  // empty when unknown
  std::optional<int> latencyMs;  // of the selected server
};
