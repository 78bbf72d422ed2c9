#pragma once

#include "core/storage/secret_backend.h"

// The credential map where no credential store answers: a file encrypted at rest with
// AES-256-GCM, readable only by its owner (mode 0600, folder 0700).
//
// Key handling: a random 256-bit key is made on the first save and kept in a separate file
// (mode 0600) beside the user's configuration, not in the data folder that holds the
// encrypted map. What this protects against: the map leaking on its own (a copied, synced or
// backed-up data folder, a file handed over for support) and silent tampering (the GCM tag
// fails, the map then reads as empty). It does not protect against a process running as the
// same user or as root, which can read the key file as well: that needs a credential store.
//
// File layout: "KVS1" | 12-byte nonce | ciphertext | 16-byte tag, with "KVS1" as associated
// data. Every save uses a fresh nonce and replaces the file atomically.
class EncryptedFileBackend : public SecretBackend {
 public:
  EncryptedFileBackend(QString dataPath, QString keyPath)
      : _dataPath(std::move(dataPath)), _keyPath(std::move(keyPath)) {}

  QCoro::Task<std::optional<QByteArray>> load() override;
  QCoro::Task<void> save(QByteArray text) override;
  QCoro::Task<void> erase() override;
  QString name() const override { return QStringLiteral("file"); }

  bool exists() const;
  const QString& dataPath() const { return _dataPath; }
  const QString& keyPath() const { return _keyPath; }

  // The encryption itself, exposed for tests. decrypt returns absent for a wrong key, a
  // damaged file or a foreign format.
  static QByteArray encrypt(const QByteArray& key, const QByteArray& plain);
  static std::optional<QByteArray> decrypt(const QByteArray& key, const QByteArray& sealed);

 private:
  QString _dataPath;
  QString _keyPath;
};
