#pragma once

// Where the privileged helper lives on this machine and how it gets there: the systemd unit
// and the binary it names, the socket the unit gives it, the helper and the setup script that
// ship with the application, installation and removal through pkexec.

#include "platform/host.h"

#include <QDateTime>
#include <QString>

class HelperSetup {
 public:
  // The version of the helper this build ships when its binary cannot be asked.
  static constexpr const char* kBundledVersion = "3";

  HelperSetup();

  // The installed unit file: $KELVRA_HELPER_ROOT/etc/systemd/system/vpnkelvra-helper.service,
  // else the helper package's in /lib/systemd/system (or /usr/lib/systemd/system); the first
  // when there is none.
  QString unitPath() const;
  // The helper binary the installed unit runs (below KELVRA_HELPER_ROOT in tests).
  QString installedBinary() const;
  // True when sing-box sits beside the installed helper (the helper runs nothing without it).
  bool coreInstalled() const;
  // The socket: KELVRA_HELPER_SOCKET, else the one the installed unit passes, else the default.
  QString socketPath() const;

  // What ships with the application: the helper, its unit and the setup script (empty when
  // not found). KELVRA_HELPER_BUNDLE, KELVRA_HELPER_UNIT_FILE, KELVRA_HELPER_SETUP override.
  QString bundledBinary() const;
  QString bundledUnit() const;
  QString setupScript() const;

  // Installed, reachable, running (a core runs), versions and outdated.
  QCoro::Task<HelperStatus> status();
  // Installs through pkexec (directly when already root) and waits for the helper to answer.
  // KELVRA_PKEXEC names the pkexec to use.
  QCoro::Task<HelperStatus> install();
  QCoro::Task<> uninstall();

 private:
  QCoro::Task<> _runPrivileged(QStringList args);
  QCoro::Task<QString> _bundledVersion();
  QStringList _execStart() const;

  QString _root;
  // The bundled helper's answer to --version, for the file it came from: asked once, not on
  // every connect, and asked again when the file is replaced.
  struct BundledVersion {
    QString path;
    QDateTime modified;
    qint64 size = -1;
    QString version;
  };
  BundledVersion _bundled;
};
