#pragma once

// KDE Plasma: the "Proxy Settings" group of kioslaverc via kreadconfig/kwriteconfig, then a
// nudge so that running KIO programs reread it.

#include "proxy_settings_backend.h"

class KdeProxySettings : public ProxySettingsBackend {
 public:
  // The tools to run; empty when they are not installed. `desktop` is XDG_CURRENT_DESKTOP.
  KdeProxySettings(QString kreadconfig, QString kwriteconfig, QString dbusSend, QString desktop);

  QString name() const override { return QStringLiteral("kde"); }
  QCoro::Task<bool> available() override;
  QCoro::Task<QJsonObject> read() override;
  QCoro::Task<bool> pointTo(QString host, int port) override;
  QCoro::Task<bool> write(QJsonObject values) override;

 private:
  QCoro::Task<bool> _set(QString key, QJsonValue value);
  QCoro::Task<> _notify();
  QString _read;
  QString _write;
  QString _dbusSend;
  QString _desktop;
};
