/*
 * Tests the list model that views read for the keys screen and the servers screen. A recorder
 * turns the model's insert, remove, change and reset signals into short strings. Helpers read the
 * rows back as compact lines. Each test can so compare both what a view was told and what it would
 * now show. For the servers screen, a model built from parts is compared with one filled at once
 * from the whole list.
 */
#include "features/servers/server_list_model.h"
#include "core/l10n/l.h"

#include <gtest/gtest.h>

#include <map>

namespace {
// A key entry whose shown name is its id in upper case unless a name is given; the other fields
// are the same for every key.
VpnServerInfo key(const QString& id, const QString& name = QString()) {
  VpnServerInfo s;
  s.id = id;
  s.country = QStringLiteral("203.0.113.7:443");
  s.countryCode = QStringLiteral("VL");
  s.city = name.isEmpty() ? id.toUpper() : name;
  s.real = true;
  s.link = QStringLiteral("vless://secret@203.0.113.7:443");
  s.keyLabel = QStringLiteral("VLESS · TLS");
  return s;
}

QList<VpnServerInfo> keys(const QStringList& ids) {
  QList<VpnServerInfo> out;
  for (const QString& id : ids) out << key(id);
  return out;
}

// What a view hears from the model, as "inserted 2-3", "removed 1", "changed 0".
struct Recorder {
  QStringList heard;
  // Connects to the model's signals; a one-row range prints as a single number, a longer one as
  // first-last.
  explicit Recorder(ServerListModel& model) {
    const auto range = [](int a, int b) {
      return a == b ? QString::number(a) : QStringLiteral("%1-%2").arg(a).arg(b);
    };
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [this, range](const QModelIndex&, int a, int b) { heard << "inserted " + range(a, b); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [this, range](const QModelIndex&, int a, int b) { heard << "removed " + range(a, b); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [this, range](const QModelIndex& a, const QModelIndex& b) {
                       heard << "changed " + range(a.row(), b.row());
                     });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { heard << "reset"; });
  }
};

// The rows as a view reads them: "name" with "*" when selected and "|" under all but the last.
QStringList shown(const ServerListModel& model) {
  QStringList out;
  for (int i = 0; i < model.rowCount(); ++i) {
    const QVariantMap row = model.get(i);
    // Reads each row through get(i): * marks a selected row and | a row with a divider.
    out << row.value("name").toString() + (row.value("selected").toBool() ? "*" : "") +
               (row.value("divider").toBool() ? "|" : "");
  }
  return out;
}
}  // namespace

// The keys list is made row by row as a view asks; each change of the list is announced as the
// smallest one, so a view keeps its place and its delegates after an import, a removal or a
// new selection among thousands of keys.
TEST(ServerListModelKeys, ChangesAreAnnouncedAsTheSmallestStep) {
  L::lang = AppLang::en;
  struct Case {
    const char* name;
    QStringList before;
    QString selectedBefore;
    QList<VpnServerInfo> after;
    QString selectedAfter;
    QStringList heard;
    QStringList shown;
  };
  QList<VpnServerInfo> renamed = keys({"a", "b", "c"});
  renamed[1].city = QStringLiteral("Office");
  // Each case feeds one key list, starts recording, feeds a second list, then checks the signals
  // and the rows. A row that becomes or stops being the last gains or loses its divider, so it is
  // announced as changed. Appending c and d after a and b inserts 2-3 and changes 1. A key put in
  // another's place is one change, not a removal and an insertion.
  const Case cases[] = {
      {"first import", {}, "", keys({"a", "b", "c"}), "a", {"inserted 0-2"}, {"A*|", "B|", "C"}},
      {"import appends",
       {"a", "b"},
       "a",
       keys({"a", "b", "c", "d"}),
       "a",
       {"inserted 2-3", "changed 1"},
       {"A*|", "B|", "C|", "D"}},
      {"remove in the middle", {"a", "b", "c"}, "a", keys({"a", "c"}), "a", {"removed 1"}, {"A*|", "C"}},
      {"remove the last",
       {"a", "b", "c"},
       "a",
       keys({"a", "b"}),
       "a",
       {"removed 2", "changed 1"},
       {"A*|", "B"}},
      {"remove the first",
       {"a", "b", "c"},
       "b",
       keys({"b", "c"}),
       "b",
       {"removed 0", "changed 0"},
       {"B*|", "C"}},
      {"rename", {"a", "b", "c"}, "a", renamed, "a", {"changed 1"}, {"A*|", "Office|", "C"}},
      {"select another",
       {"a", "b", "c"},
       "a",
       keys({"a", "b", "c"}),
       "c",
       {"changed 0", "changed 2"},
       {"A|", "B|", "C*"}},
      {"one key for another",
       {"a", "b", "c"},
       "a",
       keys({"a", "x", "c"}),
       "a",
       {"changed 1"},
       {"A*|", "X|", "C"}},
      {"all removed", {"a", "b"}, "a", {}, "", {"removed 0-1"}, {}},
  };
  // An empty probe map shared by all cases, so no row carries a check result.
  const std::map<QString, std::optional<int>> probes;
  for (const Case& c : cases) {
    ServerListModel model(ServerListModel::Flavor::keys);
    ServerRows::KeysInputs before;
    before.keys = keys(c.before);
    before.selectedId = c.selectedBefore;
    before.probes = &probes;
    // The first list is set before the recorder exists, so only the second call's signals are
    // heard.
    model.setKeys(before, false, false);
    Recorder recorder(model);
    ServerRows::KeysInputs after;
    after.keys = c.after;
    after.selectedId = c.selectedAfter;
    after.probes = &probes;
    model.setKeys(after, false, false);
    EXPECT_EQ(recorder.heard.join(", ").toStdString(), c.heard.join(", ").toStdString()) << c.name;
    EXPECT_EQ(shown(model).join(", ").toStdString(), c.shown.join(", ").toStdString()) << c.name;
    EXPECT_EQ(model.count(), c.after.size()) << c.name;
  }
  L::lang = AppLang::ru;
}

