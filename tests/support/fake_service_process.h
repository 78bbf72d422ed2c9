#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QProcess>
#include <QString>

// The service emulator as a process of its own on a free loopback port, for tests whose own
// thread blocks while the application under test talks to the service (the ui tests wait on
// the driver's socket, so an emulator in the test's event loop would never answer).
class FakeServiceProcess {
 public:
  FakeServiceProcess() = default;
  ~FakeServiceProcess();
  FakeServiceProcess(const FakeServiceProcess&) = delete;
  FakeServiceProcess& operator=(const FakeServiceProcess&) = delete;

  // Starts kelvra-fake-service with these extra arguments; false when it did not come up.
  bool start(const QStringList& args = {}, int timeoutMs = 10000);
  // "http://127.0.0.1:PORT"; empty before start().
  QString origin() const { return _origin; }
  // A request to the emulator's control endpoints (/__fake/script, /__fake/telegram, …);
  // answers the HTTP status, or 0 when the request failed.
  int control(const QString& path, const QByteArray& jsonBody = QByteArray("{}"));
  // The requests that arrived, oldest first (from /__fake/requests): method, path, query,
  // headers and body as text.
  QJsonArray requests();
  // The paths of the requests that arrived, oldest first.
  QStringList requestPaths();

 private:
  QProcess _process;
  QString _origin;
};
