/*
 * Talks to the helper over a local socket with one compact JSON object per line. request() sends a
 * message, queues its id in _waiting and suspends on _progress until a reply arrives, the
 * connection ends or the timeout passes. _onReadyRead matches each object containing ok to the
 * oldest queued id and emits every other non-empty object as event. _ended marks the connection as
 * over for every waiter, and lost() is emitted only when the connection ends without close().
 */
#include "helper_client.h"

#include "platform/host.h"

#include <QCoro/QCoroLocalSocket>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include "core/async/signal_wait.h"

namespace {
// The helper never sends lines anywhere near this; a peer that does is not our helper.
constexpr qsizetype kMaxLine = 4 * 1024 * 1024;
}  // namespace

HelperClient::HelperClient(QString socketPath, QObject* parent)
    : QObject(parent), _path(std::move(socketPath)) {
  QObject::connect(&_socket, &QLocalSocket::readyRead, this, &HelperClient::_onReadyRead);
  QObject::connect(&_socket, &QLocalSocket::disconnected, this, &HelperClient::_onDisconnected);
  // An error that leaves the socket unconnected is handled as a disconnect; the _ended check in
  // _onDisconnected keeps a following disconnected signal from acting twice.
  QObject::connect(&_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
    if (_socket.state() == QLocalSocket::UnconnectedState) _onDisconnected();
  });
}

HelperClient::~HelperClient() {
  close();
}

QCoro::Task<bool> HelperClient::open(int timeoutMs) {
  // Both flags are reset so that a closed or lost client can be opened again on the same socket.
  _ended = false;
  _closing = false;
  // A missing or refusing socket fails at once inside connectToServer(); only a busy helper
  // needs the wait.
  _socket.connectToServer(_path, QIODevice::ReadWrite);
  QDeadlineTimer deadline(timeoutMs);
  while (_socket.state() == QLocalSocket::ConnectingState && !deadline.hasExpired()) {
    co_await kelvra::nextSignal(&_socket, &QLocalSocket::stateChanged,
                                static_cast<int>(deadline.remainingTime()));
  }
  const bool ok = _socket.state() == QLocalSocket::ConnectedState;
  if (!ok) {
    _socket.abort();
    // Marking the failed attempt as ended makes isOpen false until the next open().
    _ended = true;
  }
  co_return ok;
}

bool HelperClient::isOpen() const {
  return !_ended && _socket.state() == QLocalSocket::ConnectedState;
}

void HelperClient::close() {
  if (_ended) return;
  // _ended is set before abort, so _onDisconnected returns early and emits no lost(); _progress
  // wakes pending requests, which see _ended and throw.
  _closing = true;
  _ended = true;
  _socket.abort();
  Q_EMIT _progress();
}

QCoro::Task<QJsonObject> HelperClient::request(QJsonObject message, int timeoutMs) {
  const QString code = QString::fromLatin1(HostCode::helperFailed);
  if (!isOpen()) throw HostError(code, QStringLiteral("no connection to the helper"));
  // Ids start at 1 and only grow; they are paired with replies only through their order in
  // _waiting.
  const quint64 id = ++_nextId;
  _waiting.append(id);
  QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
  line.append('\n');
  _socket.write(line);
  _socket.flush();

  QDeadlineTimer deadline(timeoutMs);
  while (!_replies.contains(id)) {
    // _ended is checked before the deadline, so a closed connection reports closure rather than a
    // timeout.
    if (_ended) {
      _waiting.removeAll(id);
      throw HostError(code, QStringLiteral("the helper closed the connection"));
    }
    const qint64 left = deadline.remainingTime();
    if (left <= 0) {
      _abandoned.insert(id);  // its late reply must not be taken for the next request's
      throw HostError(code, QStringLiteral("no answer from the helper"));
    }
    // Every _progress emission, whether for a reply, an event or the end of the connection, wakes
    // this loop to check again.
    co_await kelvra::nextSignal(this, &HelperClient::_progress, static_cast<int>(left));
  }
  co_return _replies.take(id);
}

void HelperClient::_onReadyRead() {
  _buffer.append(_socket.readAll());
  qsizetype newline;
  while ((newline = _buffer.indexOf('\n')) >= 0) {
    const QByteArray line = _buffer.left(newline);
    _buffer.remove(0, newline + 1);
    // A line that is not a JSON object parses to an empty object and is dropped.
    const QJsonObject message = QJsonDocument::fromJson(line).object();
    if (message.contains(QLatin1String("ok"))) {
      // The helper answers strictly in order: a reply belongs to the oldest request sent.
      if (_waiting.isEmpty()) continue;
      const quint64 id = _waiting.takeFirst();
      if (!_abandoned.remove(id)) _replies.insert(id, message);
    } else if (!message.isEmpty()) {
      Q_EMIT event(message);
    }
  }
  // Only the leftover partial line remains at this point, so this limits a line that has not yet
  // ended; the abort then ends the connection through the disconnect handlers.
  if (_buffer.size() > kMaxLine) {
    _buffer.clear();
    _socket.abort();
  }
  Q_EMIT _progress();
}

void HelperClient::_onDisconnected() {
  if (_ended) return;
  _ended = true;
  Q_EMIT _progress();
  if (!_closing) Q_EMIT lost();
}
