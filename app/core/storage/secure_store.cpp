/*
 * Keeps the credential map as compact JSON text in one SecretBackend, and every read, write and
 * remove runs one at a time through _lock. Each call first runs _prepare, which picks _active once
 * and folds older copies in, then loads the whole map, changes it and saves it whole. Texts of 64
 * KiB or more are encoded or decoded with runOffThread. Write and remove turn a store that does
 * not answer into SecureStoreException, so a map that was never read is never saved over the
 * stored one.
 */
#include "secure_store.h"

#include "core/storage/encrypted_file_backend.h"
#include "core/storage/keychain_backend.h"

#include "core/async/off_thread.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {
void debugLine(const QString& text) {
  qDebug().noquote() << QStringLiteral("[KelvraVPN] ") + text;
}

// From this size on the map's text is made and read off the event loop (a map that holds
// thousands of imported keys takes tens of milliseconds either way).
constexpr qsizetype kOffThreadBytes = 64 * 1024;

// Roughly how long the map's text will be: the map holds a few texts, one of them possibly large.
qsizetype textSize(const QJsonObject& map) {
  qsizetype size = 0;
  // Sums the characters of keys and string values; other values count as zero and JSON quoting is
  // ignored, so this is only an estimate for the threshold.
  for (auto it = map.begin(); it != map.end(); ++it) size += it.key().size() + it.value().toString().size();
  return size;
}

std::optional<QJsonObject> decodeMap(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  // Invalid JSON and valid JSON that is not an object, such as an array, both count as
  // undecodable.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}
}  // namespace

SecureStore::Options SecureStore::Options::defaults() {
  Options o;
  const QString mode = qEnvironmentVariable("KELVRA_SECURE_STORE");
  // Any other value, including none at all, leaves the mode automatic.
  if (mode == QLatin1String("keychain")) o.mode = Mode::keychain;
  if (mode == QLatin1String("file")) o.mode = Mode::file;
  const QString dir = qEnvironmentVariable("KELVRA_SECURE_DIR");
  if (!dir.isEmpty()) {
    o.filePath = QDir(dir).filePath(QStringLiteral("secure-store.bin"));
    o.keyPath = QDir(dir).filePath(QStringLiteral("secure-store.key"));
  } else {
    o.filePath = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                     .filePath(QStringLiteral("secure-store.bin"));
    o.keyPath = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                    .filePath(QStringLiteral("secure-store.key"));
  }
  QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) home = QStringLiteral(".");
  o.legacyPath = QDir(home).filePath(QStringLiteral(".kelvravpn/secure.json"));
  return o;
}

SecureStore::SecureStore(Options options, QObject* parent)
    : SecureStore(std::make_unique<KeychainBackend>(options.keychainService, options.keychainKey),
                  std::make_unique<EncryptedFileBackend>(options.filePath, options.keyPath),
                  options.legacyPath, parent) {
  // Set after delegating, because the delegated constructor always starts in automatic mode.
  _mode = options.mode;
}

SecureStore::SecureStore(std::unique_ptr<SecretBackend> primary,
                         std::unique_ptr<EncryptedFileBackend> fallback, QString legacyPath, QObject* parent)
    : QObject(parent),
      _mode(Mode::automatic),
      _primary(std::move(primary)),
      _fallback(std::move(fallback)),
      _legacyPath(std::move(legacyPath)) {}

SecureStore::~SecureStore() = default;

SecureStore& SecureStore::shared() {
  // Lives until the process ends; callers may still be finishing operations at exit.
  static SecureStore* store = new SecureStore(Options::defaults());
  return *store;
}

QString SecureStore::backendName() const {
  return _active ? _active->name() : QString();
}

QCoro::Task<QJsonObject> SecureStore::_loadMap(SecretBackend* backend) {
  const std::optional<QByteArray> text = co_await backend->load();
  if (!text) co_return QJsonObject();
  // A 1 KiB text is decoded inline; one of 65536 bytes or more goes to another thread.
  if (text->size() < kOffThreadBytes) co_return decodeMap(*text).value_or(QJsonObject());
  // A large map (thousands of imported keys) is decoded off the event loop.
  const QByteArray bytes = *text;
  auto job = kelvra::runOffThread([bytes] { return decodeMap(bytes).value_or(QJsonObject()); });
  QJsonObject map = co_await std::move(job);
  co_return map;
}

QCoro::Task<void> SecureStore::_saveMap(const QJsonObject& map) {
  QByteArray text;
  if (textSize(map) < kOffThreadBytes) {
    text = QJsonDocument(map).toJson(QJsonDocument::Compact);
  } else {
    const QJsonObject copy = map;
    auto job = kelvra::runOffThread([copy] { return QJsonDocument(copy).toJson(QJsonDocument::Compact); });
    text = co_await std::move(job);
  }
  co_await _active->save(text);
}

