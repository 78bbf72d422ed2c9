#pragma once

#include "features/settings/screen_env.h"
#include "platform/host.h"

#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

class AppPrefs;

// The protection mode sheet: tunnel or proxy, all traffic or blocked sites only, and removal
// of the helper. It holds its own copy of the helper's status (refreshed after an
// installation) and a busy flag while the helper is installed or removed; every successful
// choice ends with done(), upon which the sheet closes.
class ModeSheetModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap helperStatus READ helperStatusMap WRITE setHelperStatusMap NOTIFY changed)
  Q_PROPERTY(bool appliesNextTime MEMBER _appliesNextTime NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool healthy READ healthy NOTIFY changed)
  Q_PROPERTY(bool installed READ installed NOTIFY changed)
  Q_PROPERTY(QString helperLine READ helperLine NOTIFY changed)
  Q_PROPERTY(bool tunnel READ tunnel NOTIFY changed)
  Q_PROPERTY(bool onlyBlocked READ onlyBlocked NOTIFY changed)
  Q_PROPERTY(QString blockedDescription READ blockedDescription CONSTANT)
  Q_PROPERTY(QString removeMessage READ removeMessage CONSTANT)
  Q_PROPERTY(QString error READ error NOTIFY changed)
 public:
  explicit ModeSheetModel(QObject* parent = nullptr);
  explicit ModeSheetModel(ScreenEnv env, QObject* parent = nullptr);
  ~ModeSheetModel() override;

  QVariantMap helperStatusMap() const { return _status.toMap(); }
  void setHelperStatusMap(const QVariantMap& map);
  const HelperStatus& status() const { return _status; }
  bool busy() const { return _busy; }
  bool healthy() const;
  bool installed() const { return _status.installed; }
  QString helperLine() const;
  bool tunnel() const;
  bool onlyBlocked() const;
  QString blockedDescription() const;
  QString removeMessage() const;
  // Why the last removal failed; cleared by the next choice.
  QString error() const { return _error; }

  // Ignored while busy.
  Q_INVOKABLE void pickTunnel();
  Q_INVOKABLE void pickProxy();
  Q_INVOKABLE void pickTraffic(bool blockedOnly);
  // After the user confirmed the removal.
  Q_INVOKABLE void uninstall();

  QCoro::Task<void> chooseTunnel();
  QCoro::Task<void> removeHelper();

 signals:
  void changed();
  void done();
  void notice(const QString& text);

 private:
  AppPrefs* _prefs() const;
  void _setBusy(bool busy);

  ScreenEnv _env;
  HelperStatus _status;
  bool _appliesNextTime = false;
  bool _busy = false;
  QString _error;
  QMetaObject::Connection _prefsConnection;
};
