/*
 * Derives the lines of the servers and keys lists from plain inputs, together with the tags and
 * subtitles those lines show. serversParts lays out the servers screen: a heading for matching own
 * keys, then the network section with its optional stale notice and either its rows or a
 * nothing-found line, then the demo section and a closing note. serversList and keysList turn
 * those parts into full lists, and keyRow makes any single key row by index so a list model can
 * build rows lazily. row and closeCard together set each run of rows' card flags and dividers.
 * Texts come through L::t, so every result depends on the current language.
 */
#include "server_rows.h"

#include "core/l10n/l.h"

#include <QVariantMap>

namespace ServerRows {

// Rows count as the same line when group and id match, so one id in two groups makes two lines. A
// row whose latency or selection changed is still the same line but fails operator==, which lets a
// model update it in place instead of removing and inserting it.
bool Item::sameLine(const Item& other) const {
  if (kind != other.kind) return false;
  if (kind == Kind::row) return group == other.group && entry.id == other.entry.id;
  return text == other.text;
}

bool matches(const VpnServerInfo& server, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return true;
  // Only the id is compared without lower-casing. The translated country name is tried only for
  // catalogue and demo entries, never for own keys.
  return server.country.toLower().contains(q) || server.city.toLower().contains(q) || server.id.contains(q) ||
         server.cityName().toLower().contains(q) ||
         (!server.isCustom() && L::place(server.country).toLower().contains(q));
}

QString serversSubtitle(int catalogueCount, int demoCount) {
  return QString::number(catalogueCount) + L::t(" в сети Kelvra · ", " on the Kelvra network · ") +
         QString::number(demoCount) + L::t(" скоро", " coming soon");
}

QList<Tag> serverTags(const Item& row) {
  QList<Tag> tags;
  const VpnServerInfo& s = row.entry;
  // Tags come in a fixed order: online (with a dot), protocol, premium, measured latency, then a
  // demo's listed ping.
  if (row.online) tags.append({L::t("в сети", "online"), QStringLiteral("solid"), true});
  tags.append({s.protocolLabel().toLower(), QStringLiteral("outline")});
  if (s.tier == ServerTier::premium) tags.append({QStringLiteral("premium"), QStringLiteral("red")});
  if (row.latencyMs) {
    // Example: 149 ms is green, 150 ms is outline.
    tags.append({QString::number(*row.latencyMs) + QLatin1Char(' ') + L::t("мс", "ms"),
                 *row.latencyMs <= 149 ? QStringLiteral("green") : QStringLiteral("outline")});
  }
  // Only demo entries carry a listed ping; real entries show only what was measured.
  if (!s.real && s.pingMs)
    tags.append({QString::number(*s.pingMs) + L::t(" мс", " ms"), QStringLiteral("outline")});
  return tags;
}

QList<Tag> keyTags(const Item& row) {
  QList<Tag> tags;
  if (row.online) tags.append({L::t("в сети", "online"), QStringLiteral("solid"), true});
  tags.append({row.entry.keyLabel.value_or(QStringLiteral("key")), QStringLiteral("outline")});
  // Three cases: a key not yet probed shows no result tag, a probed key with a time shows it in
  // green, and a probed key without a time shows the red no-answer tag.
  if (row.probed && row.latencyMs)
    tags.append({QString::number(*row.latencyMs) + L::t(" мс", " ms"), QStringLiteral("green")});
  if (row.probed && !row.latencyMs) tags.append({L::t("не отвечает", "no answer"), QStringLiteral("red")});
  return tags;
}

QVariantList tagsToVariant(const QList<Tag>& tags) {
  QVariantList list;
  list.reserve(tags.size());
  for (const Tag& t : tags)
    list.append(QVariantMap{
        {QStringLiteral("text"), t.text}, {QStringLiteral("tone"), t.tone}, {QStringLiteral("dot"), t.dot}});
  return list;
}

namespace {
Item textItem(Item::Kind kind, QString text) {
  Item item;
  item.kind = kind;
  item.text = std::move(text);
  return item;
}

// Closes a card: the rows from `from` on form one card, with a divider under all but the last.
void closeCard(QList<Item>& items, qsizetype from) {
  // An empty run (nothing appended since `from`) leaves the list untouched, so a section whose
  // rows were all filtered out gets no card flags.
  if (from >= items.size()) return;
  items[from].cardFirst = true;
  // row() sets a divider on every row, so only the last one needs clearing. Example: for rows at
  // 3..5, row 3 gets cardFirst, row 5 gets cardLast and loses its divider, and rows 3 and 4 keep
  // their dividers.
  items.last().cardLast = true;
  items.last().divider = false;
}

Item row(const VpnServerInfo& entry, Item::Group group, const QString& selectedId, const QString& onlineId) {
  Item item;
  item.kind = Item::Kind::row;
  item.group = group;
  item.entry = entry;
  item.selected = entry.id == selectedId;
  // The empty check keeps an entry with an empty id from showing as online while nothing is
  // connected.
  item.online = !onlineId.isEmpty() && entry.id == onlineId;
  item.divider = true;
  return item;
}
}  // namespace

ServersParts serversParts(const ServersInputs& in) {
  ServersParts parts;
  // My keys, only when one of them matches.
  if (in.query.trimmed().isEmpty()) {
    parts.keys = in.custom;
  } else {
    for (const VpnServerInfo& key : in.custom)
      if (matches(key, in.query)) parts.keys.append(key);
  }
  if (!parts.keys.isEmpty()) parts.before.append(textItem(Item::Kind::section, L::t("Мои ключи", "My keys")));

  QList<Item>& items = parts.after;
  const bool filtering = !in.query.trimmed().isEmpty();
  items.append(textItem(Item::Kind::section, L::t("Сеть Kelvra", "Kelvra network")));
  if (in.stale)
    items.append(textItem(Item::Kind::notice, L::t("Список не обновился — показан сохранённый",
                                                   "List not refreshed — showing the saved one")));
  // `first` marks where the catalogue rows start, so an empty match can be detected and the card
  // closed over just these rows.
  qsizetype first = items.size();
  for (const VpnServerInfo& server : in.catalog) {
    if (filtering && !matches(server, in.query)) continue;
    Item item = row(server, Item::Group::catalog, in.selectedId, in.onlineId);
    item.keyButton = true;
    if (const auto it = in.latencies.constFind(server.id); it != in.latencies.constEnd())
      item.latencyMs = *it;
    items.append(std::move(item));
  }
  // When no catalogue row matches, a nothing-found line replaces the card. The demo section below
  // has no such line and is left with only its heading when nothing matches.
  if (first == items.size())
    items.append(textItem(Item::Kind::empty, L::t("Ничего не найдено", "Nothing found")));
  else
    closeCard(items, first);

  items.append(textItem(Item::Kind::section, L::t("Скоро", "Coming soon")));
  first = items.size();
  for (const VpnServerInfo& server : in.demo) {
    if (filtering && !matches(server, in.query)) continue;
    items.append(row(server, Item::Group::demo, in.selectedId, in.onlineId));
  }
  closeCard(items, first);

  // The demo note always closes the list, whatever the query.
  items.append(textItem(
      Item::Kind::note,
      L::t("Серверы «скоро» — демо: подключение к ним имитируется, трафик устройства не меняется. Настоящая "
           "защита — только на серверах сети Kelvra.",
           "“Coming soon” servers are a demo: the connection is simulated and the device traffic is not "
           "changed. "
           "Real protection is only on Kelvra network servers.")));
  return parts;
}

QList<Item> serversList(const ServersInputs& in) {
  ServersParts parts = serversParts(in);
  KeysInputs keys;
  keys.keys = parts.keys;
  keys.selectedId = in.selectedId;
  keys.onlineId = in.onlineId;
  QList<Item> items = std::move(parts.before);
  // Keys are built eagerly here with no probes or warnings, so these rows are never marked probed
  // and carry no warnings.
  for (qsizetype i = 0; i < keys.keys.size(); ++i) items.append(keyRow(keys, i));
  items += parts.after;
  return items;
}

Item keyRow(const KeysInputs& in, qsizetype index) {
  // `index` must be within the range of `in.keys`.
  const VpnServerInfo& key = in.keys.at(index);
  Item item = row(key, Item::Group::custom, in.selectedId, in.onlineId);
  if (in.probes) {
    if (const auto it = in.probes->find(key.id); it != in.probes->end()) {
      item.probed = true;
      // The stored value may itself be empty: a probed key with no answer gets probed set and no
      // latency.
      item.latencyMs = it->second;
    }
  }
  if (in.warnings) item.warnings = in.warnings->value(key.id);
  // One card holds every key.
  item.cardFirst = index == 0;
  item.cardLast = index == in.keys.size() - 1;
  item.divider = !item.cardLast;
  return item;
}

QList<Item> keysList(const KeysInputs& in) {
  QList<Item> items;
  items.reserve(in.keys.size());
  for (qsizetype i = 0; i < in.keys.size(); ++i) items.append(keyRow(in, i));
  return items;
}

QString keysSubtitle(int keyCount) {
  // Zero keys gives the invitation text rather than a count of zero.
  if (keyCount == 0) return L::t("свои серверы · без аккаунта", "your own servers · no account needed");
  return L::t("своих ключей: ", "your keys: ") + QString::number(keyCount);
}

}  // namespace ServerRows
