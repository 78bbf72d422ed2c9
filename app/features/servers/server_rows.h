#pragma once

#include "core/vpn/vpn_server_info.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <map>
#include <optional>

// The rows of the servers and keys lists, derived from the catalogue's state. Pure functions of
// their inputs, so every rule (which rows, which tags, which texts) can be checked case by case
// without a window.
namespace ServerRows {

// One line of a list. Rows carry the entry they show; the other kinds carry a text.
struct Item {
  enum class Kind { section, notice, row, empty, note };
  enum class Group { none, custom, catalog, demo };
  Kind kind = Kind::row;
  Group group = Group::none;
  QString text;  // section, notice, empty and note lines
  VpnServerInfo entry;
  bool selected = false;
  bool online = false;
  bool divider = false;    // a line under the row (every row of a card but the last)
  bool cardFirst = false;  // the row opens its card
  bool cardLast = false;   // the row closes its card
  bool keyButton = false;  // catalogue rows offer their connection link
  std::optional<int> latencyMs;
  bool probed = false;  // custom keys: checked at least once (latencyMs absent: no answer)
  QStringList warnings;

  // The same line of the list (the same entry in the same group, or the same text of the
  // same kind), perhaps with another look: tells moved rows from changed ones.
  bool sameLine(const Item& other) const;
  bool operator==(const Item& other) const = default;
};

// One tag of a row, in the kit's tones ("outline", "solid", "red", "green", "cream").
struct Tag {
  QString text;
  QString tone;
  bool dot = false;
  bool operator==(const Tag& other) const = default;
};

// The search test: an empty (or blank) query matches everything; otherwise the trimmed,
// lower-cased query must be contained in the lower-cased country (as stored or in the current
// language), the lower-cased city, the id as stored, or the lower-cased city name.
bool matches(const VpnServerInfo& server, const QString& query);

// "{count} on the Kelvra network · {soon} coming soon".
QString serversSubtitle(int catalogueCount, int demoCount);

// Tags of a servers-screen row: online, protocol, premium, measured latency, a demo's ping.
QList<Tag> serverTags(const Item& row);
// Tags of a keys-screen row: online, protocol label, latency or no answer.
QList<Tag> keyTags(const Item& row);
QVariantList tagsToVariant(const QList<Tag>& tags);

struct ServersInputs {
  QList<VpnServerInfo> custom;
  QList<VpnServerInfo> catalog;
  QList<VpnServerInfo> demo;
  QString selectedId;
  QString onlineId;  // empty unless connected
  QHash<QString, int> latencies;
  bool stale = false;  // the last refresh failed
  QString query;
};
// The servers screen's list: my keys (only when one matches), the Kelvra network with the
// stale-list notice and "Nothing found", coming soon, and the note.
QList<Item> serversList(const ServersInputs& in);
// The same list in three parts, for lists that make the rows of the keys as they are shown:
// the lines before the keys (their heading when one matches), the matching keys (shown as
// keyRow makes them), and the lines after them.
struct ServersParts {
  QList<Item> before;
  QList<VpnServerInfo> keys;
  QList<Item> after;
};
ServersParts serversParts(const ServersInputs& in);

struct KeysInputs {
  QList<VpnServerInfo> keys;
  QString selectedId;
  QString onlineId;
  const std::map<QString, std::optional<int>>* probes = nullptr;
  const QHash<QString, QStringList>* warnings = nullptr;
};
// The keys screen's list: one row per key, in stored order.
QList<Item> keysList(const KeysInputs& in);
// Row `index` of that list alone, for lists that make their rows as they are shown.
Item keyRow(const KeysInputs& in, qsizetype index);

// The keys screen's top-bar subtitle.
QString keysSubtitle(int keyCount);

}  // namespace ServerRows
