/*
 * Parses share links into CustomKeyParse records and turns them into server-list entries. rebuild
 * maps the stored keys to entries, reusing earlier parses by link. planImport parses new
 * candidates, on several threads for large inputs, then dedupes them in order against the current
 * keys and merges the result into copies of the caller's entries, warnings and cache.
 */
#include "custom_key_parse.h"

#include "core/vpn/key_parser.h"

#include <QSet>

#include <algorithm>
#include <thread>
#include <vector>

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
  // Generic fields are reused: country holds "host:port", the country code holds the two-letter
  // protocol tag and city holds the display name.
  e.country = parse.server + QLatin1Char(':') + QString::number(parse.port);
  e.countryCode = protocolTag(parse.protocol);
  const QString name = KeyParser::_decode(key.name);
  // The key's own name wins; an empty one falls back to the name carried in the link.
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
    // The new cache is checked first, so a link held by two keys is parsed once; then the old
    // cache; only then is the link parsed. Links of removed keys are not carried over.
    auto cached = out.cache.constFind(key.link);
    if (cached == out.cache.constEnd()) {
      const auto old = cache.constFind(key.link);
      cached = out.cache.insert(key.link, old != cache.constEnd() ? *old : CustomKeyParse::of(key.link));
    }
    const CustomKeyParse& parse = *cached;
    // Warnings are recorded even for a key whose link fails and is skipped.
    out.warnings.insert(key.id, parse.warnings);
    if (!parse.ok) {
      out.skipped.append({key.id, parse.error});
      continue;
    }
    out.entries.append(entryFor(key, parse));
  }
  return out;
}

namespace {
// Parses every candidate (trimmed), on several threads when there are many.
QList<CustomKeyParse> parseAll(const QStringList& candidates) {
  const qsizetype n = candidates.size();
  QList<CustomKeyParse> parses(n);
  CustomKeyParse* out = parses.data();
  // hardware_concurrency may report 0, so the count is clamped to 1..8.
  const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  // Example: 1000 links on 8 cores give min(8, 1000/256 = 3) = 3 workers and chunk 334; the
  // threads take 334..668 and 668..1000, this thread 0..334.
  const qsizetype workers = n < 512 ? 1 : std::min<qsizetype>(cores, n / 256);
  auto parseRange = [&candidates, out](qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) out[i] = CustomKeyParse::of(candidates[i].trimmed());
  };
  if (workers <= 1) {
    parseRange(0, n);
    return parses;
  }
  std::vector<std::thread> threads;
  const qsizetype chunk = (n + workers - 1) / workers;
  for (qsizetype w = 1; w < workers; ++w)
    threads.emplace_back(parseRange, w * chunk, std::min(n, (w + 1) * chunk));
  parseRange(0, std::min(n, chunk));
  // The joins must come before returning: the threads capture candidates by reference and write
  // into parses.
  for (auto& t : threads) t.join();
  return parses;
}
}  // namespace

ImportPlan planImport(const QStringList& candidates, const QList<CustomKey>& current, const QDateTime& now,
                      const QList<VpnServerInfo>& entries, const QHash<QString, QStringList>& warnings,
                      const QHash<QString, CustomKeyParse>& cache) {
  ImportPlan plan;
  plan.entries = entries;
  plan.warnings = warnings;
  plan.cache = cache;
  QSet<QString> links;
  QSet<QString> ids;
  links.reserve(current.size() + candidates.size());
  ids.reserve(current.size() + candidates.size());
  for (const CustomKey& key : current) {
    links.insert(key.link.trimmed());
    ids.insert(key.id);
  }
  // Parsing first (it is the expensive part and needs nothing but the text), then the
  // sequential pass that decides, in candidate order.
  QList<CustomKeyParse> parses = parseAll(candidates);
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    const QString& candidate = candidates[i];
    const QString link = candidate.trimmed();
    // A link already held is dropped before its parse result is looked at, so a duplicate bad link
    // adds no error.
    if (links.contains(link)) continue;
    CustomKeyParse& parse = parses[i];
    if (!parse.ok) {
      plan.errors.append(parse.error);
      continue;
    }
    // The id hashes the candidate as given, before trimming, while the stored and compared link is
    // trimmed.
    const QString id = CustomKey::idFor(candidate);
    if (ids.contains(id)) continue;
    ids.insert(id);
    links.insert(link);
    CustomKey key{id, parse.name, link, now, 0};
    plan.entries.append(entryFor(key, parse));
    plan.warnings.insert(id, parse.warnings);
    plan.cache.insert(link, std::move(parse));
    plan.added.append(std::move(key));
  }
  return plan;
}
}  // namespace CustomKeyWork
