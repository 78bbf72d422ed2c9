#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// Result of one tunnel check; immutable.
struct TunnelCheck {
  bool ok = false;
  std::optional<QString> ip;      // exit address reported by the trace endpoint
  std::optional<QString> loc;     // exit location (country code) reported with it
  std::optional<QString> reason;  // why the check failed; Russian, shown only in the console

  // The present values of ip and loc, in this order, joined by " · ".
  QString exit() const;
};

// Where and how patiently the check looks. The defaults are the build settings' endpoints and
// eight seconds per stage (connect and send, response head, body).
struct TunnelCheckOptions {
  QString traceUrl;         // empty: BuildSettings::get().traceUrl
  QString connectivityUrl;  // empty: BuildSettings::get().connectivityUrl
  std::chrono::milliseconds stageTimeout{8'000};
};

// Proves that traffic flows through the connection: fetches the trace endpoint (which also
// names the exit ip and location) and, when that fails, the connectivity endpoint. With a proxy
// host and port every request goes through that HTTP proxy; with neither it goes direct (in TUN
// mode all traffic already passes the tunnel). Never throws: failures come back as ok == false
// with a reason.
QCoro::Task<TunnelCheck> checkTunnel(std::optional<QString> proxyHost = std::nullopt,
                                     std::optional<quint16> proxyPort = std::nullopt,
                                     TunnelCheckOptions options = {});
