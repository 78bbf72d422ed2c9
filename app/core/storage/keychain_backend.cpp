#include "keychain_backend.h"

#include <qt6keychain/keychain.h>
#include <QCoro/QCoroSignal>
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

struct LaterDeleter {
  void operator()(QObject* o) const {
    if (o) o->deleteLater();
  }
};
}  // namespace

QCoro::Task<std::optional<QByteArray>> KeychainBackend::load() {
  if (!sessionBusReachable()) throw SecretStoreUnavailable(QString::fromLatin1(kNoBus));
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
  std::unique_ptr<QKeychain::DeletePasswordJob, LaterDeleter> job(new QKeychain::DeletePasswordJob(_service));
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(_key);
  co_await runJob(job.get());
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
    throw SecureStoreException(job->errorString());
}
