#include "keychain_backend.h"

#include "core/async/off_thread.h"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace {
// Every call to the credential store runs on one thread of its own. The first one of a process
// loads the Secret Service client libraries and connects to the session bus, which may first
// have to be started: tens of milliseconds of blocking work that the window's event loop
// (building the first frame meanwhile) need not wait for. One thread, because QtKeychain queues
// its jobs through an object of the thread that first used it. Between calls the thread runs no
// event loop: the bus libraries' events (a bus that goes away, say) are seen only while a call
// runs, as they were on the window's loop before.
class KeyringThread : public QThread {
 public:
  static KeyringThread& instance() {
    static KeyringThread* thread = [] {
      auto* t = new KeyringThread;
      t->setObjectName(QStringLiteral("keyring"));
      t->start();
      // Ended with the application; a call still waiting on the bus (bounded by its time-outs)
      // is not waited for longer than this.
      qAddPostRoutine([] {
        KeyringThread& self = instance();
        {
          const std::lock_guard<std::mutex> lock(self._mutex);
          self._stop = true;
        }
        self._wake.notify_one();
        self.wait(QDeadlineTimer(2000));
      });
      return t;
    }();
    return *thread;
  }

  void post(std::function<void()> task) {
    {
      const std::lock_guard<std::mutex> lock(_mutex);
      _tasks.push_back(std::move(task));
    }
    _wake.notify_one();
  }

 protected:
  void run() override {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait(lock, [this] { return _stop || !_tasks.empty(); });
        if (_stop) return;
        task = std::move(_tasks.front());
        _tasks.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _tasks;
  bool _stop = false;
};

template <class F>
auto onKeyringThread(F fn) {
  return kelvra::runPosted(
      [](std::function<void()> task) { KeyringThread::instance().post(std::move(task)); }, std::move(fn));
}

// Starts the job and runs this thread's loop until finished(). The connection is made before
// start() because a job without a backend may finish inside start().
void runJob(QKeychain::Job* job) {
  QEventLoop loop;
  bool done = false;
  QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
    done = true;
    loop.quit();
  });
  job->start();
  if (!done) loop.exec();
}

// On Linux every credential store (the Secret Service, KWallet) answers on the session bus. With
// no bus to reach (no address, no bus socket in the runtime folder, no display to start one
// for), asking QtKeychain would only spend milliseconds loading its libraries and failing to
// connect, at every start of a headless session.
bool sessionBusReachable() {
#if defined(Q_OS_LINUX)
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"))) return true;
  return !qEnvironmentVariableIsEmpty("DISPLAY");
#else
  return true;
#endif
}
const char* const kNoBus = "no session bus";
const char* const kNoStore = "no credential store on the session bus";

#if defined(Q_OS_LINUX)
// The bus names QtKeychain talks to: the Secret Service, and KWallet on KDE desktops.
const QStringList& storeNames() {
  static const QStringList names{QStringLiteral("org.freedesktop.secrets"),
                                 QStringLiteral("org.kde.kwalletd6"), QStringLiteral("org.kde.kwalletd5")};
  return names;
}

// The bus itself answers at once. A store that is listed for activation but never takes its name
// (a broken or half-installed keyring) would instead leave QtKeychain waiting for the full D-Bus
// time-out, about 25 s, at every start; a keyring that works starts well inside the bound below.
constexpr int kBusAskMs = 2000;
constexpr int kStoreStartMs = 3000;

QDBusMessage askBus(QDBusConnection& bus, const QString& method, const QVariantList& args, int timeoutMs) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"), method);
  call.setArguments(args);
  return bus.call(call, QDBus::Block, timeoutMs);
}

QStringList askBusForNames(QDBusConnection& bus, const QString& method) {
  const QDBusMessage reply = askBus(bus, method, QVariantList(), kBusAskMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QStringList();
  return reply.arguments().first().toStringList();
}
#endif

// Whether a credential store answers on the session bus: one runs, or the bus starts one within a
// few seconds. If the bus cannot be asked at all, QtKeychain could not reach a store either.
bool storeOnBus() {
#if defined(Q_OS_LINUX)
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QStringList owned = askBusForNames(bus, QStringLiteral("ListNames"));
  for (const QString& name : storeNames())
    if (owned.contains(name)) return true;
  const QStringList activatable = askBusForNames(bus, QStringLiteral("ListActivatableNames"));
  for (const QString& name : storeNames()) {
    if (!activatable.contains(name)) continue;
    const QDBusMessage reply =
        askBus(bus, QStringLiteral("StartServiceByName"), {name, QVariant::fromValue(0u)}, kStoreStartMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
  }
  return false;
#else
  return true;
#endif
}

struct LaterDeleter {
  void operator()(QObject* o) const {
    if (o) o->deleteLater();
  }
};

template <class J>
std::unique_ptr<J, LaterDeleter> makeJob(const QString& service, const QString& key) {
  std::unique_ptr<J, LaterDeleter> job(new J(service));
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

// The three operations, each run whole on the keyring thread.
std::optional<QByteArray> loadHere(const QString& service, const QString& key) {
  if (!storeOnBus()) throw SecretStoreUnavailable(QString::fromLatin1(kNoStore));
  auto job = makeJob<QKeychain::ReadPasswordJob>(service, key);
  runJob(job.get());
  switch (job->error()) {
    case QKeychain::NoError:
      return job->textData().toUtf8();
    case QKeychain::EntryNotFound:
      return std::nullopt;
    default:
      throw SecretStoreUnavailable(job->errorString());
  }
}

void saveHere(const QString& service, const QString& key, const QByteArray& text) {
  if (!storeOnBus()) throw SecureStoreException(QString::fromLatin1(kNoStore));
  auto job = makeJob<QKeychain::WritePasswordJob>(service, key);
  job->setTextData(QString::fromUtf8(text));
  runJob(job.get());
  if (job->error() != QKeychain::NoError) throw SecureStoreException(job->errorString());
}

void eraseHere(const QString& service, const QString& key) {
  if (!storeOnBus()) throw SecureStoreException(QString::fromLatin1(kNoStore));
  auto job = makeJob<QKeychain::DeletePasswordJob>(service, key);
  runJob(job.get());
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
    throw SecureStoreException(job->errorString());
}
}  // namespace

QCoro::Task<std::optional<QByteArray>> KeychainBackend::load() {
  if (!sessionBusReachable()) throw SecretStoreUnavailable(QString::fromLatin1(kNoBus));
  auto call = onKeyringThread([service = _service, key = _key] { return loadHere(service, key); });
  std::optional<QByteArray> text = co_await std::move(call);
  co_return text;
}

QCoro::Task<void> KeychainBackend::save(QByteArray text) {
  if (!sessionBusReachable()) throw SecureStoreException(QString::fromLatin1(kNoBus));
  auto call = onKeyringThread([service = _service, key = _key, text] { saveHere(service, key, text); });
  co_await std::move(call);
}

QCoro::Task<void> KeychainBackend::erase() {
  if (!sessionBusReachable()) throw SecureStoreException(QString::fromLatin1(kNoBus));
  auto call = onKeyringThread([service = _service, key = _key] { eraseHere(service, key); });
  co_await std::move(call);
}
