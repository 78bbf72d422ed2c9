#include "tcp_probe.h"

#include "host.h"

#include <QCoro/QCoroAbstractSocket>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {
const QString kCode = QStringLiteral("probe_failed");

QString timedOut(int timeoutMs) {
  return QStringLiteral("timed out after %1 ms").arg(timeoutMs);
}
}  // namespace

namespace TcpProbe {
QCoro::Task<int> connectTime(QString host, int port, int timeoutMs) {
  const QString& code = kCode;
  if (host.isEmpty() || port <= 0 || port > 65535)
    throw HostError(code, QStringLiteral("bad address %1:%2").arg(host).arg(port));
  QTcpSocket socket;
  // Measure the way to the server itself, not to a system proxy in between.
  socket.setProxy(QNetworkProxy::NoProxy);
  QElapsedTimer timer;
  timer.start();
  const bool connected = co_await qCoro(socket).connectToHost(
      host, static_cast<quint16>(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol,
      std::chrono::milliseconds(timeoutMs));
  const int elapsed = static_cast<int>(timer.elapsed());
  if (!connected) {
    const QString why = socket.state() == QAbstractSocket::ConnectedState ||
                                socket.error() == QAbstractSocket::UnknownSocketError
                            ? timedOut(timeoutMs)
                            : socket.errorString();
    throw HostError(code, why);
  }
  socket.abort();
  co_return elapsed;
}
}  // namespace TcpProbe

namespace {
// What the probing thread hands over: answers not yet taken by the owner's thread.
struct Mailbox {
  QMutex mutex;
  QList<TcpAnswer> answers;
  bool done = false;
};

// Lives on the probing thread: keeps up to `window` sockets connecting, times each, and
// posts what it has to the run at most once per batch interval.
class Prober {
 public:
  Prober(QList<TcpTarget> targets, int timeoutMs, int window, int batchMs, std::shared_ptr<Mailbox> box,
         std::function<void()> post, std::function<void()> done)
      : _targets(std::move(targets)),
        _timeoutMs(timeoutMs),
        _window(std::max(1, window)),
        _box(std::move(box)),
        _post(std::move(post)),
        _done(std::move(done)) {
    _batch.setSingleShot(true);
    _batch.setInterval(batchMs);
    QObject::connect(&_batch, &QTimer::timeout, &_context, [this] { _send(); });
  }

  void start() {
    _fill();
    if (_open == 0) _finish();
  }

 private:
  void _fill() {
    while (_open < _window && _next < _targets.size()) _probe(static_cast<int>(_next++));
  }

  void _probe(int index) {
    const TcpTarget& target = _targets.at(index);
    if (target.host.isEmpty() || target.port <= 0 || target.port > 65535) {
      _answer({index, std::nullopt, QStringLiteral("bad address %1:%2").arg(target.host).arg(target.port)});
      return;
    }
    ++_open;
    auto* socket = new QTcpSocket(&_context);
    // Measure the way to the server itself, not to a system proxy in between.
    socket->setProxy(QNetworkProxy::NoProxy);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    auto clock = std::make_shared<QElapsedTimer>();
    const auto end = [this, socket, index](std::optional<int> ms, QString why) {
      if (socket->property("answered").toBool()) return;
      socket->setProperty("answered", true);
      socket->disconnect(&_context);
      socket->abort();
      socket->deleteLater();
      --_open;
      _answer({index, ms, std::move(why)});
      _fill();
      if (_open == 0 && _next >= _targets.size()) _finish();
    };
    QObject::connect(socket, &QTcpSocket::connected, &_context,
                     [end, clock] { end(static_cast<int>(clock->elapsed()), QString()); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &_context,
                     [end, socket] { end(std::nullopt, socket->errorString()); });
    QObject::connect(timer, &QTimer::timeout, &_context,
                     [end, timeoutMs = _timeoutMs] { end(std::nullopt, timedOut(timeoutMs)); });
    clock->start();
    timer->start(_timeoutMs);
    socket->connectToHost(target.host, static_cast<quint16>(target.port));
  }

  void _answer(TcpAnswer answer) {
    {
      QMutexLocker lock(&_box->mutex);
      _box->answers.append(std::move(answer));
    }
    if (!_batch.isActive()) _batch.start();
  }

  void _send() { _post(); }

  void _finish() {
    if (_finished) return;
    _finished = true;
    _batch.stop();
    {
      QMutexLocker lock(&_box->mutex);
      _box->done = true;
    }
    _post();
    _done();
  }

  const QList<TcpTarget> _targets;
  const int _timeoutMs;
  const int _window;
  std::shared_ptr<Mailbox> _box;
  std::function<void()> _post;
  std::function<void()> _done;
  QObject _context;  // owns the sockets; the connections end with it
  QTimer _batch;
  qsizetype _next = 0;
  int _open = 0;
  bool _finished = false;
};

class ThreadedProbeRun : public TcpProbeRun {
 public:
  ThreadedProbeRun(QList<TcpTarget> targets, int timeoutMs, int window, int batchMs, QObject* owner)
      : TcpProbeRun(owner), _box(std::make_shared<Mailbox>()) {
    // The thread posts to this object only while it runs, and the destructor waits for it to
    // end, so the object it posts to is always there.
    _thread.reset(
        QThread::create([this, box = _box, targets = std::move(targets), timeoutMs, window, batchMs] {
          QEventLoop loop;
          Prober prober(
              targets, timeoutMs, window, batchMs, box,
              [this] {
                QMetaObject::invokeMethod(
                    this, [this] { _take(); }, Qt::QueuedConnection);
              },
              [&loop] { loop.quit(); });
          prober.start();
          if (!box->done) loop.exec();
        }));
    _thread->setObjectName(QStringLiteral("tcp-probe"));
    _thread->start();
  }

  ~ThreadedProbeRun() override {
    // Ends the thread's event loop wherever it is; the prober then closes its sockets.
    _thread->quit();
    _thread->wait();
  }

 private:
  void _take() {
    QList<TcpAnswer> batch;
    bool done = false;
    {
      QMutexLocker lock(&_box->mutex);
      batch.swap(_box->answers);
      done = _box->done;
    }
    QPointer<ThreadedProbeRun> self(this);
    if (!batch.isEmpty()) emit answered(batch);
    if (self && done && !_finished) {
      _finished = true;
      emit finished();
    }
  }

  std::shared_ptr<Mailbox> _box;
  std::unique_ptr<QThread> _thread;
  bool _finished = false;
};
}  // namespace

namespace TcpProbe {
TcpProbeRun* startMany(QList<TcpTarget> targets, int timeoutMs, int window, QObject* owner, int batchMs) {
  return new ThreadedProbeRun(std::move(targets), timeoutMs, window, batchMs, owner);
}
}  // namespace TcpProbe
