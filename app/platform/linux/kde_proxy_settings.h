#pragma once

// KDE Plasma: the "Proxy Settings" group of the user's kioslaverc, changed in one write, then a
// signal on the session bus so that running KIO programs reread it.

#include "proxy_settings_backend.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class KdeProxySettings : public ProxySettingsBackend {
 public:
  using Notify = std::function<void()>;
  // `configPath` is the user's kioslaverc, `desktop` XDG_CURRENT_DESKTOP; `notify` tells the
  // running programs (by default notifyRunningPrograms).
  KdeProxySettings(QString configPath, QString desktop,
                   Notify notify = &KdeProxySettings::notifyRunningPrograms);

  // kioslaverc in the user's configuration folder (XDG_CONFIG_HOME).
  static QString defaultConfigPath();
  // KIO's "reparse your configuration" signal, when a session bus is there to carry it.
  static void notifyRunningPrograms();

  QString name() const override { return QStringLiteral("kde"); }
  QCoro::Task<bool> available() override;
  QCoro::Task<QJsonObject> read() override;
  QCoro::Task<bool> pointTo(QString host, int port) override;
  QCoro::Task<bool> write(QJsonObject values) override;

 private:
  using Change = std::pair<QString, std::optional<QString>>;
  bool _apply(const std::vector<Change>& changes);

  QString _path;
  QString _desktop;
  Notify _notify;
};
