#pragma once

#include "core/state/async_queue_lock.h"
#include "core/storage/secret_backend.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class EncryptedFileBackend;

// Every key of the credential map, declared once.
namespace SecureKeys {
inline constexpr const char* accessToken = "vpnkelvra_access_token";
inline constexpr const char* refreshToken = "vpnkelvra_refresh_token";
inline constexpr const char* userEmail = "vpnkelvra_user_email";
inline constexpr const char* customKeys = "vpnkelvra_custom_keys";
inline constexpr const char* blockedApps = "vpnkelvra_blocked_apps";
}  // namespace SecureKeys

// The credential map: one JSON object of text keys and text values, kept in the platform's
// credential store or, where none answers, in an owner-only encrypted file. Nothing is held in
// memory: every operation reads the store afresh. Operations run strictly one at a time, in
// the order in which they were called, so concurrent writers (a token refresh and a key
// import) never lose each other's changes.
//
// On the first operation of the process the backend is chosen (automatic mode: the credential
// store when it answers, else the file) and older copies are folded in: a plain legacy file
// (~/.kelvravpn/secure.json) and, once a credential store answers again, a map left in the
// encrypted file. Only keys the store does not hold yet are copied; the old copy is removed
// afterwards (a copy that cannot be removed is tried again at the next start).
class SecureStore : public QObject {
  Q_OBJECT
 public:
  enum class Mode { automatic, keychain, file };

  struct Options {
    Mode mode = Mode::automatic;
    QString keychainService = QStringLiteral("KelvraVPN");
    QString keychainKey = QStringLiteral("vpnkelvra_secure_store");
    QString filePath;    // the encrypted map
    QString keyPath;     // its key
    QString legacyPath;  // the plain map of older installations; empty: none
    // The application's defaults: the file in the user's data folder, its key in the user's
    // configuration folder, the legacy file under $HOME. KELVRA_SECURE_STORE=keychain|file
    // fixes the mode and KELVRA_SECURE_DIR puts both files in one folder (tests, scripts).
    static Options defaults();
  };

  explicit SecureStore(Options options, QObject* parent = nullptr);
  // For tests: any primary backend, with or without a fallback.
  SecureStore(std::unique_ptr<SecretBackend> primary, std::unique_ptr<EncryptedFileBackend> fallback,
              QString legacyPath, QObject* parent = nullptr);
  ~SecureStore() override;

  // The store that serves the whole process (made with Options::defaults() on first use).
  static SecureStore& shared();

  // The value under `key`; absent for a missing key or a missing, unreadable or undecodable map.
  QCoro::Task<std::optional<QString>> read(QString key);
  // Sets `key`. An undecodable map counts as empty; a store that does not answer, or fails to
  // save, makes the call fail with SecureStoreException.
  QCoro::Task<void> write(QString key, QString value);
  // Removes `key`; the map is written back only when the key was there.
  QCoro::Task<void> remove(QString key);

  // "keychain" or "file" once the first operation has chosen; empty before.
  QString backendName() const;

 private:
  QCoro::Task<void> _prepare();
  // Adds to the active map the string entries it does not have yet, keeping its own.
  QCoro::Task<void> _addMissing(const QJsonObject& entries);
  QCoro::Task<void> _foldIn(SecretBackend* from, const QString& what);
  QCoro::Task<void> _migrateLegacy();
  // The map; empty when it is missing or does not decode. Throws SecretStoreUnavailable
  // when the store does not answer.
  QCoro::Task<QJsonObject> _loadMap(SecretBackend* backend);
  QCoro::Task<void> _saveMap(const QJsonObject& map);

  Mode _mode;
  std::unique_ptr<SecretBackend> _primary;
  std::unique_ptr<EncryptedFileBackend> _fallback;
  QString _legacyPath;
  SecretBackend* _active = nullptr;
  bool _prepared = false;
  AsyncQueueLock _lock{this};
};
