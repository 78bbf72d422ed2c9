// GLib first: its headers use a member named `signals`, which Qt defines as a keyword.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include "gnome_proxy_settings.h"

#include <QByteArray>
#include <QDebug>
#include <QStringList>

#include <dlfcn.h>

#include <array>

namespace {
// GIO (and GObject under it) is loaded on first use rather than linked: the application would
// otherwise pay for loading it at every start, before its first frame, and most runs never
// touch the proxy settings. GLib itself is loaded with Qt anyway and is linked.
#define KELVRA_GIO_FUNCTIONS(X)           \
  X(g_settings_schema_source_get_default) \
  X(g_settings_schema_source_lookup)      \
  X(g_settings_schema_unref)              \
  X(g_settings_schema_get_key)            \
  X(g_settings_schema_key_get_value_type) \
  X(g_settings_schema_key_range_check)    \
  X(g_settings_schema_key_unref)          \
  X(g_settings_backend_get_default)       \
  X(g_keyfile_settings_backend_new)       \
  X(g_settings_new_full)                  \
  X(g_settings_get_value)                 \
  X(g_settings_set_value)                 \
  X(g_settings_delay)                     \
  X(g_settings_apply)                     \
  X(g_settings_sync)                      \
  X(g_object_get)                         \
  X(g_object_unref)                       \
  X(g_type_name_from_instance)

struct Gio {
#define KELVRA_GIO_MEMBER(name) decltype(&::name) name = nullptr;
  KELVRA_GIO_FUNCTIONS(KELVRA_GIO_MEMBER)
#undef KELVRA_GIO_MEMBER
};

// The loaded library's functions; null when it cannot be loaded (then GNOME's settings are
// taken as absent).
const Gio* gio() {
  static const Gio* const loaded = []() -> const Gio* {
    void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static Gio table;
    bool complete = true;
#define KELVRA_GIO_RESOLVE(name)                                              \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(library, #name)); \
  complete = complete && table.name != nullptr;
    KELVRA_GIO_FUNCTIONS(KELVRA_GIO_RESOLVE)
#undef KELVRA_GIO_RESOLVE
    return complete ? &table : nullptr;
  }();
  return loaded;
}

// The schemas the proxy mode changes; the main one first.
constexpr std::array<const char*, 4> kSchemas{"org.gnome.system.proxy", "org.gnome.system.proxy.http",
                                              "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks"};

// Every setting the proxy mode changes, as "schema key" (the restore file's names). Values are
// kept in GVariant text form, as the gsettings tool prints them, so restore files written by
// earlier versions read the same.
const QStringList& keys() {
  static const QStringList k{
      QStringLiteral("org.gnome.system.proxy mode"),
      QStringLiteral("org.gnome.system.proxy.http host"),
      QStringLiteral("org.gnome.system.proxy.http port"),
      QStringLiteral("org.gnome.system.proxy.https host"),
      QStringLiteral("org.gnome.system.proxy.https port"),
      QStringLiteral("org.gnome.system.proxy.socks host"),
      QStringLiteral("org.gnome.system.proxy.socks port"),
  };
  return k;
}

}  // namespace

struct GnomeProxySettings::Schemas {
  std::array<GSettings*, kSchemas.size()> settings{};
  ~Schemas() {
    for (GSettings* s : settings)
      if (s) gio()->g_object_unref(s);
  }
  GSettings* of(const QString& schema) const {
    for (size_t i = 0; i < kSchemas.size(); ++i)
      if (schema == QLatin1String(kSchemas[i])) return settings[i];
    return nullptr;
  }
};

GnomeProxySettings::GnomeProxySettings(Store store) : _store(std::move(store)) {}

GnomeProxySettings::~GnomeProxySettings() = default;

GnomeProxySettings::Store GnomeProxySettings::storeFromEnvironment() {
  if (!qEnvironmentVariableIsSet("KELVRA_GSETTINGS_KEYFILE")) return {};
  const QString path = qEnvironmentVariable("KELVRA_GSETTINGS_KEYFILE");
  if (path.isEmpty()) return {Store::none, {}};
  return {Store::keyFile, path};
}

