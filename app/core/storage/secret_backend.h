#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

// The store did not answer (no credential service, a refused or broken connection to it, a
// file that cannot be opened). Distinct from a stored map that does not decode.
class SecretStoreUnavailable : public std::runtime_error {
 public:
  explicit SecretStoreUnavailable(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// Saving the credential map failed.
class SecureStoreException : public std::runtime_error {
 public:
  explicit SecureStoreException(const QString& what)
      : std::runtime_error("SecureStoreException: " + what.toStdString()) {}
};

// Where the credential map's text lives: the platform's credential store or the encrypted file.
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // The stored text; absent when nothing is stored. Throws SecretStoreUnavailable when the
  // store does not answer. Text that cannot be decrypted or decoded is returned as it is (or
  // empty): the caller decides that it counts as an empty map.
  virtual QCoro::Task<std::optional<QByteArray>> load() = 0;
  // Replaces the stored text; returns once it is persisted. Throws SecureStoreException.
  virtual QCoro::Task<void> save(QByteArray text) = 0;
  // Removes whatever is stored (nothing stored is fine). Throws SecureStoreException.
  virtual QCoro::Task<void> erase() = 0;
  // Short name for debug lines: "keychain", "file".
  virtual QString name() const = 0;
};
