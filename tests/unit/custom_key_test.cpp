/*
 * Tests for imported custom keys: the JSON form of one key, the store's array of them, ids taken
 * from a hash of the imported text, the import plan and the list entry built from a link, and
 * strict decoding of the service's server list. kNow is passed as the current time, and reading
 * falls back to it when a key's time is missing or unreadable.
 */
#include "features/servers/custom_key.h"
#include "core/api/api_errors.h"
#include "features/servers/custom_key_parse.h"
#include "features/servers/custom_keys_store.h"
#include "features/servers/servers_service.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {
// No zone is given, so this is local time.
const QDateTime kNow(QDate(2025, 6, 1), QTime(10, 0));
const char* kVless =
    "vless://0b2c5e3a-1111-4222-8333-944455556666@example.org:443?security=tls&type=ws#My%20Node";
}  // namespace

TEST(CustomKey, StoredFormKeepsMemberOrderAndLocalTimeWithMilliseconds) {
  const CustomKey key{QStringLiteral("key-1a2b"), QStringLiteral("Дом"), QString::fromLatin1(kVless),
                      QDateTime(QDate(2025, 3, 1), QTime(18, 4, 5, 123)), 0};
  // ordered_json keeps the member order id, name, link, addedAt; the time is written in local time
  // with milliseconds and no zone suffix.
  EXPECT_EQ(key.toJson().dump(), std::string(R"({"id":"key-1a2b","name":"Дом","link":")") + kVless +
                                     R"(","addedAt":"2025-03-01T18:04:05.123"})");
  // addedAtMicros supplies the three digits after the milliseconds: 123 ms with 456 gives .123456,
  // and reading the text back restores both parts.
  CustomKey micro = key;
  micro.addedAtMicros = 456;
  EXPECT_EQ(micro.toJson()["addedAt"], "2025-03-01T18:04:05.123456");
  EXPECT_EQ(CustomKey::fromJson(micro.toJson(), kNow), micro);  // microseconds survive
  EXPECT_EQ(CustomKey::fromJson(key.toJson(), kNow), key);
}

