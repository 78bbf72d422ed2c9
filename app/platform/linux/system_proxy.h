#pragma once

// The desktop's system proxy while proxy mode runs: points every desktop settings backend
// found here at our local proxy and puts back exactly what was there before. What must be put
// back is kept in a small file first, so that a run that crashed is undone by the next one.
// The operations run one at a time, in the order they were asked for: a restore() asked for
// while an apply() still reads or writes the settings waits for it and then undoes it.

#include "core/async/async_turns.h"
#include "proxy_settings_backend.h"

#include <QString>

#include <memory>
#include <vector>

class SystemProxy {
 public:
  SystemProxy(std::vector<std::unique_ptr<ProxySettingsBackend>> backends, QString statePath);

  // The backends of this desktop (GNOME's GSettings in this process, or the key file
  // KELVRA_GSETTINGS_KEYFILE names; KDE's kioslaverc in the user's configuration folder); the
  // restore file in the user's data directory unless KELVRA_PROXY_STATE names another.
  static std::unique_ptr<SystemProxy> forDesktop();

  // Remembers the current settings (once per run) and points them at host:port. Answers the
  // names of the backends that were set; empty when this desktop has none.
  QCoro::Task<QStringList> apply(QString host, int port);
  // Writes back what apply() remembered and forgets it. Nothing to do when nothing is applied.
  QCoro::Task<> restore();
  // Undoes settings left behind by a process that ended without restoring them. True when
  // something was restored. Settings of a process that still runs are left alone.
  QCoro::Task<bool> recoverAfterCrash();

  bool applied() const { return _applied; }
  const QString& statePath() const { return _statePath; }

 private:
  QCoro::Task<bool> _recoverAfterCrash();
  QCoro::Task<> _restoreFrom(QJsonObject saved);

  std::vector<std::unique_ptr<ProxySettingsBackend>> _backends;
  QString _statePath;
  bool _applied = false;
  AsyncTurns _turns;
};
