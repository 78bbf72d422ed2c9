// kelvra-driver SOCKET LINE...
// Sends each LINE (a JSON object) to the application's debugging driver and prints each reply
// on its own line. Exits 1 when the socket cannot be reached or a reply has "ok": false.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: kelvra-driver SOCKET JSON-LINE...\n");
    return 2;
  }
  QLocalSocket socket;
  for (int attempt = 0; attempt < 50; ++attempt) {
    socket.connectToServer(args[1]);
    if (socket.waitForConnected(200)) break;
    QThread::msleep(100);
  }
  if (socket.state() != QLocalSocket::ConnectedState) {
    std::fprintf(stderr, "kelvra-driver: cannot connect to %s\n", qPrintable(args[1]));
    return 1;
  }
  int status = 0;
  for (int i = 2; i < args.size(); ++i) {
    socket.write(args[i].toUtf8() + '\n');
    socket.flush();
    // A "wait" may take its whole time-out before it answers.
    const int patience =
        30000 + QJsonDocument::fromJson(args[i].toUtf8()).object().value("timeoutMs").toInt();
    while (!socket.canReadLine()) {
      if (!socket.waitForReadyRead(patience)) {
        std::fprintf(stderr, "kelvra-driver: no reply\n");
        return 1;
      }
    }
    const QByteArray reply = socket.readLine();
    std::fputs(reply.constData(), stdout);
    const auto doc = QJsonDocument::fromJson(reply);
    if (!doc.object().value(QStringLiteral("ok")).toBool()) status = 1;
  }
  return status;
}
