#pragma once

// A host layer for tests: every answer, failure and delay is scripted, every call is recorded
// under its channel name ("connect", "killSwitch.set", "helper.status", …) with its arguments,
// and the host's events are raised by emitting the Host signals directly.

#include "platform/host.h"

#include <QHash>
#include <QList>

#include <optional>

class FakeHost : public Host {
  Q_OBJECT
 public:
  struct Call {
    QString method;
    QVariantMap args;
  };

  explicit FakeHost(QObject* parent = nullptr);

  // Scripted answers.
  bool connectResult = true;
  QList<bool> connectResults;  // consumed first, one per "connect"
  TrafficCounters counters;
  HelperStatus status;
  std::optional<HelperStatus> statusAfterInstall;  // replaces `status` once installHelper succeeds
  QList<DesktopApp> apps;
  QHash<QString, QByteArray> icons;  // by path; a missing path answers empty bytes
  int probeMs = 42;
  NetworkCheck network;
  QList<NetworkCheck> networkQueue;     // consumed first, one per "network.check"
  QHash<QString, bool> stopVpnResults;  // by name; a missing name answers false
  bool networkSettingsOpen = true;      // what openNetworkSettings() answers

  // Every call so far, oldest first.
  QList<Call> calls;
  QStringList methods() const;
  int count(const QString& method) const;

  // Makes the next `times` calls of `method` fail with `error` (-1: until cleared).
  void fail(const QString& method, HostError error, int times = -1);
  void clearFailure(const QString& method);
  // Delays every answer of `method`.
  void delay(const QString& method, int ms);
  // Holds every call of `method` until open() is called for it (the call is recorded at once).
  void hold(const QString& method);
  void open(const QString& method);

  QCoro::Task<bool> connect(QString config, bool tunnel, bool killSwitch) override;
  QCoro::Task<> disconnect() override;
  QCoro::Task<TrafficCounters> stats() override;
  QCoro::Task<> setKillSwitch(bool enabled) override;
  QCoro::Task<HelperStatus> helperStatus() override;
  QCoro::Task<HelperStatus> installHelper() override;
  QCoro::Task<> uninstallHelper() override;
  QCoro::Task<QList<DesktopApp>> listApps() override;
  QCoro::Task<QByteArray> appIcon(QString path, int size) override;
  QCoro::Task<int> probeTcp(QString host, int port, int timeoutMs) override;
  QCoro::Task<NetworkCheck> networkCheck() override;
  QCoro::Task<bool> stopVpn(QString name) override;
  // Recorded as "network.openSettings".
  bool openNetworkSettings() override;

 Q_SIGNALS:
  void _opened(const QString& method);

 private:
  struct Failure {
    HostError error;
    int times;
  };
  // Records the call, waits as scripted and throws a scripted failure.
  QCoro::Task<> _enter(QString method, QVariantMap args);

  QHash<QString, Failure> _failures;
  QHash<QString, int> _delays;
  QHash<QString, bool> _held;
};
