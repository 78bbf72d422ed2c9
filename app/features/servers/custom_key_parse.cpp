#include "custom_key_parse.h"

#include "core/vpn/key_parser.h"

#include <QSet>

CustomKeyParse CustomKeyParse::of(const QString& link) {
  CustomKeyParse p;
  try {
    const ParsedKey key = KeyParser::parse(link);
    p.ok = true;
    p.protocol = key.protocol;
    p.server = key.server;
    p.port = key.port;
    p.name = key.name;
    p.label = key.label;
    p.warnings = key.warnings;
  } catch (const KeyFormatError& e) {
    p.error = e.message();
  } catch (const std::exception& e) {
    p.error = QString::fromUtf8(e.what());
  }
  return p;
}

namespace CustomKeyWork {
namespace {
QString protocolTag(const QString& protocol) {
  if (protocol == QLatin1String("vless")) return QStringLiteral("VL");
  if (protocol == QLatin1String("vmess")) return QStringLiteral("VM");
  if (protocol == QLatin1String("trojan")) return QStringLiteral("TR");
  if (protocol == QLatin1String("shadowsocks")) return QStringLiteral("SS");
  return QStringLiteral("??");
}
}  // namespace

VpnServerInfo entryFor(const CustomKey& key, const CustomKeyParse& parse) {
  VpnServerInfo e;
  e.id = key.id;
  e.country = parse.server + QLatin1Char(':') + QString::number(parse.port);
  e.countryCode = protocolTag(parse.protocol);
  const QString name = KeyParser::_decode(key.name);
  e.city = name.isEmpty() ? parse.name : name;
  e.tier = ServerTier::free;
  e.real = true;
  e.link = key.link;
  e.keyLabel = parse.label;
  return e;
}

Rebuilt rebuild(const QList<CustomKey>& keys, const QHash<QString, CustomKeyParse>& cache) {
  Rebuilt out;
  out.entries.reserve(keys.size());
  out.cache.reserve(keys.size());
  for (const CustomKey& key : keys) {
    auto cached = out.cache.constFind(key.link);
    if (cached == out.cache.constEnd()) {
      const auto old = cache.constFind(key.link);
      cached = out.cache.insert(key.link, old != cache.constEnd() ? *old : CustomKeyParse::of(key.link));
    }
    const CustomKeyParse& parse = *cached;
    out.warnings.insert(key.id, parse.warnings);
    if (!parse.ok) {
      out.skipped.append({key.id, parse.error});
      continue;
    }
    out.entries.append(entryFor(key, parse));
  }
  return out;
}

ImportPlan planImport(const QStringList& candidates, const QList<CustomKey>& current, const QDateTime& now) {
  ImportPlan plan;
  QSet<QString> links;
  QSet<QString> ids;
  links.reserve(current.size() + candidates.size());
  ids.reserve(current.size() + candidates.size());
  for (const CustomKey& key : current) {
    links.insert(key.link.trimmed());
    ids.insert(key.id);
  }
  for (const QString& candidate : candidates) {
    const QString link = candidate.trimmed();
    if (links.contains(link)) continue;
    CustomKeyParse parse = CustomKeyParse::of(link);
    if (!parse.ok) {
      plan.errors.append(parse.error);
      continue;
    }
    const QString id = CustomKey::idFor(candidate);
    if (ids.contains(id)) continue;
    ids.insert(id);
    links.insert(link);
    plan.added.append(CustomKey{id, parse.name, link, now, 0});
    plan.parsed.insert(link, std::move(parse));
  }
  return plan;
}
}  // namespace CustomKeyWork
