#pragma once

// Shared by the tests that talk to the service emulator over real HTTP on loopback: an
// emulator on a free port, a credential store in a private folder (encrypted file) and an
// AuthState wired to both.

#include "core/api/api_client.h"
#include "core/async/wait_task.h"
#include "core/l10n/l.h"
#include "core/storage/secure_store.h"
#include "fake_service.h"
#include "features/auth/auth_state.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Runs a task to completion and returns the exception it threw (or null).
template <class T>
std::exception_ptr failureOf(QCoro::Task<T>&& task) {
  try {
    kelvra::waitTask(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

inline QString textOf(const std::exception_ptr& e) {
  if (!e) return QStringLiteral("<no failure>");
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return failureText(ex);
  }
  return {};
}

template <class E>
bool isA(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Restores the interface language after a test that switches it.
struct LangGuard {
  AppLang saved = L::lang;
  explicit LangGuard(AppLang lang) { L::lang = lang; }
  ~LangGuard() { L::lang = saved; }
};

struct ServiceFixture : ::testing::Test {
  QTemporaryDir dir;
  FakeService service;
  std::unique_ptr<SecureStore> store;
  std::unique_ptr<AuthState> auth;

  void SetUp() override {
    ASSERT_NE(service.start(), 0);
    store = std::make_unique<SecureStore>(storeOptions());
    auth = std::make_unique<AuthState>(api(), store.get());
  }

  SecureStore::Options storeOptions() const {
    SecureStore::Options o;
    o.mode = SecureStore::Mode::file;
    o.filePath = dir.filePath(QStringLiteral("secure/store.bin"));
    o.keyPath = dir.filePath(QStringLiteral("secure/store.key"));
    return o;
  }

  // Time-outs capped so that the time-out path takes a fraction of a second.
  ApiConfig api(int timeoutCapMs = 1500) const {
    ApiConfig c(service.origin());
    c.timeoutCapMs = timeoutCapMs;
    return c;
  }

  void signIn(const QString& email = QStringLiteral("demo@kelvra.test")) {
    QCoro::waitFor(auth->loginWithEmail(email, QString::fromLatin1(FakeService::kDemoPassword)));
    ASSERT_EQ(auth->status(), AuthStatus::signedIn) << auth->errorOrEmpty().toStdString();
    // The account info fetch that a sign-in starts is let finish, so that it never races
    // with what the test does next.
    ASSERT_TRUE(testsupport::waitUntil([&] { return auth->plan().has_value(); }));
  }

  std::optional<QString> stored(const char* key) {
    return QCoro::waitFor(store->read(QString::fromLatin1(key)));
  }

  static FakeService::Script answer(int status, QByteArray body, int times = 1) {
    FakeService::Script s;
    s.status = status;
    s.body = std::move(body);
    s.times = times;
    return s;
  }
  static FakeService::Script delayed(int delayMs, int times = 1) {
    FakeService::Script s;
    s.delayMs = delayMs;
    s.times = times;
    return s;
  }
};
