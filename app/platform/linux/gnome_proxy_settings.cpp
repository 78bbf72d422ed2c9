#include "gnome_proxy_settings.h"

#include "platform/tool_runner.h"

#include <QStringList>

namespace {
// Every setting the proxy mode changes, as "schema key". Values are kept in GVariant text
// form exactly as gsettings prints them, so writing them back restores them unchanged.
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

QString quoted(const QString& text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
  return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}
}  // namespace

GnomeProxySettings::GnomeProxySettings(QString gsettings) : _tool(std::move(gsettings)) {}

QCoro::Task<bool> GnomeProxySettings::available() {
  if (_tool.isEmpty()) co_return false;
  const QStringList args{QStringLiteral("get"), QStringLiteral("org.gnome.system.proxy"),
                         QStringLiteral("mode")};
  const ToolResult r = co_await ToolRunner::run(_tool, args, 5000);
  co_return r.ok();
}

QCoro::Task<QJsonObject> GnomeProxySettings::read() {
  QJsonObject values;
  for (const QString& key : keys()) {
    QStringList args{QStringLiteral("get")};
    args << key.split(QLatin1Char(' '));
    const ToolResult r = co_await ToolRunner::run(_tool, args, 5000);
    if (r.ok()) values.insert(key, r.outText());
  }
  co_return values;
}

QCoro::Task<bool> GnomeProxySettings::_set(QString schemaKey, QString value) {
  QStringList args{QStringLiteral("set")};
  args << schemaKey.split(QLatin1Char(' ')) << value;
  const ToolResult r = co_await ToolRunner::run(_tool, args, 5000);
  co_return r.ok();
}

QCoro::Task<bool> GnomeProxySettings::pointTo(QString host, int port) {
  bool ok = true;
  for (const char* schema :
       {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks"}) {
    const QString s = QString::fromLatin1(schema);
    ok = co_await _set(s + QStringLiteral(" host"), quoted(host)) && ok;
    ok = co_await _set(s + QStringLiteral(" port"), QString::number(port)) && ok;
  }
  // The mode last, so that no application sees "manual" with half-written addresses.
  ok = co_await _set(QStringLiteral("org.gnome.system.proxy mode"), QStringLiteral("'manual'")) && ok;
  co_return ok;
}

QCoro::Task<bool> GnomeProxySettings::write(QJsonObject values) {
  bool ok = true;
  // The mode first, so that "manual" is gone before the addresses change back.
  QStringList order = keys();
  for (const QString& key : order) {
    const QJsonValue v = values.value(key);
    if (!v.isString()) continue;
    ok = co_await _set(key, v.toString()) && ok;
  }
  co_return ok;
}
