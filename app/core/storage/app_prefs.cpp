#include "app_prefs.h"

#include <QDebug>
#include <QFileInfo>

namespace PrefStore {
std::unique_ptr<QSettings> open() {
  const QString file = qEnvironmentVariable("KELVRA_PREFS_FILE");
  if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QString::fromLatin1(organization), QString::fromLatin1(application));
}
}  // namespace PrefStore

AppPrefs::AppPrefs(StoreFactory factory, QObject* parent)
    : Observable(parent), _factory(std::move(factory)) {}

AppPrefs::~AppPrefs() = default;

QCoro::Task<void> AppPrefs::init() {
  QString error;
  try {
    auto store = _factory ? _factory() : nullptr;
    if (!store) {
      error = QStringLiteral("no preference store");
    } else if (store->status() != QSettings::NoError) {
      error = store->status() == QSettings::AccessError ? QStringLiteral("access error")
                                                        : QStringLiteral("format error");
    } else if (!store->isWritable()) {
      error = QStringLiteral("%1 is not writable").arg(store->fileName());
    } else {
      _store = std::move(store);
    }
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (!error.isEmpty()) qDebug().noquote() << "[KelvraVPN] prefs unavailable:" << error;
  co_return;
}

bool AppPrefs::_getBool(const char* key, bool fallback) const {
  if (!_store) return fallback;
  const QVariant v = _store->value(QLatin1String(key));
  if (!v.isValid()) return fallback;
  return v.toBool();
}

void AppPrefs::_write(const char* key, const QVariant& value) {
  // QSettings changes its in-memory copy at once and writes the file later from the event
  // loop; that write's outcome is not observed here.
  if (_store) _store->setValue(QLatin1String(key), value);
}

void AppPrefs::_setBool(const char* key, bool value) {
  _write(key, value);
  notifyListeners();
}

QString AppPrefs::language() const {
  if (!_store) return QStringLiteral("system");
  const QVariant v = _store->value(QLatin1String(PrefKeys::language));
  return v.isValid() ? v.toString() : QStringLiteral("system");
}

void AppPrefs::setLanguage(const QString& value) {
  _write(PrefKeys::language, value);
  notifyListeners();
}

std::optional<QString> AppPrefs::selectedServerId() const {
  if (!_store) return std::nullopt;
  const QVariant v = _store->value(QLatin1String(PrefKeys::selectedServer));
  if (!v.isValid()) return std::nullopt;
  return v.toString();
}

void AppPrefs::setSelectedServerId(const std::optional<QString>& id) {
  if (_store) {
    if (id)
      _store->setValue(QLatin1String(PrefKeys::selectedServer), *id);
    else
      _store->remove(QLatin1String(PrefKeys::selectedServer));
  }
  notifyListeners();
}

DomainRoutingRule AppPrefs::domainRouting() const {
  if (!_store) return {};
  return DomainRoutingRule::fromText(_store->value(QLatin1String(PrefKeys::domainRouting)).toString());
}

void AppPrefs::setDomainRouting(const DomainRoutingRule& rule) {
  _write(PrefKeys::domainRouting, rule.toText());
  notifyListeners();
}
