#pragma once

#include "core/vpn/vpn_server_info.h"
#include "features/servers/custom_key.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What the server list needs of a parsed share link: enough for the entry and its warnings,
// without the core's outbound. Kept per link so that renaming, removing or re-reading keys
// does not parse every link again.
struct CustomKeyParse {
  bool ok = false;
  QString error;  // the parser's message when the link does not parse
  QString protocol;
  QString server;
  int port = 0;
  QString name;
  QString label;
  QStringList warnings;

  static CustomKeyParse of(const QString& link);
};

// The pure steps of the custom-key list. They touch no shared state, so the state object runs
// them off the event loop when a list is large (a subscription brings thousands of links).
namespace CustomKeyWork {
// The list entry of a key whose link parsed: host:port as country, the protocol tag as code,
// the key's percent-decoded name (or the link's own name) as city.
VpnServerInfo entryFor(const CustomKey& key, const CustomKeyParse& parse);

struct Rebuilt {
  QList<VpnServerInfo> entries;            // keys whose link parses, in key order
  QHash<QString, QStringList> warnings;    // by key id
  QHash<QString, CustomKeyParse> cache;    // by link, for the current keys only
  QList<QPair<QString, QString>> skipped;  // (id, parser message) of keys left out
};
Rebuilt rebuild(const QList<CustomKey>& keys, const QHash<QString, CustomKeyParse>& cache);

struct ImportPlan {
  QList<CustomKey> added;  // new keys, in candidate order
  QStringList errors;      // parser messages, in the order met
  // The state after the import, merged here so that the event loop only swaps them in: the
  // custom entries (the old ones followed by those of the new keys), the warnings by key id
  // and the parse cache.
  QList<VpnServerInfo> entries;
  QHash<QString, QStringList> warnings;
  QHash<QString, CustomKeyParse> cache;
};
// Dedupes and parses the candidates against the current keys: a link already held (trimmed)
// or an id already taken is skipped silently; a link that does not parse adds its message.
// Large inputs are parsed on several threads; the result and its order do not depend on that.
ImportPlan planImport(const QStringList& candidates, const QList<CustomKey>& current, const QDateTime& now,
                      const QList<VpnServerInfo>& entries = {},
                      const QHash<QString, QStringList>& warnings = {},
                      const QHash<QString, CustomKeyParse>& cache = {});
}  // namespace CustomKeyWork
