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
