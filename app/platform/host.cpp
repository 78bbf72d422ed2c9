#include "host.h"

HostError::HostError(QString code, QString message) : _code(std::move(code)), _message(std::move(message)) {
  _what = (_message.isEmpty() ? _code : _code + QStringLiteral(": ") + _message).toStdString();
}

HostMissing::HostMissing()
    : HostError(QString::fromLatin1(HostCode::noHost),
                QStringLiteral("no host layer is linked into this build")) {}

namespace {
// Reading a map from elsewhere: a member that is missing or of another type reads as false,
// empty text or empty list instead of failing.
bool boolOf(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QString::fromLatin1(key));
  return v.typeId() == QMetaType::Bool && v.toBool();
}

QString textOf(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QString::fromLatin1(key));
  return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QStringList listOf(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QString::fromLatin1(key));
  QStringList out;
  if (v.typeId() == QMetaType::QStringList) return v.toStringList();
  if (v.typeId() != QMetaType::QVariantList) return out;
  for (const QVariant& item : v.toList()) {
    if (item.typeId() == QMetaType::QString) out << item.toString();
  }
  return out;
}
}  // namespace

QVariantMap HelperStatus::toMap() const {
  return {{QStringLiteral("installed"), installed}, {QStringLiteral("reachable"), reachable},
          {QStringLiteral("running"), running},     {QStringLiteral("outdated"), outdated},
          {QStringLiteral("version"), version},     {QStringLiteral("bundledVersion"), bundledVersion}};
}

HelperStatus HelperStatus::fromMap(const QVariantMap& map) {
  HelperStatus s;
  s.installed = boolOf(map, "installed");
  s.reachable = boolOf(map, "reachable");
  s.running = boolOf(map, "running");
  s.outdated = boolOf(map, "outdated");
  s.version = textOf(map, "version");
  s.bundledVersion = textOf(map, "bundledVersion");
  return s;
}

QVariantMap DesktopApp::toMap() const {
  return {
      {QStringLiteral("name"), name}, {QStringLiteral("path"), path}, {QStringLiteral("bundleId"), bundleId}};
}

DesktopApp DesktopApp::fromMap(const QVariantMap& map) {
  return {textOf(map, "name"), textOf(map, "path"), textOf(map, "bundleId")};
}

QVariantMap NetworkCheck::toMap() const {
  return {{QStringLiteral("defaultInterface"), defaultInterface},
          {QStringLiteral("physicalInterface"), physicalInterface},
          {QStringLiteral("otherVpn"), otherVpn},
          {QStringLiteral("connectedVpns"), connectedVpns},
          {QStringLiteral("vpnApps"), vpnApps}};
}

NetworkCheck NetworkCheck::fromMap(const QVariantMap& map) {
  NetworkCheck n;
  n.defaultInterface = textOf(map, "defaultInterface");
  n.physicalInterface = textOf(map, "physicalInterface");
  n.otherVpn = boolOf(map, "otherVpn");
  n.connectedVpns = listOf(map, "connectedVpns");
  n.vpnApps = listOf(map, "vpnApps");
  return n;
}
