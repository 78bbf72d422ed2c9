/*
 * Tests the functions that build the servers screen and the keys list as items: sections, rows,
 * notices, empty lines and notes. The fixture supplies one own key, two catalogue servers and the
 * demo servers, with English as the language. The tests cover search and when each group appears,
 * then the card flags on rows and the tags on server and key rows. Key rows must also tell a key
 * never checked from one whose check got no answer.
 */
#include "features/servers/server_rows.h"
#include "core/l10n/l.h"
#include "features/servers/servers_state.h"

#include <gtest/gtest.h>

using ServerRows::Item;

namespace {
// A catalogue server whose country code is the first two letters of its id in upper case; free
// unless a tier is given.
VpnServerInfo node(const char* id, const char* country, const char* city,
                   ServerTier tier = ServerTier::free) {
  VpnServerInfo s;
  s.id = QString::fromUtf8(id);
  s.country = QString::fromUtf8(country);
  s.countryCode = s.id.left(2).toUpper();
  s.city = QString::fromUtf8(city);
  s.tier = tier;
  s.real = true;
  return s;
}

// A key entry that keeps the host in the country field and the name in the city field, the fields
// the search over host and name reads.
VpnServerInfo key(const char* id, const char* name, const char* host) {
  VpnServerInfo s;
  s.id = QString::fromUtf8(id);
  s.country = QString::fromUtf8(host);
  s.countryCode = QStringLiteral("VL");
  s.city = QString::fromUtf8(name);
  s.real = true;
  s.link = QStringLiteral("vless://secret@") + s.country;
  s.keyLabel = QStringLiteral("VLESS · Reality");
  return s;
}

// The list as "kind:text-or-id" lines, for whole-list comparisons.
QStringList shape(const QList<Item>& items) {
  QStringList out;
  for (const Item& i : items) {
    // Notices and notes print without text; rows print their id, sections and empty lines their
    // text.
    switch (i.kind) {
      case Item::Kind::row:
        out << QStringLiteral("row:") + i.entry.id;
        break;
      case Item::Kind::section:
        out << QStringLiteral("section:") + i.text;
        break;
      case Item::Kind::notice:
        out << QStringLiteral("notice");
        break;
      case Item::Kind::empty:
        out << QStringLiteral("empty:") + i.text;
        break;
      case Item::Kind::note:
        out << QStringLiteral("note");
        break;
    }
  }
  return out;
}

class ServerRowsTest : public ::testing::Test {
 protected:
  // English for the expected texts in each test, Russian after it.
  void SetUp() override { L::lang = AppLang::en; }
  void TearDown() override { L::lang = AppLang::ru; }

  ServerRows::ServersInputs inputs() const {
    ServerRows::ServersInputs in;
    in.custom = {key("key-1a", "Office", "203.0.113.7:443")};
    in.catalog = {node("de-ber-1", "Германия", "Берлин"), node("nl-ams-1", "Нидерланды", "Амстердам")};
    in.demo = ServersState::demoServers();
    return in;
  }
};
}  // namespace

TEST_F(ServerRowsTest, SearchMatchesCountryCityIdAndLocalisedNames) {
  struct Case {
    const char* query;
    QStringList rows;  // matching ids over all three groups
  };
  // Blank or whitespace-only queries match everything, in group order: own keys, catalogue, demo.
  // Spaces around a query are ignored. A query can match the country as stored in any case or as
  // named in English, and the city in English. It can also match the id, and for a key its name or
  // host.
  const Case cases[] = {
      {"",
       {"key-1a", "de-ber-1", "nl-ams-1", "de-fra-1", "gb-lon-1", "tr-ist-1", "us-nyc-1", "jp-tyo-1",
        "sg-sin-1"}},
      {"   ",
       {"key-1a", "de-ber-1", "nl-ams-1", "de-fra-1", "gb-lon-1", "tr-ist-1", "us-nyc-1", "jp-tyo-1",
        "sg-sin-1"}},
      // Country as stored (Russian) in any case, and in the current language.
      {"ГЕРМАНИЯ", {"de-ber-1"}},
      {"germany", {"de-ber-1", "de-fra-1"}},
      // City in the current language; a demo entry's city is already in it.
      {" berlin ", {"de-ber-1"}},
      {"TOKYO", {"jp-tyo-1"}},
      // The id as stored: "de-" matches the ids; "DE-" lower-cases to the same.
      {"de-", {"de-ber-1", "de-fra-1"}},
      {"ams-1", {"nl-ams-1"}},
      // A custom key by its name and by its host.
      {"offi", {"key-1a"}},
      {"203.0.113", {"key-1a"}},
      {"atlantis", {}},
  };
  for (const Case& c : cases) {
    ServerRows::ServersInputs in = inputs();
    in.query = QString::fromUtf8(c.query);
    QStringList ids;
    for (const Item& i : ServerRows::serversList(in))
      if (i.kind == Item::Kind::row) ids << i.entry.id;
    EXPECT_EQ(ids, c.rows) << c.query;
  }
}

