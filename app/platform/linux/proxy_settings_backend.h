#pragma once

// One desktop's system proxy settings. The connection only ever needs three things: what the
// settings are now (to put them back later), to point them at our local proxy, and to write
// back exactly what was there before.

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

class ProxySettingsBackend {
 public:
  virtual ~ProxySettingsBackend() = default;
  // Short stable name; the key of this backend's values in the restore file.
  virtual QString name() const = 0;
  // True when this desktop's settings can be read and written here.
  virtual QCoro::Task<bool> available() = 0;
  // The current value of every setting that pointTo() changes, in the backend's own text form.
  virtual QCoro::Task<QJsonObject> read() = 0;
  // Points the desktop at the proxy host:port (HTTP, HTTPS and SOCKS).
  virtual QCoro::Task<bool> pointTo(QString host, int port) = 0;
  // Writes back values that read() returned.
  virtual QCoro::Task<bool> write(QJsonObject values) = 0;
};
