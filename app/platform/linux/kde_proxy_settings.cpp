#include "kde_proxy_settings.h"

#include "platform/tool_runner.h"

#include <QStringList>

namespace {
const QStringList& keys() {
  static const QStringList k{QStringLiteral("ProxyType"), QStringLiteral("httpProxy"),
                             QStringLiteral("httpsProxy"), QStringLiteral("socksProxy")};
  return k;
}

// kreadconfig prints an empty line both for an empty and for a missing key; asking with an
// unlikely default tells them apart, so a key that was not there is removed again on restore.
const QString kUnset = QStringLiteral("\x1fkelvra-unset\x1f");

QStringList baseArgs(const QString& key) {
  return {QStringLiteral("--file"),         QStringLiteral("kioslaverc"), QStringLiteral("--group"),
          QStringLiteral("Proxy Settings"), QStringLiteral("--key"),      key};
}
}  // namespace

KdeProxySettings::KdeProxySettings(QString kreadconfig, QString kwriteconfig, QString dbusSend,
                                   QString desktop)
    : _read(std::move(kreadconfig)),
      _write(std::move(kwriteconfig)),
      _dbusSend(std::move(dbusSend)),
      _desktop(std::move(desktop)) {}

QCoro::Task<bool> KdeProxySettings::available() {
  co_return !_read.isEmpty() && !_write.isEmpty() &&
      _desktop.contains(QLatin1String("KDE"), Qt::CaseInsensitive);
}

QCoro::Task<QJsonObject> KdeProxySettings::read() {
  QJsonObject values;
  for (const QString& key : keys()) {
    QStringList args = baseArgs(key);
    args << QStringLiteral("--default") << kUnset;
    const ToolResult r = co_await ToolRunner::run(_read, args, 5000);
    if (!r.ok()) continue;
    const QString text = QString::fromUtf8(r.out).remove(QLatin1Char('\n'));
    values.insert(key, text == kUnset ? QJsonValue(QJsonValue::Null) : QJsonValue(text));
  }
  co_return values;
}

QCoro::Task<bool> KdeProxySettings::_set(QString key, QJsonValue value) {
  QStringList args = baseArgs(key);
  if (value.isNull()) {
    args << QStringLiteral("--delete");
  } else {
    args << value.toString();
  }
  const ToolResult r = co_await ToolRunner::run(_write, args, 5000);
  co_return r.ok();
}

QCoro::Task<> KdeProxySettings::_notify() {
  if (_dbusSend.isEmpty()) co_return;
  const QStringList args{QStringLiteral("--type=signal"), QStringLiteral("/KIO/Scheduler"),
                         QStringLiteral("org.kde.KIO.Scheduler.reparseSlaveConfiguration"),
                         QStringLiteral("string:")};
  co_await ToolRunner::run(_dbusSend, args, 3000);  // best effort: new programs read the file anyway
}

QCoro::Task<bool> KdeProxySettings::pointTo(QString host, int port) {
  const QString address = host + QLatin1Char(' ') + QString::number(port);
  bool ok = co_await _set(QStringLiteral("httpProxy"), QStringLiteral("http://") + address);
  ok = co_await _set(QStringLiteral("httpsProxy"), QStringLiteral("http://") + address) && ok;
  ok = co_await _set(QStringLiteral("socksProxy"), QStringLiteral("socks://") + address) && ok;
  ok = co_await _set(QStringLiteral("ProxyType"), QStringLiteral("1")) && ok;  // 1: manual
  co_await _notify();
  co_return ok;
}

QCoro::Task<bool> KdeProxySettings::write(QJsonObject values) {
  bool ok = true;
  for (const QString& key : keys()) {
    if (!values.contains(key)) continue;
    ok = co_await _set(key, values.value(key)) && ok;
  }
  co_await _notify();
  co_return ok;
}