// The model reads check results through the probe map's pointer. A change to the map is announced
// only when setKeys gets true as its second argument, and then as a change over all rows.
TEST(ServerListModelKeys, CheckResultsAreReadWhereTheyLiveAndAnnouncedWhenAsked) {
  L::lang = AppLang::en;
  std::map<QString, std::optional<int>> probes;
  ServerListModel model(ServerListModel::Flavor::keys);
  ServerRows::KeysInputs in;
  in.keys = keys({"a", "b"});
  in.probes = &probes;
  model.setKeys(in, false, false);
  EXPECT_FALSE(model.get(1).value("noAnswer").toBool());
  probes["b"] = std::nullopt;  // no answer
  Recorder recorder(model);
  model.setKeys(in, false, false);
  // Same keys and no request to announce: nothing is signalled, although the map changed.
  EXPECT_TRUE(recorder.heard.isEmpty());
  model.setKeys(in, true, false);
  EXPECT_EQ(recorder.heard, QStringList{"changed 0-1"});
  // After the announcing call, the row for b reports no answer.
  EXPECT_TRUE(model.get(1).value("noAnswer").toBool());
  EXPECT_EQ(model.indexOf("b"), 1);
  L::lang = AppLang::ru;
}

namespace {
// A line as the servers screen reads it, from the model or from the whole list made at once.
QString line(const QVariantMap& row) {
  // Rows of kind row print their server id, other kinds their text; the markers follow for
  // selected (*), divider (|), first in card (^) and last in card (_).
  return row.value("kind").toString() + ":" +
         (row.value("kind") == "row" ? row.value("serverId").toString() : row.value("text").toString()) +
         (row.value("selected").toBool() ? "*" : "") + (row.value("divider").toBool() ? "|" : "") +
         (row.value("cardFirst").toBool() ? "^" : "") + (row.value("cardLast").toBool() ? "_" : "");
}

QStringList lines(const ServerListModel& model) {
  QStringList out;
  for (int i = 0; i < model.rowCount(); ++i) out << line(model.get(i));
  return out;
}

// The reference: the whole list made at once by serversList and loaded into a separate model.
QStringList expectedLines(const ServerRows::ServersInputs& in) {
  ServerListModel eager(ServerListModel::Flavor::servers);
  eager.setItems(ServerRows::serversList(in));
  return lines(eager);
}

// Splits the same inputs into the lines before the keys, the keys, and the lines after, and gives
// all three to the model, which makes the key rows itself.
void show(ServerListModel& model, const ServerRows::ServersInputs& in) {
  ServerRows::ServersParts parts = ServerRows::serversParts(in);
  ServerRows::KeysInputs keys;
  keys.keys = parts.keys;
  keys.selectedId = in.selectedId;
  keys.onlineId = in.onlineId;
  model.setRows(parts.before, keys, parts.after, false, false);
}
}  // namespace

// The servers list keeps the own keys as a run made on demand between lines made beforehand;
// through imports, removals, searches and selections it shows what the whole list would.
TEST(ServerListModelServers, OwnKeysBetweenTheLinesReadAsTheWholeList) {
  L::lang = AppLang::en;
  VpnServerInfo nl;
  nl.id = QStringLiteral("nl-ams-1");
  nl.country = QStringLiteral("Netherlands");
  nl.countryCode = QStringLiteral("NL");
  nl.city = QStringLiteral("Amsterdam");
  nl.real = true;
  ServerRows::ServersInputs in;
  in.catalog = {nl};
  ServerListModel model(ServerListModel::Flavor::servers);
  show(model, in);
  ASSERT_EQ(lines(model), expectedLines(in));

  Recorder recorder(model);
  in.custom = keys({"a", "b", "c"});
  in.selectedId = QStringLiteral("a");
  // Adds three keys while the catalogue is shown.
  show(model, in);
  // The heading and the keys arrive before the catalogue; nothing else changes.
  EXPECT_EQ(recorder.heard.join(", ").toStdString(), "inserted 0, inserted 1-3");
  EXPECT_EQ(lines(model), expectedLines(in));

  // Each step shows the changed inputs again and compares the model's lines with the whole list
  // made from them.
  const auto step = [&](const char* what) {
    show(model, in);
    EXPECT_EQ(lines(model).join(" ").toStdString(), expectedLines(in).join(" ").toStdString()) << what;
  };
  in.selectedId = QStringLiteral("nl-ams-1");
  step("a catalogue server selected");
  in.custom = keys({"a", "b", "c", "d"});
  step("a key added");
  in.query = QStringLiteral("B");
  step("a search that matches one key");
  in.query = QStringLiteral("zz");
  step("a search that matches nothing");
  in.query.clear();
  in.custom = keys({"a", "c"});
  step("a key removed");
  in.custom.clear();
  step("every key removed");
  L::lang = AppLang::ru;
}
