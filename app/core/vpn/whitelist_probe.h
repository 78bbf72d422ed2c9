#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVector>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

// One reachability target: counts as reachable when its answer body has at least minBytes.
struct ProbeTarget {
  QString url;
  int minBytes = 1;
};

// What kind of network the computer is on.
enum class NetVerdict {
  normal,       // foreign sites answer
  whitelist,    // only domestic sites answer: a carrier whitelist, a VPN cannot help
  partial,      // some foreign sites answer, some do not
  noInternet,   // nothing useful answers
  vpnOrAbroad,  // a site blocked in Russia answers: already behind a VPN or abroad
};

QString netVerdictName(NetVerdict verdict);

// Tells a carrier whitelist apart from a network that is down: fetches domestic sites, foreign
// sites and one foreign site blocked in Russia in parallel and judges by what delivers enough
// data. Used by the connect flow when fetching a key fails for network reasons.
class WhitelistProbe {
 public:
  struct Targets {
    QVector<ProbeTarget> domestic, foreign, blocked;
  };
  // The targets of the build settings with their fixed thresholds.
  static Targets defaultTargets();

  // Takes ownership of the client; close() releases it.
  explicit WhitelistProbe(std::unique_ptr<QNetworkAccessManager> client,
                          std::chrono::milliseconds timeout = std::chrono::seconds(6),
                          Targets targets = defaultTargets());
  ~WhitelistProbe();

  // Probes every target at once and judges the counts; never fails.
  QCoro::Task<NetVerdict> run();
  // Closes the HTTP client; call it after run(), also when run() was abandoned.
  void close();

  // The verdict for D domestic, F foreign and B blocked-site targets reachable.
  static NetVerdict verdict(int domestic, int foreign, int blocked);

 private:
  QCoro::Task<bool> _reachable(ProbeTarget target);
  QCoro::Task<int> _countReachable(const QVector<ProbeTarget>& group);

  std::unique_ptr<QNetworkAccessManager> _client;
  std::chrono::milliseconds _timeout;
  Targets _targets;
};
