#pragma once

// GNOME (and every desktop that uses the GSettings proxy schema): org.gnome.system.proxy via
// the gsettings tool.

#include "proxy_settings_backend.h"

class GnomeProxySettings : public ProxySettingsBackend {
 public:
  // `gsettings`: the tool to run (KELVRA_GSETTINGS overrides it for tests).
  explicit GnomeProxySettings(QString gsettings);

  QString name() const override { return QStringLiteral("gnome"); }
  QCoro::Task<bool> available() override;
  QCoro::Task<QJsonObject> read() override;
  QCoro::Task<bool> pointTo(QString host, int port) override;
  QCoro::Task<bool> write(QJsonObject values) override;

 private:
  QCoro::Task<bool> _set(QString schemaKey, QString value);
  QString _tool;
};
