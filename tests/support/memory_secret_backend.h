#pragma once

#include "core/storage/secret_backend.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

// A credential store in memory for tests: answers after a short, configurable delay (so that
// operations really interleave), can be switched off (SecretStoreUnavailable on load and
// save) and counts its saves.
class MemorySecretBackend : public SecretBackend {
 public:
  std::optional<QByteArray> stored;
  bool available = true;
  int saves = 0;
  int delayMs = 1;

  QCoro::Task<std::optional<QByteArray>> load() override {
    co_await pause();
    if (!available) throw SecretStoreUnavailable(QStringLiteral("no credential service"));
    // An explicit copy: GCC 12 moves from a member named in co_return.
    std::optional<QByteArray> copy = stored;
    co_return copy;
  }
  QCoro::Task<void> save(QByteArray text) override {
    co_await pause();
    if (!available) throw SecureStoreException(QStringLiteral("no credential service"));
    stored = text;
    ++saves;
  }
  QCoro::Task<void> erase() override {
    stored.reset();
    co_return;
  }
  QString name() const override { return QStringLiteral("memory"); }

 private:
  QCoro::Task<void> pause() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delayMs);
    co_await timer;
  }
};
