/*
 * Tests the preference store backed by a temporary INI file: the defaults on a fresh file, setters
 * that change the value at once and notify on every call, persistence across reopening, and
 * keeping keys that another writer put in the file. PrefsFixture opens a store through a factory
 * that creates a QSettings on the same path. storeRaw writes values directly, so a test can plant
 * stored text before it opens a store. A last test uses a factory that yields no settings object
 * at all.
 */
#include "core/storage/app_prefs.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
struct PrefsFixture : ::testing::Test {
  QTemporaryDir dir;
  QString file() const { return dir.filePath(QStringLiteral("prefs.ini")); }
  // Each call builds a new store and waits for its init, so opening again after reset reads what
  // the previous store wrote.
  std::unique_ptr<AppPrefs> open() {
    const QString path = file();
    auto prefs = std::make_unique<AppPrefs>(
        [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
    QCoro::waitFor(prefs->init());
    return prefs;
  }
  // Writes through a short-lived QSettings that is flushed when it leaves scope, bypassing the
  // store the way a separate writer would.
  void storeRaw(const char* key, const QVariant& value) {
    QSettings s(file(), QSettings::IniFormat);
    s.setValue(QLatin1String(key), value);
  }
};
}  // namespace

TEST_F(PrefsFixture, FreshInstallationReadsTheDefaults) {
  auto p = open();
  ASSERT_TRUE(p->isOpen());
  EXPECT_EQ(p->language(), "system");
  EXPECT_FALSE(p->sounds());
  EXPECT_FALSE(p->haptics());
  EXPECT_FALSE(p->animations());
  EXPECT_FALSE(p->edgeGlow());
  EXPECT_FALSE(p->autoConnect());
  EXPECT_TRUE(p->desktopTunnel());
  // The default selection is absent, not an empty id.
  EXPECT_FALSE(p->selectedServerId().has_value());
  EXPECT_EQ(p->domainRouting(), DomainRoutingRule());
}

TEST_F(PrefsFixture, SettersChangeAtOnceNotifyAlwaysAndPersist) {
  auto p = open();
  int notified = 0;
  p->addListener([&] { ++notified; });
  p->setDesktopTunnel(false);
  EXPECT_FALSE(p->desktopTunnel());
  p->setLanguage(QStringLiteral("system"));  // unchanged value still notifies
  p->setSelectedServerId(QStringLiteral("nl-1"));
  p->setDomainRouting({DomainRoutingMode::onlySelected, {QStringLiteral("a.com"), QStringLiteral("b.org")}});
  // Four setter calls bring four notifications, including the one that stored an unchanged
  // language.
  EXPECT_EQ(notified, 4);
  p.reset();  // the store writes itself out when it goes

  auto again = open();
  EXPECT_FALSE(again->desktopTunnel());
  EXPECT_EQ(again->selectedServerId().value_or(QString()), "nl-1");
  EXPECT_EQ(again->domainRouting(), DomainRoutingRule(DomainRoutingMode::onlySelected,
                                                      {QStringLiteral("a.com"), QStringLiteral("b.org")}));
  // Passing nullopt clears the selection.
  again->setSelectedServerId(std::nullopt);
  EXPECT_FALSE(again->selectedServerId().has_value());
}

TEST_F(PrefsFixture, ChangesReachTheFileWhileOpenAndKeepOtherWritersKeys) {
  auto p = open();
  storeRaw("written_by_another", 7);  // kelvractl, say, while the application runs
  p->setSelectedServerId(QStringLiteral("key-1"));
  p->setSounds(true);
  const auto inFile = [&](const char* key) { return QSettings(file(), QSettings::IniFormat).value(key); };
  // The test polls the file for up to 5000 ms instead of reading it once, because the change only
  // has to arrive while the store is open.
  ASSERT_TRUE(testsupport::waitUntil([&] { return inFile(PrefKeys::sounds).toBool(); }, 5000));
  EXPECT_EQ(inFile(PrefKeys::selectedServer).toString(), "key-1");
  p->setSelectedServerId(std::nullopt);
  // Clearing the selection removes the key from the file, so reading it gives an invalid QVariant,
  // not an empty string.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !inFile(PrefKeys::selectedServer).isValid(); }, 5000));
  p.reset();
  // The other writer's key survives both the store's own writes and its final write on
  // destruction.
  EXPECT_EQ(inFile("written_by_another").toInt(), 7);
  EXPECT_TRUE(inFile(PrefKeys::sounds).toBool());
}

// The writer thread must not bring an older value of a key back while a newer one is read here
// (a settings sheet's choice that read back as the one before it, now and then).
TEST_F(PrefsFixture, QuickChangesOfOneKeyReadBackAsTheNewest) {
  auto p = open();
  // Each of the 3000 alternating writes must read back at once, even while earlier writes may
  // still be on their way to disk.
  for (int i = 0; i < 3000; ++i) {
    const bool value = i % 2 == 0;
    p->setDesktopTunnel(value);
    ASSERT_EQ(p->desktopTunnel(), value) << "after change " << i;
  }
  p.reset();
  // The last i is 2999, which is odd, so the last value set was false.
  EXPECT_FALSE(open()->desktopTunnel());  // the last change, on disk too
}

TEST_F(PrefsFixture, StoredDomainRoutingTexts) {
  struct Case {
    const char* stored;
    DomainRoutingRule expected;
  };
  // Malformed or wrongly typed texts give the default rule. An unknown mode becomes allTraffic but
  // keeps its domains, and a missing domains array gives an empty list.
  const Case cases[] = {
      {"{}", {}},
      {"", {}},
      {"not json", {}},
      {"[1,2]", {}},
      {R"({"mode":"sideways","domains":["x.ru"]})",
       {DomainRoutingMode::allTraffic, {QStringLiteral("x.ru")}}},
      {R"({"mode":"onlyBlocked"})", {DomainRoutingMode::onlyBlocked, {}}},
      {R"({"mode":"excludeSelected","domains":"x.ru"})", {}},
      {R"({"mode":"onlySelected","domains":[1]})", {}},
  };
  for (const auto& c : cases) {
    // Every case overwrites the key and opens a fresh store, so the text is parsed during init.
    storeRaw(PrefKeys::domainRouting, QString::fromUtf8(c.stored));
    EXPECT_EQ(open()->domainRouting(), c.expected) << c.stored;
  }
}

TEST(DomainRoutingRule, TextFormKeepsMemberOrder) {
  const DomainRoutingRule rule(DomainRoutingMode::excludeSelected, {QStringLiteral("ya.ru")});
  EXPECT_EQ(rule.toText(), R"({"mode":"excludeSelected","domains":["ya.ru"]})");
  // copyWith replaces only the mode and keeps the domain list.
  EXPECT_EQ(rule.copyWith(DomainRoutingMode::allTraffic).domains(), QStringList{QStringLiteral("ya.ru")});
}

TEST(AppPrefsUnavailable, ReadsDefaultsAndSettersOnlyNotify) {
  // The factory returns a null pointer, so the store has no settings to open.
  AppPrefs p([] { return std::unique_ptr<QSettings>(); });
  QCoro::waitFor(p.init());
  EXPECT_FALSE(p.isOpen());
  int notified = 0;
  p.addListener([&] { ++notified; });
  p.setDesktopTunnel(false);
  p.setLanguage(QStringLiteral("ru"));
  EXPECT_EQ(notified, 2);
  // The setters above notified but changed nothing: reads still return the defaults, true and
  // "system".
  EXPECT_TRUE(p.desktopTunnel());
  EXPECT_EQ(p.language(), "system");
}
