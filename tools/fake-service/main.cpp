// kelvra-fake-service: runs the service emulator until interrupted.
//   kelvra-fake-service [--host 127.0.0.1] [--port 8788] [--telegram-polls 2] [--access-ttl 3600] [--quiet]
// Prints "listening on http://HOST:PORT" once it accepts connections.
#include "fake_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Reads the command-line options, applies them to a FakeService and starts it, then hands control
// to the Qt event loop, which serves requests until the process is stopped. An address Qt cannot
// parse exits with 2, and a failed start (port 0 returned) exits with 1, so neither ends in the
// event loop. The service is configured before start is called.
int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kelvra-fake-service"));
  QCommandLineParser cli;
  cli.setApplicationDescription(QStringLiteral("Local emulator of the Kelvra VPN service API."));
  cli.addHelpOption();
  QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                          QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
  QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: any free one)."),
                          QStringLiteral("PORT"), QStringLiteral("8788"));
  QCommandLineOption polls(QStringLiteral("telegram-polls"),
                           QStringLiteral("Confirm a Telegram sign-in at this poll."), QStringLiteral("N"),
                           QStringLiteral("2"));
  QCommandLineOption ttl(QStringLiteral("access-ttl"), QStringLiteral("Access token lifetime in seconds."),
                         QStringLiteral("SECONDS"), QStringLiteral("3600"));
  QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Do not print a line per request."));
  cli.addOptions({host, port, polls, ttl, quiet});
  // process exits by itself on --help or an unknown option, before any service exists.
  cli.process(app);

  FakeService service;
  service.setVerbose(!cli.isSet(quiet));
  // toInt yields 0 for text that is not a number, so a bad value is applied as 0 rather than
  // rejected.
  service.setTelegramConfirmAfter(cli.value(polls).toInt());
  service.setAccessTokenTtlSeconds(cli.value(ttl).toInt());
  const QHostAddress address(cli.value(host));
  if (address.isNull()) {
    std::fprintf(stderr, "kelvra-fake-service: not an address: %s\n", qPrintable(cli.value(host)));
    return 2;
  }
  // With --port 0, start picks any free port, and origin() then reports the one actually chosen.
  if (service.start(address, static_cast<quint16>(cli.value(port).toUInt())) == 0) {
    std::fprintf(stderr, "kelvra-fake-service: cannot listen on %s:%s\n", qPrintable(cli.value(host)),
                 qPrintable(cli.value(port)));
    return 1;
  }
  std::printf("listening on %s\n", qPrintable(service.origin()));
  // stdout is block-buffered when piped, so without the flush a parent process waiting for this
  // line would not see it.
  std::fflush(stdout);
  return app.exec();
}
