#pragma once

#include "features/settings/screen_env.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

// The account deletion dialog: idle, busy, or idle with the service's error. The password is
// handed in at submit and kept nowhere.
class DeleteAccountModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
 public:
  explicit DeleteAccountModel(QObject* parent = nullptr);
  explicit DeleteAccountModel(ScreenEnv env, QObject* parent = nullptr);

  bool busy() const { return _busy; }
  QString error() const { return _error; }

  // Ignored while busy. Success: deleted(); failure: the error sound and `error`.
  Q_INVOKABLE void submit(const QString& password);
  QCoro::Task<void> run(QString password);

 signals:
  void changed();
  void deleted();

 private:
  ScreenEnv _env;
  bool _busy = false;
  QString _error;
};
