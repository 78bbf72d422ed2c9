#include "keychain_backend.h"

#include <qt6keychain/keychain.h>
#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>

#include <memory>

namespace {
// Starts the job and waits for finished(). The connection is made before start() because a
// job without a backend may finish inside start().
QCoro::Task<void> runJob(QKeychain::Job* job) {
  bool done = false;
  const auto connection = QObject::connect(job, &QKeychain::Job::finished, job, [&done] { done = true; });
  job->start();
  if (!done) co_await qCoro(job, &QKeychain::Job::finished);
  QObject::disconnect(connection);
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

// A call to the bus itself, built outside the coroutine below.
QDBusMessage busCall(const QString& method, const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"), method);
  call.setArguments(args);
  return call;
}

QCoro::Task<QDBusMessage> askBus(QString method, QVariantList args, int timeoutMs) {
  const QDBusMessage call = busCall(method, args);
  QDBusConnection bus = QDBusConnection::sessionBus();
  co_return co_await bus.asyncCall(call, timeoutMs);
}

QCoro::Task<QStringList> askBusForNames(QString method) {
  const QDBusMessage reply = co_await askBus(method, QVariantList(), kBusAskMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return QStringList();
  co_return reply.arguments().first().toStringList();
}
#endif

// Whether a credential store answers on the session bus: one runs, or the bus starts one within a
// few seconds. If the bus cannot be asked at all, QtKeychain could not reach a store either.
QCoro::Task<bool> storeOnBus() {
#if defined(Q_OS_LINUX)
  if (!QDBusConnection::sessionBus().isConnected()) co_return false;
  const QString listNames = QString::fromLatin1("ListNames");
  const QString listActivatable = QString::fromLatin1("ListActivatableNames");
  const QString start = QString::fromLatin1("StartServiceByName");
  const QStringList owned = co_await askBusForNames(listNames);
  for (const QString& name : storeNames())
    if (owned.contains(name)) co_return true;
  const QStringList activatable = co_await askBusForNames(listActivatable);
  for (const QString& name : storeNames()) {
    if (!activatable.contains(name)) continue;
    QVariantList args;
    args << name << QVariant::fromValue(0u);
    const QDBusMessage reply = co_await askBus(start, args, kStoreStartMs);
    if (reply.type() == QDBusMessage::ReplyMessage) co_return true;
  }
  co_return false;
#else
  co_return true;
#endif
}

struct LaterDeleter {
  void operator()(QObject* o) const {
    if (o) o->deleteLater();
  }
};
}  // namespace

QCoro::Task<std::optional<QByteArray>> KeychainBackend::load() {
  if (!sessionBusReachable()) throw SecretStoreUnavailable(QString::fromLatin1(kNoBus));
  if (!co_await storeOnBus()) throw SecretStoreUnavailable(QString::fromLatin1(kNoStore));
  std::unique_ptr<QKeychain::ReadPasswordJob, LaterDeleter> job(new QKeychain::ReadPasswordJob(_service));
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(_key);
  co_await runJob(job.get());
  switch (job->error()) {
    case QKeychain::NoError:
      co_return job->textData().toUtf8();
    case QKeychain::EntryNotFound:
      co_return std::nullopt;
    default:
      throw SecretStoreUnavailable(job->errorString());
  }
}

QCoro::Task<void> KeychainBackend::save(QByteArray text) {
  if (!sessionBusReachable()) throw SecureStoreException(QString::fromLatin1(kNoBus));
  if (!co_await storeOnBus()) throw SecureStoreException(QString::fromLatin1(kNoStore));
  std::unique_ptr<QKeychain::WritePasswordJob, LaterDeleter> job(new QKeychain::WritePasswordJob(_service));
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(_key);
  job->setTextData(QString::fromUtf8(text));
  co_await runJob(job.get());
  if (job->error() != QKeychain::NoError) throw SecureStoreException(job->errorString());
}

QCoro::Task<void> KeychainBackend::erase() {
  if (!sessionBusReachable()) throw SecureStoreException(QString::fromLatin1(kNoBus));
  if (!co_await storeOnBus()) throw SecureStoreException(QString::fromLatin1(kNoStore));
  std::unique_ptr<QKeychain::DeletePasswordJob, LaterDeleter> job(new QKeychain::DeletePasswordJob(_service));
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(_key);
  co_await runJob(job.get());
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
    throw SecureStoreException(job->errorString());
}
