#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QQuickWindow;

// The debugging driver's endpoint: a Unix socket (mode 0600) speaking one JSON object per
// line. Opened only when the application is started with --driver PATH; removed on exit.
class DebugDriver : public QObject {
  Q_OBJECT
 public:
  DebugDriver(QQuickWindow* window, QObject* parent = nullptr);
  ~DebugDriver() override;

  bool listen(const QString& path, QString* error);
  // Handles one request and returns the reply object (exposed for tests).
  QJsonObject handle(const QByteArray& line);

 private:
  void _onConnection();
  void _onReadable(QLocalSocket* socket);
  QJsonObject _state() const;

  QPointer<QQuickWindow> _window;
  QLocalServer* _server = nullptr;
  QString _path;
};
