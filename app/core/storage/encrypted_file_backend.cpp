#include "encrypted_file_backend.h"

#include "core/async/off_thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
const QByteArray kMagic = QByteArrayLiteral("KVS1");

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray randomBytes(int n) {
  QByteArray out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
    throw SecureStoreException(QStringLiteral("no random bytes for the credential file"));
  return out;
}

// Creates the folder for an owner-only file (0700 when we make it).
void ensureFolder(const QString& file) {
  const QString folder = QFileInfo(file).absolutePath();
  if (QDir(folder).exists()) return;
  if (!QDir().mkpath(folder)) throw SecureStoreException(QStringLiteral("cannot create %1").arg(folder));
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Writes an owner-only file atomically; the temporary file is restricted before any byte goes in.
void writeOwnerOnly(const QString& path, const QByteArray& bytes) {
  ensureFolder(path);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw SecureStoreException(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
  if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw SecureStoreException(QStringLiteral("cannot restrict %1").arg(path));
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw SecureStoreException(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}
}  // namespace

QByteArray EncryptedFileBackend::encrypt(const QByteArray& key, const QByteArray& plain) {
  const QByteArray nonce = randomBytes(kNonceBytes);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  QByteArray cipher(plain.size(), '\0');
  QByteArray tag(kTagBytes, '\0');
  int len = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
  const auto* n = reinterpret_cast<const unsigned char*>(nonce.constData());
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k, n) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic.constData()),
                        static_cast<int>(kMagic.size())) == 1;
  if (ok && !plain.isEmpty())
    ok = EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                           reinterpret_cast<const unsigned char*>(plain.constData()),
                           static_cast<int>(plain.size())) == 1;
  int tail = 0;
  ok = ok &&
       EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + len, &tail) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) == 1;
  if (!ok) throw SecureStoreException(QStringLiteral("encryption failed"));
  return kMagic + nonce + cipher + tag;
}

std::optional<QByteArray> EncryptedFileBackend::decrypt(const QByteArray& key, const QByteArray& sealed) {
  if (key.size() != kKeyBytes || sealed.size() < kMagic.size() + kNonceBytes + kTagBytes ||
      !sealed.startsWith(kMagic))
    return std::nullopt;
  const QByteArray nonce = sealed.mid(kMagic.size(), kNonceBytes);
  const QByteArray cipher =
      sealed.mid(kMagic.size() + kNonceBytes, sealed.size() - kMagic.size() - kNonceBytes - kTagBytes);
  QByteArray tag = sealed.right(kTagBytes);
  QByteArray plain(cipher.size(), '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                         reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic.constData()),
                        static_cast<int>(kMagic.size())) == 1;
  if (ok && !cipher.isEmpty())
    ok = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                           reinterpret_cast<const unsigned char*>(cipher.constData()),
                           static_cast<int>(cipher.size())) == 1;
  int tail = 0;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) == 1;
  if (!ok) return std::nullopt;
  return plain;
}

bool EncryptedFileBackend::exists() const {
  return QFileInfo::exists(_dataPath);
}

namespace {
// From this size on the file is read, opened and written off the event loop.
constexpr qsizetype kOffThreadBytes = 64 * 1024;

std::optional<QByteArray> readKeyFile(const QString& keyPath) {
  QFile file(keyPath);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray key = file.readAll();
  if (key.size() != kKeyBytes) return std::nullopt;
  return key;
}

// The stored map's text; empty for a missing key, a damaged file or a foreign format (stored,
// but unusable). Touches only the two files: safe off the event loop.
std::optional<QByteArray> loadSealed(const QString& dataPath, const QString& keyPath) {
  QFile file(dataPath);
  if (!file.open(QIODevice::ReadOnly))
    throw SecretStoreUnavailable(QStringLiteral("cannot read %1: %2").arg(dataPath, file.errorString()));
  const QByteArray sealed = file.readAll();
  const auto key = readKeyFile(keyPath);
  if (!key) return QByteArray();
  return EncryptedFileBackend::decrypt(*key, sealed).value_or(QByteArray());
}

// The key to seal with: the stored one, or a new one stored first (the first save of all).
QByteArray keyForSaving(const QString& keyPath) {
  if (auto key = readKeyFile(keyPath)) return *key;
  const QByteArray key = randomBytes(kKeyBytes);
  writeOwnerOnly(keyPath, key);
  return key;
}
}  // namespace

QCoro::Task<std::optional<QByteArray>> EncryptedFileBackend::load() {
  if (!exists()) co_return std::nullopt;
  if (QFileInfo(_dataPath).size() < kOffThreadBytes) co_return loadSealed(_dataPath, _keyPath);
  // A large map (thousands of imported keys) is read and opened off the event loop.
  const QString path = _dataPath;
  const QString keyPath = _keyPath;
  auto job = kelvra::runOffThread([path, keyPath] { return loadSealed(path, keyPath); });
  std::optional<QByteArray> text = co_await std::move(job);
  co_return text;
}

QCoro::Task<void> EncryptedFileBackend::save(QByteArray text) {
  if (text.size() < kOffThreadBytes) {
    writeOwnerOnly(_dataPath, encrypt(keyForSaving(_keyPath), text));
    co_return;
  }
  // A large map (thousands of imported keys) is sealed and written off the event loop, with
  // the key made there too when this is the first save (random source set-up, a synced file).
  const QString path = _dataPath;
  const QString keyPath = _keyPath;
  auto job = kelvra::runOffThread(
      [path, keyPath, text] { writeOwnerOnly(path, encrypt(keyForSaving(keyPath), text)); });
  co_await std::move(job);
}

QCoro::Task<void> EncryptedFileBackend::erase() {
  if (QFileInfo::exists(_dataPath) && !QFile::remove(_dataPath))
    throw SecureStoreException(QStringLiteral("cannot remove %1").arg(_dataPath));
  QFile::remove(_keyPath);
  co_return;
}
