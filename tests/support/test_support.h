#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace testsupport {
// Path of a built program in the build tree (e.g. "app/kelvra-vpn").
QString builtProgram(const QString& relative);
// Path of a file under tests/.
QString testsPath(const QString& relative);
// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// The GLib key file a GSettings key-file store keeps (what KELVRA_GSETTINGS_KEYFILE names), read
// and written as plain text, apart from GIO. Settings are named "schema.key" (e.g.
// "org.gnome.system.proxy.http.host") and valued in GVariant text form; a setting the file
// does not hold reads as the proxy schemas' default ("'none'" for the mode, "''" for a host,
// "0" for a port).
QString gsettingsGet(const QString& keyFile, const QString& setting);
void gsettingsSet(const QString& keyFile, const QString& setting, const QString& value);

// Sets (or, with nullopt, removes) an environment variable for one scope and puts back what
// was there before.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<QString>& value)
      : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name)) {
    if (value)
      qputenv(name, value->toUtf8());
    else
      qunsetenv(name);
  }
  ~ScopedEnv() {
    if (_had)
      qputenv(_name, _old);
    else
      qunsetenv(_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* _name;
  bool _had;
  QByteArray _old;
};
}  // namespace testsupport
