#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QQuickItem;
class QQuickWindow;
class ScreenInspector;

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

 public slots:
  // While the driver is open, the addresses the application asks the desktop to open (a
  // browser, a settings pane) are recorded here instead; "opened" hands them out.
  void recordOpened(const QUrl& url);

 private:
  void _onConnection();
  void _onReadable(QLocalSocket* socket);
  QJsonObject _state() const;
  QJsonObject _inspect(const QString& cmd, const QJsonObject& req);
  QJsonObject _screen() const;
  QJsonArray _routes() const;

  QPointer<QQuickWindow> _window;
  QLocalServer* _server = nullptr;
  QString _path;
  std::unique_ptr<ScreenInspector> _inspector;
  QStringList _opened;
  QPointer<QQuickItem> _kit;
};