TEST(CustomKey, ReadingIsLenientAboutNameAndTimeButNotIdOrLink) {
  using J = nlohmann::ordered_json;
  // A missing name reads as empty and a missing time as kNow; an unparsable time also falls back
  // to kNow instead of failing.
  const CustomKey bare = CustomKey::fromJson(J::parse(R"({"id":"key-1","link":"ss://x"})"), kNow);
  EXPECT_EQ(bare.name, "");
  EXPECT_EQ(bare.addedAt, kNow);
  EXPECT_EQ(
      CustomKey::fromJson(J::parse(R"({"id":"key-1","link":"ss://x","addedAt":"yesterday"})"), kNow).addedAt,
      kNow);
  // A trailing Z is honoured, so the time is read as UTC, not local.
  EXPECT_EQ(CustomKey::fromJson(
                J::parse(R"({"id":"key-1","link":"ss://x","addedAt":"2025-03-01T18:04:05Z"})"), kNow)
                .addedAt,
            QDateTime(QDate(2025, 3, 1), QTime(18, 4, 5), QTimeZone::utc()));
  // A missing id, a numeric id, a missing link and a non-object each make fromJson throw.
  for (const char* bad :
       {R"({"link":"ss://x"})", R"({"id":7,"link":"ss://x"})", R"({"id":"key-1"})", R"([1])"}) {
    EXPECT_THROW(CustomKey::fromJson(J::parse(bad), kNow), std::exception) << bad;
  }
}

TEST(CustomKey, IdsComeFromAStableHashOfTheImportedText) {
  EXPECT_EQ(CustomKey::hash32(QStringLiteral("a")), 0xe40c292cu);  // FNV-1a reference value
  EXPECT_EQ(CustomKey::idFor(QStringLiteral("a")), "key-e40c292c");
  // An empty text still gets an id.
  EXPECT_EQ(CustomKey::idFor(QString()), "key-811c9dc5");
  // No leading zeros: the hex form of the number.
  const QString id = CustomKey::idFor(QString::fromLatin1(kVless));
  // Unpadded hex of any nonzero hash never starts with 0, so this checks the form of the id, not
  // its value.
  EXPECT_TRUE(id.startsWith("key-") && !id.startsWith("key-0") && id == id.toLower());
}

TEST(CustomKeysStore, StoredTextIsTheJsonOfEveryKeyInOrder) {
  // The names and links include quotes, a backslash, a slash, control characters, DEL and a
  // character outside the BMP, so any escaping difference from the JSON library shows up.
  const QList<CustomKey> keys = {
      {QStringLiteral("key-1"), QString::fromUtf8("Дом \"quoted\" \\ /"),
       QStringLiteral("ss://a#b\tc\nd\x01\x1f\x7f"), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6)), 7},
      {QStringLiteral("key-2"), QString(), QString::fromUtf8("trojan://p@h:1#😀"), kNow, 0},
  };
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const CustomKey& key : keys) array.push_back(key.toJson());
  // encode must produce the same text as dump over the array of each key's toJson.
  EXPECT_EQ(CustomKeysStore::encode(keys).toStdString(), array.dump());
  EXPECT_EQ(CustomKeysStore::encode({}), "[]");
  EXPECT_EQ(CustomKeysStore::decode(CustomKeysStore::encode(keys), kNow), keys);
}

TEST(CustomKeysStore, UnreadableTextReadsAsNoKeys) {
  // One bad item discards the whole list: a number in the array or an entry without a link gives
  // an empty result, not a partial one.
  const char* cases[] = {"",
                         "   ",
                         "not json",
                         "{}",
                         R"([{"id":"key-1","link":"ss://x"}, 5])",
                         R"([{"id":"key-1","link":"ss://x"}, {"id":"key-2"}])"};
  for (const char* text : cases)
    EXPECT_TRUE(CustomKeysStore::decode(QByteArray(text), kNow).isEmpty()) << text;
  // A key without a name next to a named one still decodes, and encoding then decoding gives the
  // same keys back.
  const auto keys = CustomKeysStore::decode(
      R"([{"id":"key-1","link":"ss://x"},{"id":"key-2","name":"b","link":"l"}])", kNow);
  ASSERT_EQ(keys.size(), 2);
  EXPECT_EQ(CustomKeysStore::decode(CustomKeysStore::encode(keys), kNow), keys);
}

TEST(CustomKeyWork, EntriesAndImportPlan) {
  const QString link = QString::fromLatin1(kVless);
  // The link, the same link with trailing spaces, a broken link, and the link again: only one key
  // is added, so the copies collapse after trimming, and the broken one gives one error.
  const auto plan =
      CustomKeyWork::planImport({link, link + "  ", QStringLiteral("vless://broken"), link}, {}, kNow);
  ASSERT_EQ(plan.added.size(), 1);
  EXPECT_EQ(plan.added[0].id, CustomKey::idFor(link));
  // The name comes from the link's fragment, percent-decoded from My%20Node.
  EXPECT_EQ(plan.added[0].name, "My Node");
  EXPECT_EQ(plan.errors, QStringList({"vless: нет uuid или адреса"}));

  // The stored name is percent-encoded here to show that entryFor decodes it.
  const CustomKey key{QStringLiteral("key-1"), QStringLiteral("%D0%94%D0%BE%D0%BC"), link, kNow, 0};
  const VpnServerInfo e = CustomKeyWork::entryFor(key, CustomKeyParse::of(link));
  // entryFor fills the server fields from the link: host:port as country, VL as country code, and
  // a label of protocol, security and transport.
  EXPECT_EQ(e.country, "example.org:443");
  EXPECT_EQ(e.countryCode, "VL");
  EXPECT_EQ(e.city, "Дом");  // the stored name, percent-decoded
  EXPECT_EQ(e.keyLabel.value_or(QString()), "VLESS · TLS · WS");
  EXPECT_EQ(e.link.value_or(QString()), link);
  EXPECT_TRUE(e.real);
  EXPECT_EQ(
      CustomKeyWork::entryFor({QStringLiteral("k"), QString(), link, kNow, 0}, CustomKeyParse::of(link)).city,
      "My Node");  // no name of its own: the link's
}

TEST(ServersService, StrictDecoding) {
  const auto list = ServersService::decode(R"({"servers":[
      {"id":"de-1","country":"Германия","country_code":"de","city":"Франкфурт","region":"eu","tier":"premium","audience":"europe"},
      {"id":"x-2","tier":"Premium"},
      {"id":"x-3","country":null}]})");
  ASSERT_EQ(list.size(), 3);
  // The country code is upper-cased from de.
  EXPECT_EQ(list[0].countryCode, "DE");
  EXPECT_EQ(list[0].tier, ServerTier::premium);
  EXPECT_EQ(list[0].audience.value_or(QString()), "europe");
  // Fields the service does not send (ping, link, key label) stay empty, and the entry is marked
  // real.
  EXPECT_TRUE(list[0].real && !list[0].pingMs && !list[0].link && !list[0].keyLabel);
  EXPECT_EQ(list[1].tier, ServerTier::free);  // only exactly "premium"
  EXPECT_EQ(list[1].country, "");
  // A missing or null servers member means no servers; a top level that is not an object, an item
  // without an id, or a member of the wrong type throws FormatException.
  EXPECT_TRUE(ServersService::decode(R"({})").isEmpty());
  EXPECT_TRUE(ServersService::decode(R"({"servers":null})").isEmpty());
  for (const char* bad :
       {"[]", "<html>", R"({"servers":{}})", R"({"servers":[1]})", R"({"servers":[{"country":"x"}]})",
        R"({"servers":[{"id":"a","city":5}]})", R"({"servers":[{"id":"a","region":[]}]})",
        R"({"servers":[{"id":"a"},{"id":"b","audience":1}]})"}) {
    EXPECT_THROW(ServersService::decode(QByteArray(bad)), FormatException) << bad;
  }
}
