#include "app_prefs.h"

#include <QDebug>
#include <QEvent>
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

AppPrefs::~AppPrefs() {
  if (_writer) _writer->waitForDone();
}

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
      // QSettings writes its file from the event loop after a change, and the write ends in a
      // sync to disk, which a busy disk can hold for a hundred milliseconds and more. The
      // changes go to disk from a writer thread instead (_write); the store keeps them in
      // memory for reading and writes itself out once more when it goes.
      _store->installEventFilter(this);
      _writer = std::make_unique<QThreadPool>();
      _writer->setMaxThreadCount(1);  // one at a time, in the order made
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

bool AppPrefs::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _store.get() && event->type() == QEvent::UpdateRequest) return true;
  return Observable::eventFilter(watched, event);
}

void AppPrefs::_write(const char* key, const QVariant& value) {
  if (!_store) return;
  const QString name = QLatin1String(key);
  quint64 generation = 0;
  {
    const std::lock_guard<std::mutex> lock(_order->mutex);
    if (value.isValid())
      _store->setValue(name, value);
    else
      _store->remove(name);
    generation = ++_order->count;
    _order->newest.insert(name, generation);
  }
  // A store of its own on the writer's thread changes just this key in the file, so keys that
  // kelvractl or the other stores wrote meanwhile stay; the outcome is not observed here. A
  // newer write of the same key, made meanwhile, carries the value to the file instead.
  _writer->start(
      [file = _store->fileName(), format = _store->format(), order = _order, generation, name, value] {
        QSettings settings(file, format);
        {
          const std::lock_guard<std::mutex> lock(order->mutex);
          if (order->newest.value(name) != generation) return;
          if (value.isValid())
            settings.setValue(name, value);
          else
            settings.remove(name);
        }
        settings.sync();
      });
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
  _write(PrefKeys::selectedServer, id ? QVariant(*id) : QVariant());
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
