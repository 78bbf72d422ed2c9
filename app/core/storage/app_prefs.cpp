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

AppPrefs::~AppPrefs() {
  if (_writer) _writer->waitForDone();
}

namespace {
// The keys AppPrefs reads and writes.
constexpr const char* kOwnKeys[] = {PrefKeys::language,    PrefKeys::sounds,         PrefKeys::haptics,
                                    PrefKeys::animations,  PrefKeys::edgeGlow,       PrefKeys::desktopTunnel,
                                    PrefKeys::autoConnect, PrefKeys::selectedServer, PrefKeys::domainRouting};
}  // namespace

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
      for (const char* key : kOwnKeys) {
        const QVariant v = store->value(QLatin1String(key));
        if (v.isValid()) _values.insert(QLatin1String(key), v);
      }
      _file = store->fileName();
      _format = store->format();
      // Changes go to disk from a writer thread (_write): QSettings would write its file from
      // the event loop, and the write ends in a sync to disk, which a busy disk can hold for a
      // hundred milliseconds and more.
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
  const QVariant v = _value(key);
  if (!v.isValid()) return fallback;
  return v.toBool();
}

void AppPrefs::_write(const char* key, const QVariant& value) {
  if (!isOpen()) return;
  const QString name = QLatin1String(key);
  if (value.isValid())
    _values.insert(name, value);
  else
    _values.remove(name);
  quint64 generation = 0;
  {
    const std::lock_guard<std::mutex> lock(_order->mutex);
    generation = ++_order->count;
    _order->newest.insert(name, generation);
  }
  // A store of its own on the writer's thread changes just this key in the file, so keys that
  // kelvractl or the other stores wrote meanwhile stay; the outcome is not observed here.
  _writer->start([file = _file, format = _format, order = _order, generation, name, value] {
    {
      const std::lock_guard<std::mutex> lock(order->mutex);
      if (order->newest.value(name) != generation) return;
    }
    QSettings settings(file, format);
    if (value.isValid())
      settings.setValue(name, value);
    else
      settings.remove(name);
    settings.sync();
  });
}

void AppPrefs::_setBool(const char* key, bool value) {
  _write(key, value);
  notifyListeners();
}

QString AppPrefs::language() const {
  const QVariant v = _value(PrefKeys::language);
  return v.isValid() ? v.toString() : QStringLiteral("system");
}

void AppPrefs::setLanguage(const QString& value) {
  _write(PrefKeys::language, value);
  notifyListeners();
}

std::optional<QString> AppPrefs::selectedServerId() const {
  const QVariant v = _value(PrefKeys::selectedServer);
  if (!v.isValid()) return std::nullopt;
  return v.toString();
}

void AppPrefs::setSelectedServerId(const std::optional<QString>& id) {
  _write(PrefKeys::selectedServer, id ? QVariant(*id) : QVariant());
  notifyListeners();
}

DomainRoutingRule AppPrefs::domainRouting() const {
  return DomainRoutingRule::fromText(_value(PrefKeys::domainRouting).toString());
}

void AppPrefs::setDomainRouting(const DomainRoutingRule& rule) {
  _write(PrefKeys::domainRouting, rule.toText());
  notifyListeners();
}
