#pragma once

#include "core/storage/secret_backend.h"

// The credential map as one item of the platform's credential store through QtKeychain: the
// Secret Service on Linux (gnome-keyring, KWallet), the login keychain on macOS. The insecure
// plain-text fallback of QtKeychain is never enabled. The calls run on a thread of their own and
// complete on the caller's event loop.
class KeychainBackend : public SecretBackend {
 public:
  // `service` and `key` name the item (service "KelvraVPN", key "vpnkelvra_secure_store").
  KeychainBackend(QString service, QString key) : _service(std::move(service)), _key(std::move(key)) {}

  QCoro::Task<std::optional<QByteArray>> load() override;
  QCoro::Task<void> save(QByteArray text) override;
  QCoro::Task<void> erase() override;
  QString name() const override { return QStringLiteral("keychain"); }

 private:
  QString _service;
  QString _key;
};
