#pragma once

// Pieces the host-layer tests share: a real helper process on a private socket with the
// stand-in core and the scripted pfctl, free loopback ports, and stand-in configurations.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {
// A TCP port on 127.0.0.1 that nothing listens on right now.
int freePort();

// A minimal core configuration: a proxy outbound to a documentation address, the control API
// on `apiPort` with `secret` (no API when apiPort is 0), a mixed inbound on `proxyPort` when
// not 0 (a TUN inbound otherwise); the stand-in's script for it is filed beside it
// (fakes/fake_core_script.h).
QString coreConfig(int apiPort, const QString& secret, int proxyPort = 0, const QJsonObject& fake = {});

// vpnkelvra-helper started on a socket in its own folder, sing-box = the stand-in, pfctl = the
// scripted one (its folder is pfDir()).
class HelperProcess {
 public:
  HelperProcess();
  ~HelperProcess();
  bool start();
  void kill();
  QString socketPath() const;
  QString pfDir() const;
  QString stderrText();

 private:
  QTemporaryDir _dir;
  std::unique_ptr<QProcess> _process;
  QByteArray _stderr;
};
}  // namespace testsupport
