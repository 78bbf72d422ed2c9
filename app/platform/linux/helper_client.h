#pragma once

// One connection to the privileged helper's socket: JSON objects, one per line, both ways.
// Replies (objects with "ok") answer the requests in order; everything else on the
// connection is an event ("log", "exited", "blocked") of a subscribed connection.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

class HelperClient : public QObject {
  Q_OBJECT
 public:
  explicit HelperClient(QString socketPath, QObject* parent = nullptr);
  ~HelperClient() override;

  // Connects; false when nothing accepts at the path within timeoutMs.
  QCoro::Task<bool> open(int timeoutMs = 2000);
  bool isOpen() const;
  const QString& socketPath() const { return _path; }

  // Sends one request and waits for its reply. Fails with a HostError (helper_failed) when
  // the connection ends first or no reply comes within timeoutMs.
  QCoro::Task<QJsonObject> request(QJsonObject message, int timeoutMs = 30000);

  // Ends the connection on purpose: lost() is not raised for it.
  void close();

 Q_SIGNALS:
  // A message that is not a reply.
  void event(const QJsonObject& message);
  // The helper ended the connection (or it broke) while it was open.
  void lost();
  // Something happened that a waiting request should look at.
  void _progress();

 private:
  void _onReadyRead();
  void _onDisconnected();

  QString _path;
  QLocalSocket _socket;
  QByteArray _buffer;
  QList<quint64> _waiting;  // request ids in the order they were sent
  QHash<quint64, QJsonObject> _replies;
  QSet<quint64> _abandoned;  // requests that gave up waiting
  quint64 _nextId = 0;
  bool _closing = false;
  bool _ended = false;
};
