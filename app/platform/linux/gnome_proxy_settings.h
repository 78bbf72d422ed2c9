#pragma once

// GNOME (and every desktop that uses the GSettings proxy schema): org.gnome.system.proxy through
// GIO's GSettings in this process, so connecting starts no process per key. The changes of one
// step go out as one batch per schema and are flushed before the step completes.

#include "proxy_settings_backend.h"

#include <memory>

class GnomeProxySettings : public ProxySettingsBackend {
 public:
  // Where the settings live: the desktop's own store (dconf on GNOME), none at all, or a GLib
  // key file at a path (for tests, as KELVRA_GSETTINGS_KEYFILE names it).
  struct Store {
    enum Kind { desktop, none, keyFile } kind = desktop;
    QString path;
  };
  explicit GnomeProxySettings(Store store);
  ~GnomeProxySettings() override;

  // KELVRA_GSETTINGS_KEYFILE: unset for the desktop's store, empty for none, else a key file.
  static Store storeFromEnvironment();

  QString name() const override { return QStringLiteral("gnome"); }
  QCoro::Task<bool> available() override;
  QCoro::Task<QJsonObject> read() override;
  QCoro::Task<bool> pointTo(QString host, int port) override;
  QCoro::Task<bool> write(QJsonObject values) override;

 private:
  struct Schemas;
  bool _open();
  bool _apply(const QJsonObject& values, bool modeFirst);

  Store _store;
  std::unique_ptr<Schemas> _schemas;
  bool _opened = false;
};