// A group's section appears only when one of its entries matches. The network section is the
// exception and stays, with a Nothing found line. In every case here, the demo section and its
// note appear.
TEST_F(ServerRowsTest, GroupsAppearAsTheirEntriesMatch) {
  ServerRows::ServersInputs in = inputs();
  in.query = QStringLiteral("berlin");
  EXPECT_EQ(shape(ServerRows::serversList(in)),
            QStringList({"section:Kelvra network", "row:de-ber-1", "section:Coming soon", "note"}));

  // Nothing of the catalogue matches: the card says so; the stale list adds its notice.
  in.query = QStringLiteral("office");
  // A stale catalogue adds a notice after the network heading and before the empty line.
  in.stale = true;
  EXPECT_EQ(shape(ServerRows::serversList(in)),
            QStringList({"section:My keys", "row:key-1a", "section:Kelvra network", "notice",
                         "empty:Nothing found", "section:Coming soon", "note"}));

  // An empty catalogue with an empty search shows "Nothing found" too.
  in = inputs();
  in.custom.clear();
  in.catalog.clear();
  in.demo.clear();
  EXPECT_EQ(shape(ServerRows::serversList(in)),
            QStringList({"section:Kelvra network", "empty:Nothing found", "section:Coming soon", "note"}));
}

// With no query, indexes 0 to 2 are the keys section, the key and the network section, so 3 and 4
// are the two catalogue servers on one card. The first row has a divider and the last has none.
TEST_F(ServerRowsTest, CardsHaveDividersBetweenRowsAndMarkSelectionAndOnline) {
  ServerRows::ServersInputs in = inputs();
  in.selectedId = QStringLiteral("nl-ams-1");
  in.onlineId = QStringLiteral("nl-ams-1");
  const QList<Item> items = ServerRows::serversList(in);
  const Item& berlin = items.at(3);
  const Item& amsterdam = items.at(4);
  ASSERT_EQ(berlin.entry.id, "de-ber-1");
  EXPECT_TRUE(berlin.cardFirst && berlin.divider && !berlin.cardLast && berlin.keyButton);
  EXPECT_TRUE(amsterdam.cardLast && !amsterdam.divider && amsterdam.selected && amsterdam.online);
  EXPECT_FALSE(berlin.selected || berlin.online);
  // Own keys and demo entries have no key button and no measured latency.
  EXPECT_FALSE(items.at(1).keyButton);
  // Six demo servers follow their own section, so index 7 is a demo row.
  EXPECT_FALSE(items.at(7).keyButton);
}

// Latency under 150 ms is green, while 150 ms and above is outlined. An online row leads with a
// solid online tag. A demo entry shows a demo tag in place of the protocol tag.
TEST_F(ServerRowsTest, ServerTags) {
  struct Case {
    const char* name;
    Item row;
    QList<ServerRows::Tag> tags;
  };
  Item plain;
  plain.entry = node("de-ber-1", "Германия", "Берлин");
  Item fast = plain;
  fast.latencyMs = 149;
  Item slow = plain;
  slow.latencyMs = 150;
  Item premiumOnline = plain;
  premiumOnline.entry.tier = ServerTier::premium;
  premiumOnline.online = true;
  Item demo;
  demo.entry = ServersState::demoServers().at(4);  // Tokyo, premium, 178 ms
  const Case cases[] = {
      {"plain", plain, {{"vless · tls", "outline"}}},
      {"149 ms is green", fast, {{"vless · tls", "outline"}, {"149 ms", "green"}}},
      {"150 ms is outlined", slow, {{"vless · tls", "outline"}, {"150 ms", "outline"}}},
      {"premium, online",
       premiumOnline,
       {{"online", "solid", true}, {"vless · tls", "outline"}, {"premium", "red"}}},
      {"demo ping", demo, {{"demo", "outline"}, {"premium", "red"}, {"178 ms", "outline"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerRows::serverTags(c.row), c.tags) << c.name;

  L::lang = AppLang::ru;
  // The latency unit follows the current language.
  EXPECT_EQ(ServerRows::serverTags(fast).last().text, "149 мс");
}

// A key with a probe result shows its latency, and one whose probe got no answer shows a red no
// answer. A key missing from the map shows no latency tag at all. Without a protocol label, a key
// shows a plain key tag.
TEST_F(ServerRowsTest, KeyRowsTellNeverCheckedFromNoAnswer) {
  ServerRows::KeysInputs in;
  VpnServerInfo bare = key("key-3", "Bare", "198.51.100.1:8388");
  bare.keyLabel.reset();
  in.keys = {key("key-1", "Office", "203.0.113.7:443"), key("key-2", "Home", "192.0.2.9:443"), bare};
  const std::map<QString, std::optional<int>> probes{{"key-1", 42}, {"key-2", std::nullopt}};
  const QHash<QString, QStringList> warnings{{"key-2", {"allowInsecure"}}};
  in.probes = &probes;
  in.warnings = &warnings;
  in.selectedId = QStringLiteral("key-2");
  const QList<Item> rows = ServerRows::keysList(in);
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(ServerRows::keyTags(rows[0]),
            (QList<ServerRows::Tag>{{"VLESS · Reality", "outline"}, {"42 ms", "green"}}));
  EXPECT_EQ(ServerRows::keyTags(rows[1]),
            (QList<ServerRows::Tag>{{"VLESS · Reality", "outline"}, {"no answer", "red"}}));
  EXPECT_EQ(ServerRows::keyTags(rows[2]), (QList<ServerRows::Tag>{{"key", "outline"}}));
  // Warnings are taken from the map onto the row of the key they belong to.
  EXPECT_EQ(rows[1].warnings, QStringList{"allowInsecure"});
  EXPECT_TRUE(rows[1].selected);
  EXPECT_TRUE(rows[0].cardFirst && rows[2].cardLast && !rows[2].divider);

  // A count of zero gives the introductory line instead of a count.
  EXPECT_EQ(ServerRows::keysSubtitle(0), "your own servers · no account needed");
  EXPECT_EQ(ServerRows::keysSubtitle(3), "your keys: 3");
}