bool GnomeProxySettings::_open() {
  if (_opened) return _schemas != nullptr;
  _opened = true;
  const Gio* g = gio();
  if (_store.kind == Store::none || !g) return false;
  GSettingsSchemaSource* source = g->g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsBackend* backend = nullptr;
  if (_store.kind == Store::keyFile) {
    backend = g->g_keyfile_settings_backend_new(_store.path.toLocal8Bit().constData(), "/", nullptr);
  } else {
    // Without dconf (or another real store) GIO keeps settings in memory: nothing would see them.
    GSettingsBackend* fallback = g->g_settings_backend_get_default();
    const char* type = g->g_type_name_from_instance(reinterpret_cast<GTypeInstance*>(fallback));
    const bool inMemory =
        qstrcmp(type, "GMemorySettingsBackend") == 0 || qstrcmp(type, "GNullSettingsBackend") == 0;
    g->g_object_unref(fallback);
    if (inMemory) return false;
  }
  auto schemas = std::make_unique<Schemas>();
  bool complete = true;
  for (size_t i = 0; i < kSchemas.size(); ++i) {
    GSettingsSchema* schema = g->g_settings_schema_source_lookup(source, kSchemas[i], TRUE);
    if (!schema) {
      complete = false;
      break;
    }
    schemas->settings[i] = g->g_settings_new_full(schema, backend, nullptr);
    g->g_settings_schema_unref(schema);
  }
  if (backend) g->g_object_unref(backend);
  if (complete) _schemas = std::move(schemas);
  return _schemas != nullptr;
}

QCoro::Task<bool> GnomeProxySettings::available() {
  co_return _open();
}

QCoro::Task<QJsonObject> GnomeProxySettings::read() {
  QJsonObject values;
  if (!_open()) co_return values;
  for (const QString& key : keys()) {
    GSettings* s = _schemas->of(key.section(QLatin1Char(' '), 0, 0));
    GVariant* value = gio()->g_settings_get_value(s, key.section(QLatin1Char(' '), 1).toLatin1().constData());
    g_autofree gchar* text = g_variant_print(value, FALSE);
    g_variant_unref(value);
    values.insert(key, QString::fromUtf8(text));
  }
  co_return values;
}

bool GnomeProxySettings::_apply(const QJsonObject& values, bool modeFirst) {
  if (!_open()) return false;
  const Gio* g = gio();
  bool ok = true;
  for (GSettings* s : _schemas->settings) g->g_settings_delay(s);
  for (const QString& key : keys()) {
    const QJsonValue text = values.value(key);
    if (!text.isString()) continue;
    GSettings* s = _schemas->of(key.section(QLatin1Char(' '), 0, 0));
    const QByteArray name = key.section(QLatin1Char(' '), 1).toLatin1();
    GSettingsSchema* schema = nullptr;
    g->g_object_get(s, "settings-schema", &schema, nullptr);
    GSettingsSchemaKey* schemaKey = g->g_settings_schema_get_key(schema, name.constData());
    GError* error = nullptr;
    GVariant* value = g_variant_parse(g->g_settings_schema_key_get_value_type(schemaKey),
                                      text.toString().toUtf8().constData(), nullptr, nullptr, &error);
    if (value && !g->g_settings_schema_key_range_check(schemaKey, value)) {
      g_variant_unref(value);
      value = nullptr;
    }
    const bool set = value && g->g_settings_set_value(s, name.constData(), value);
    if (value) g_variant_unref(value);
    if (!set) {
      qWarning().noquote() << "[KelvraVPN] cannot set" << key << "to" << text.toString()
                           << (error ? QString::fromUtf8(error->message) : QString());
      ok = false;
    }
    if (error) g_error_free(error);
    g->g_settings_schema_key_unref(schemaKey);
    g->g_settings_schema_unref(schema);
  }
  // The main schema (the mode) first when leaving our proxy, last when pointing at it, so that
  // no application sees "manual" with half-written addresses.
  const auto& all = _schemas->settings;
  if (modeFirst) {
    for (GSettings* s : all) g->g_settings_apply(s);
  } else {
    for (size_t i = all.size(); i-- > 0;) g->g_settings_apply(all[i]);
  }
  g->g_settings_sync();
  return ok;
}

QCoro::Task<bool> GnomeProxySettings::pointTo(QString host, int port) {
  GVariant* hostValue = g_variant_ref_sink(g_variant_new_string(host.toUtf8().constData()));
  g_autofree gchar* quoted = g_variant_print(hostValue, FALSE);
  g_variant_unref(hostValue);
  const QString hostText = QString::fromUtf8(quoted);
  QJsonObject values{{QStringLiteral("org.gnome.system.proxy mode"), QStringLiteral("'manual'")}};
  for (const char* kind : {"http", "https", "socks"}) {
    const QString schema = QStringLiteral("org.gnome.system.proxy.") + QLatin1String(kind);
    values.insert(schema + QStringLiteral(" host"), hostText);
    values.insert(schema + QStringLiteral(" port"), QString::number(port));
  }
  co_return _apply(values, false);
}

QCoro::Task<bool> GnomeProxySettings::write(QJsonObject values) {
  co_return _apply(values, true);
}