QCoro::Task<void> SecureStore::_prepare() {
  if (_prepared) co_return;
  // Set before the first await, so the choice is made once per object; _lock already keeps a
  // second caller out until this one finishes.
  _prepared = true;
  if (_mode == Mode::file && _fallback) {
    _active = _fallback.get();
  } else if (_mode == Mode::keychain || !_fallback) {
    _active = _primary.get();
  } else {
    // The load is only a probe: its map is discarded, and any exception from it,
    // SecretStoreUnavailable or otherwise, selects the file.
    try {
      co_await _primary->load();
      _active = _primary.get();
    } catch (const std::exception& e) {
      debugLine(QStringLiteral("credential store unavailable (%1); using the encrypted file")
                    .arg(QString::fromUtf8(e.what())));
      _active = _fallback.get();
    }
    // A map kept in the file while no credential store answered moves into the store.
    if (_active == _primary.get() && _fallback->exists())
      co_await _foldIn(_fallback.get(), QStringLiteral("file"));
  }
  // Runs in every mode, after the active backend is chosen, so the legacy entries land in that
  // backend.
  co_await _migrateLegacy();
}

QCoro::Task<void> SecureStore::_addMissing(const QJsonObject& entries) {
  QJsonObject current = co_await _loadMap(_active);
  bool changed = false;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    // Keys the active map already holds win, and non-string values are skipped.
    if (it.value().isString() && !current.contains(it.key())) {
      current.insert(it.key(), it.value());
      changed = true;
    }
  }
  if (changed) co_await _saveMap(current);
}

QCoro::Task<void> SecureStore::_foldIn(SecretBackend* from, const QString& what) {
  try {
    const QJsonObject old = co_await _loadMap(from);
    co_await _addMissing(old);
    // Erasing comes after the copy, so a failed copy leaves the file for the next start; if only
    // the erase fails, the next fold finds every key present and saves nothing.
    co_await from->erase();
  } catch (const std::exception& e) {
    debugLine(QStringLiteral("moving the %1 credentials failed: %2").arg(what, QString::fromUtf8(e.what())));
  }
}

QCoro::Task<void> SecureStore::_migrateLegacy() {
  if (_legacyPath.isEmpty() || !QFileInfo::exists(_legacyPath)) co_return;
  QFile file(_legacyPath);
  QJsonObject legacy;
  // An unreadable or undecodable legacy file becomes an empty map, so nothing is copied and the
  // file is then removed.
  if (file.open(QIODevice::ReadOnly)) legacy = decodeMap(file.readAll()).value_or(QJsonObject());
  file.close();
  try {
    co_await _addMissing(legacy);
  } catch (const std::exception& e) {
    // Not copied: the file stays for the next start.
    debugLine(QStringLiteral("legacy credentials migration failed: %1").arg(QString::fromUtf8(e.what())));
    co_return;
  }
  if (!QFile::remove(_legacyPath)) debugLine(QStringLiteral("legacy credentials file could not be removed"));
}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key) {
  auto guard = co_await _lock.acquire();
  co_await _prepare();
  QJsonObject map;
  // Any exception, not only SecretStoreUnavailable, is logged and read as an absent value.
  try {
    map = co_await _loadMap(_active);
  } catch (const std::exception& e) {
    debugLine(QStringLiteral("secure store read failed: %1").arg(QString::fromUtf8(e.what())));
    co_return std::nullopt;
  }
  const QJsonValue v = map.value(key);
  if (!v.isString()) co_return std::nullopt;
  co_return v.toString();
}

QCoro::Task<void> SecureStore::write(QString key, QString value) {
  auto guard = co_await _lock.acquire();
  co_await _prepare();
  QJsonObject map;
  try {
    map = co_await _loadMap(_active);
  } catch (const SecretStoreUnavailable& e) {
    // Writing a map we could not read would wipe every other entry.
    throw SecureStoreException(
        QStringLiteral("the credential store did not answer: %1").arg(QString::fromUtf8(e.what())));
  }
  // The threshold looks only at the new value's length, not at the rest of the map.
  if (value.size() < kOffThreadBytes) {
    map.insert(key, value);
    co_await _saveMap(map);
    co_return;
  }
  // A large value (thousands of imported keys): even putting it into the map costs a frame.
  auto job = kelvra::runOffThread([map, key, value]() mutable {
    map.insert(key, value);
    return QJsonDocument(map).toJson(QJsonDocument::Compact);
  });
  const QByteArray text = co_await std::move(job);
  // Saved directly instead of through _saveMap, because the text is already encoded.
  co_await _active->save(text);
}

QCoro::Task<void> SecureStore::remove(QString key) {
  auto guard = co_await _lock.acquire();
  co_await _prepare();
  QJsonObject map;
  try {
    map = co_await _loadMap(_active);
  } catch (const SecretStoreUnavailable& e) {
    throw SecureStoreException(
        QStringLiteral("the credential store did not answer: %1").arg(QString::fromUtf8(e.what())));
  }
  // A missing key saves nothing, so removing an absent key leaves the store untouched.
  if (!map.contains(key)) co_return;
  map.remove(key);
  co_await _saveMap(map);
}
