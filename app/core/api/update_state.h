#pragma once

#include "core/state/observable.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// A newer version of the application, when one is known.
struct UpdateInfo {
  QString version;
  QString url;
};

// Downloads and installs an update. This desktop build has no update channel, so the installer
// exists (the update state hands it out) but stays idle.
class UpdateInstaller : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool busy() const { return false; }
};

// Whether a newer version of the application is known. The main shell asks it to check after
// the first frame and on every return to the foreground; on this desktop platform no update
// source is consulted, so a check sends no request, changes nothing and never notifies.
class UpdateState : public Observable {
  Q_OBJECT
  Q_PROPERTY(bool canInstallHere READ canInstallHere NOTIFY changed)
 public:
  using Observable::Observable;
  ~UpdateState() override;

  // Always absent here.
  const std::optional<UpdateInfo>& info() const { return _info; }
  // Completes at once; no request, no change, no notification.
  QCoro::Task<void> check();
  // False: there is never update info to install.
  bool canInstallHere() const;
  // Returns false at once.
  QCoro::Task<bool> install();
  // Made on first access and kept for the life of this object.
  UpdateInstaller* installer();

 private:
  std::optional<UpdateInfo> _info;
  std::unique_ptr<UpdateInstaller> _installer;
};
