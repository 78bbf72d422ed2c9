// ServersState against the service emulator on loopback, the real encrypted credential file,
// a preference file, and the scriptable host for the TCP probes.
#include "features/servers/servers_state.h"
#include "core/async/wait_task.h"
#include "core/l10n/l.h"
#include "core/storage/app_prefs.h"
#include "core/storage/secure_store.h"
#include "core/vpn/vpn_service.h"
#include "fake_service.h"
#include "features/auth/auth_state.h"
#include "platform/desktop_bridge.h"
#include "platform/fake/fake_host.h"
#include "support/test_support.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kelvra::waitTask;

namespace {
// kLinkA, kLinkB and kLinkC each have their own host and port, so a probe's recorded host and port
// show which key it checked. The text after '#' is what the tests expect back as the key's name
// and shown city, e.g. Alpha and Beta.
const QString kLinkA =
    QStringLiteral("vless://0b2c5e3a-1111-4222-8333-944455556666@a.example.org:443?security=tls#Alpha");
const QString kLinkB = QStringLiteral("trojan://secret@b.example.org:8443#Beta");
const QString kLinkC = QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@c.example.org:8388#Gamma");

// Measures "delay" by the link's text, so a test can tell which link was measured.
class DelayService : public VpnService {
 public:
  // Every link passed to measureDelay is appended here in call order, so the latency test counts
  // measurements by this list's size.
  QStringList measured;
  VpnConnectionState state() const override { return VpnConnectionState::disconnected; }
  ConnectPhase phase() const override { return ConnectPhase::none; }
  std::optional<VpnServerInfo> currentServer() const override { return std::nullopt; }
  std::optional<QString> errorMessage() const override { return std::nullopt; }
  std::optional<QDateTime> connectedAt() const override { return std::nullopt; }
  VpnSessionStats stats() const override { return VpnSessionStats::zero(); }
  bool isRealTunnel() const override { return false; }
  std::optional<KillSwitchStatus> killSwitch() const override { return std::nullopt; }
  std::optional<QString> exitInfo() const override { return std::nullopt; }
  bool tunnelActive() const override { return false; }
  using VpnService::connect;
  QCoro::Task<void> connect(ConnectRequest) override { co_return; }
  QCoro::Task<void> disconnect() override { co_return; }
  // Only a link whose text contains nl-ams-1 gets a delay, 31 ms. Every other link yields no
  // value, and the latency test expects such a server to be measured again on the next probe that
  // is not forced.
  QCoro::Task<std::optional<int>> measureDelay(QString link) override {
    measured << link;
    co_return link.contains(QLatin1String("nl-ams-1")) ? std::optional<int>(31) : std::nullopt;
  }
  QCoro::Task<void> setKillSwitch(bool) override { co_return; }
};

// Each test gets a fresh temporary folder holding the encrypted store, its key file and the INI
// preferences. The emulator is started on loopback before anything that uses its origin, and the
// state is built last from the ready preferences, store and bridge.
struct ServersFixture : ::testing::Test {
  QTemporaryDir dir;
  FakeService service;
  FakeHost host;
  DesktopBridge bridge{&host};
  // These are held by pointer so a test can build a second state, or a store over other files,
  // beside the fixture's own.
  std::unique_ptr<SecureStore> store;
  std::unique_ptr<AppPrefs> prefs;
  std::unique_ptr<ServersState> state;

  void SetUp() override {
    // Assertions compare English texts. TearDown sets the language back for the tests that switch
    // to Russian.
    L::lang = AppLang::en;
    // start gives the emulator's port, and zero means it could not start, so the test stops there.
    ASSERT_NE(service.start(), 0);
    store = makeStore(dir.filePath(QStringLiteral("secure-store.bin")));
    const QString prefsFile = dir.filePath(QStringLiteral("prefs.ini"));
    prefs = std::make_unique<AppPrefs>(
        [prefsFile] { return std::make_unique<QSettings>(prefsFile, QSettings::IniFormat); });
    // The preferences are initialised before makeState hands them to ServersState.
    waitTask(prefs->init());
    state = makeState();
  }
  void TearDown() override { L::lang = AppLang::en; }

  // Whatever data file is asked for, the key path stays fixed in the fixture folder, so every
  // store made here shares one key file.
  std::unique_ptr<SecureStore> makeStore(const QString& file) {
    SecureStore::Options o;
    o.mode = SecureStore::Mode::file;
    o.filePath = file;
    o.keyPath = dir.filePath(QStringLiteral("secure-store.key"));
    return std::make_unique<SecureStore>(o);
  }
  // A new state over the same preferences, store and bridge stands for the app started again;
  // tests use it to check what is read back.
  std::unique_ptr<ServersState> makeState() {
    return std::make_unique<ServersState>(prefs.get(),
                                          ServersStateOptions{service.origin(), store.get(), &bridge});
  }
  QStringList ids(const QList<VpnServerInfo>& list) const {
    QStringList out;
    for (const auto& e : list) out << e.id;
    return out;
  }
  // Scripts the emulator's answer for one method and path. The body is declared as JSON unless a
  // type is given, as the subscription tests do with text/plain.
  void serve(const QByteArray& method, const QString& path, int status, const QByteArray& body,
             const QByteArray& type = "application/json") {
    FakeService::Script s;
    s.status = status;
    s.body = body;
    s.contentType = type;
    service.script(method, path, s);
  }
  QString storedText() {
    // This is the raw stored text of the custom key list, and an empty string when nothing is
    // stored under that name.
    return waitTask(store->read(QStringLiteral("vpnkelvra_custom_keys"))).value_or(QString());
  }
  // An import starts a probe of the custom keys by itself, so tests wait for this before checking
  // probe results or ending.
  bool idle() const { return !state->probingCustom(); }
};

// These are the demo server ids in the order all() lists them, after the custom and catalogue
// servers.
const QStringList kDemoIds = {"de-fra-1", "gb-lon-1", "tr-ist-1", "us-nyc-1", "jp-tyo-1", "sg-sin-1"};
}  // namespace

TEST_F(ServersFixture, BeforeAnyRefreshTheFallbackAndDemosStand) {
  // Before any refresh the catalogue is the single fallback server, and it is also the selection.
  EXPECT_EQ(ids(state->servers()), QStringList({"nl-ams-1"}));
  EXPECT_EQ(state->selected().id, "nl-ams-1");
  EXPECT_EQ(ids(state->all()), QStringList({"nl-ams-1"}) + kDemoIds);
  const auto demos = ServersState::demoServers();
  EXPECT_EQ(demos[3].country, "United States");
  EXPECT_EQ(demos[3].tier, ServerTier::premium);
  EXPECT_EQ(demos[5].pingMs.value_or(0), 205);
  EXPECT_FALSE(demos[0].real);
  // Demo and fallback texts follow L::lang when they are built, so calling again after the switch
  // gives Russian names.
  L::lang = AppLang::ru;
  EXPECT_EQ(ServersState::demoServers()[1].city, "Лондон");
  EXPECT_EQ(ServersState::fallbackServers()[0].country, "Нидерланды");
  // Asking byId for no id gives no server.
  EXPECT_FALSE(state->byId(std::nullopt).has_value());
}

TEST_F(ServersFixture, RefreshOutcomes) {
  int notified = 0;
  // notified counts listener calls, so the test can check that a successful refresh notifies
  // exactly twice.
  state->addListener([&] { ++notified; });
  waitTask(state->refresh());
  EXPECT_EQ(ids(state->servers()), QStringList({"nl-ams-1", "de-fra-2", "fi-hel-1", "us-nyc-2"}));
  EXPECT_EQ(state->servers()[1].countryCode, "DE");  // served in lower case
  EXPECT_TRUE(state->fetched());
  ASSERT_TRUE(state->lastRefreshAt().has_value());
  EXPECT_FALSE(state->error().has_value());
  EXPECT_EQ(notified, 2);  // loading on, loading off
  const QDateTime firstRefresh = *state->lastRefreshAt();

  // Each case must leave the four servers of the first refresh and its time untouched, with
  // loading off. Only the failing cases set the error text. An empty list counts as a success that
  // keeps the saved list.
  struct Case {
    const char* label;
    int status;
    const char* body;
    bool failed;
  };
  const Case cases[] = {
      {"empty list", 200, R"({"servers":[]})", false},
      {"server error", 503, R"({"error":"maintenance"})", true},
      {"not JSON", 200, "<html>", true},
      {"wrong member type", 200, R"({"servers":[{"id":"x","city":7}]})", true},
  };
  for (const auto& c : cases) {
    serve("GET", "/servers", c.status, c.body);
    waitTask(state->refresh());
    EXPECT_EQ(state->servers().size(), 4) << c.label;
    EXPECT_EQ(*state->lastRefreshAt(), firstRefresh) << c.label;
    EXPECT_FALSE(state->loading()) << c.label;
    EXPECT_EQ(state->error().value_or(QString()),
              c.failed ? "Server list not refreshed — showing the saved one." : QString())
        << c.label;
  }

  serve("GET", "/servers", 200,
        R"({"servers":[{"id":"a-1","country_code":"se","tier":"Premium"},{"id":"b-1","tier":"premium"}]})");
  waitTask(state->refresh());
  EXPECT_FALSE(state->error().has_value());  // a good refresh clears it
  EXPECT_EQ(state->servers()[0].countryCode, "SE");
  EXPECT_EQ(state->servers()[0].tier, ServerTier::free);
  EXPECT_EQ(state->servers()[1].tier, ServerTier::premium);
}

TEST_F(ServersFixture, ARefreshInProgressIsNotDoubled) {
  FakeService::Script slow;
  // The 150 ms delay keeps the first refresh loading while the second one is called.
  slow.delayMs = 150;
  service.script("GET", "/servers", slow);
  // The task runs up to its first suspension at once, so loading is already set before it is
  // awaited. The second refresh then returns without a request, and the emulator sees exactly one.
  auto first = state->refresh();
  EXPECT_TRUE(state->loading());
  waitTask(state->refresh());  // returns at once
  EXPECT_TRUE(state->loading());
  waitTask(std::move(first));
  EXPECT_EQ(service.count("GET", "/servers"), 1);
}

TEST_F(ServersFixture, ImportDedupesSelectsAndStores) {
  waitTask(state->refresh());
  // One link twice in one text, plus an unusable one.
  ImportResult r = waitTask(state->importKeys(kLinkA + "\n" + kLinkA + "  vless://nohost \t" + kLinkB));
  // kLinkA appears twice but is added once, and kLinkB once, so added is 2. The vless link without
  // a host is the only error, and its text is compared in Russian.
  EXPECT_EQ(r.added, 2);
  EXPECT_EQ(r.errors, QStringList({"vless: нет uuid или адреса"}));
  EXPECT_EQ(ids(state->customServers()).size(), 2);
  // The list was empty: the first new key is selected, and stored as the selection.
  EXPECT_EQ(state->selected().id, state->customServers()[0].id);
  EXPECT_EQ(prefs->selectedServerId().value_or(QString()), state->customServers()[0].id);
  EXPECT_EQ(state->customServers()[0].city, "Alpha");
  EXPECT_EQ(state->customServers()[1].countryCode, "TR");
  // all() lists the custom servers first, then the four catalogue servers, then the demos, which
  // therefore start at index 6 (two custom plus four catalogue).
  EXPECT_EQ(ids(state->all()).mid(0, 3),
            QStringList({state->customServers()[0].id, state->customServers()[1].id, "nl-ams-1"}));
  EXPECT_EQ(ids(state->all()).mid(6), kDemoIds);

  // Again, later: nothing new, no error; a new key does not move the selection.
  r = waitTask(state->importKeys(kLinkB));
  // A link already in the list is neither added again nor reported as an error.
  EXPECT_EQ(r.added, 0);
  EXPECT_TRUE(r.errors.isEmpty());
  const QString selectedBefore = state->selected().id;
  r = waitTask(state->importKeys(kLinkC));
  EXPECT_EQ(r.added, 1);
  EXPECT_EQ(state->selected().id, selectedBefore);

  // Stored in list order, and read back by a new state object.
  const QString stored = storedText();
  // The store holds a JSON array in list order, with each entry starting with id, then name, then
  // link.
  EXPECT_TRUE(stored.startsWith(QStringLiteral(R"([{"id":")") + state->customKeys()[0].id +
                                R"(","name":"Alpha","link":")"))
      << stored.left(80).toStdString();
  auto again = makeState();
  waitTask(again->loadCustom());
  EXPECT_EQ(again->customKeys(), state->customKeys());
  EXPECT_EQ(ids(again->customServers()), ids(state->customServers()));
  // The fixture waits for the probe this import started, so it does not outlive the test.
  EXPECT_TRUE(testsupport::waitUntil([&] { return idle(); }));
}

TEST_F(ServersFixture, SubscriptionsAreFetchedWithTheirOwnUserAgent) {
  // The subscription body is the links, one per line, in base64.
  const QByteArray body = (kLinkB + "\n" + kLinkC + "\n").toUtf8().toBase64();
  serve("GET", "/feeds/good", 200, body, "text/plain");
  serve("GET", "/feeds/down", 503, "busy", "text/plain");
  serve("GET", "/feeds/empty", 200, "# nothing here\n", "text/plain");
  const QString origin = service.origin();
  const ImportResult r = waitTask(state->importKeys(origin + "/feeds/down " + origin + "/feeds/good\n" +
                                                    kLinkA + " " + origin + "/feeds/empty"));
  // The failing download comes first and the empty feed last, so the errors follow the order of
  // the pasted text. added is 3: kLinkB and kLinkC from the good feed, plus kLinkA.
  EXPECT_EQ(r.errors, QStringList({"Could not download the subscription: Exception: HTTP 503",
                                   "No keys found in the subscription"}));
  EXPECT_EQ(r.added, 3);
  // Subscription links come first, then the ones in the text itself.
  QStringList cities;
  for (const auto& e : state->customServers()) cities << e.city;
  // Beta and Gamma come from the second feed yet stand before Alpha, although Alpha came earlier
  // in the pasted text than the empty feed.
  EXPECT_EQ(cities, QStringList({"Beta", "Gamma", "Alpha"}));
  for (const auto& request : service.requests()) {
    if (!request.path.startsWith("/feeds/")) continue;
    EXPECT_EQ(request.header("User-Agent"), "KelvraVPN/1.0");
  }

  L::lang = AppLang::ru;
  // Only the prefix is translated; the HTTP failure text is the same as in English.
  const ImportResult ru = waitTask(state->importKeys(origin + "/feeds/down"));
  EXPECT_EQ(ru.errors, QStringList({"Не удалось скачать подписку: Exception: HTTP 503"}));
  EXPECT_TRUE(testsupport::waitUntil([&] { return idle(); }));
}

TEST_F(ServersFixture, RenameAndRemove) {
  waitTask(state->refresh());
  waitTask(state->importKeys(kLinkA + " " + kLinkB));
  EXPECT_TRUE(testsupport::waitUntil([&] { return idle(); }));
  const QString a = state->customKeys()[0].id;
  const QString b = state->customKeys()[1].id;
  // The name is stored as given, but the shown city is percent-decoded, so %23 reads as '#'. The
  // link itself is not touched.
  waitTask(state->renameCustom(b, QStringLiteral("Офис %231")));
  EXPECT_EQ(state->customKeys()[1].name, "Офис %231");
  EXPECT_EQ(state->customServers()[1].city, "Офис #1");  // shown percent-decoded
  EXPECT_EQ(state->customKeys()[1].link, kLinkB);

  // Removing the selected key selects the first catalogue server.
  ASSERT_EQ(state->selected().id, a);
  waitTask(state->removeCustom(a));
  EXPECT_EQ(ids(state->customServers()), QStringList({b}));
  EXPECT_EQ(state->selected().id, "nl-ams-1");
  // Removing a key also drops its probe entry.
  EXPECT_EQ(state->customProbe().count(a), 0u);
  // Removing another key keeps the selection.
  state->select(*state->byId(QStringLiteral("de-fra-2")));
  waitTask(state->removeCustom(b));
  EXPECT_EQ(state->selected().id, "de-fra-2");
  // An empty custom list is still written, as an empty JSON array.
  EXPECT_EQ(storedText(), "[]");
}

TEST_F(ServersFixture, AStoredKeyThatStopsParsingIsHiddenButKept) {
  // The first entry's vmess link no longer parses, and the second has no name and carries an
  // addedAt text.
  const QString stored =
      QStringLiteral(R"([{"id":"key-1","name":"old","link":"vmess://bm90LWpzb24="},)"
                     R"({"id":"key-2","link":"%1","addedAt":"2024-01-02T03:04:05.678901"}])")
          .arg(kLinkB);
  waitTask(store->write(QStringLiteral("vpnkelvra_custom_keys"), stored));
  waitTask(state->loadCustom());
  EXPECT_EQ(state->customKeys().size(), 2);
  // The unparsable key stays in customKeys but gets no server entry.
  EXPECT_EQ(ids(state->customServers()), QStringList({"key-2"}));
  // A later write keeps the hidden key, and the second key's time as it was stored.
  waitTask(state->renameCustom(QStringLiteral("key-2"), QStringLiteral("Beta")));
  EXPECT_TRUE(storedText().contains(R"("id":"key-1","name":"old")"));
  EXPECT_TRUE(storedText().contains(R"("addedAt":"2024-01-02T03:04:05.678901")"));

  // An unreadable stored list reads as empty; the next import replaces it.
  waitTask(store->write(QStringLiteral("vpnkelvra_custom_keys"), QStringLiteral("{broken")));
  waitTask(state->loadCustom());
  EXPECT_TRUE(state->customKeys().isEmpty());
}

TEST_F(ServersFixture, AStoreThatCannotSaveFailsTheImportAndChangesNothing) {
  // A plain file named not-a-dir sits where the broken store's folder should be, so its save
  // fails.
  QFile blocker(dir.filePath(QStringLiteral("not-a-dir")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto broken = makeStore(dir.filePath(QStringLiteral("not-a-dir/secure-store.bin")));
  ServersState s(prefs.get(), ServersStateOptions{service.origin(), broken.get(), &bridge});
  // The import throws, and the key is not kept in memory either: the lists stay empty.
  EXPECT_THROW(waitTask(s.importKeys(kLinkA)), std::exception);
  EXPECT_TRUE(s.customKeys().isEmpty());
  EXPECT_TRUE(s.customServers().isEmpty());
}

TEST_F(ServersFixture, CustomProbeTellsUnreachableFromUnchecked) {
  // With no keys, probeCustom makes no host call at all.
  waitTask(state->probeCustom());  // no keys: nothing
  EXPECT_EQ(host.count(QStringLiteral("probe.tcp")), 0);
  waitTask(state->importKeys(kLinkA + " " + kLinkB));
  EXPECT_TRUE(testsupport::waitUntil([&] { return idle(); }));  // the import starts one itself
  const QString a = state->customKeys()[0].id;
  const QString b = state->customKeys()[1].id;
  // This value comes from the probe the import started itself.
  EXPECT_EQ(state->customProbe().at(a).value_or(-1), 42);

  // Only the next probe.tcp call fails, with a timeout. Key a is probed first and takes that
  // failure, while b gets probeMs. A present entry with no value means unreachable; an absent
  // entry means not checked.
  host.fail(QStringLiteral("probe.tcp"), HostError(QStringLiteral("timeout"), QStringLiteral("no answer")),
            1);
  host.probeMs = 17;
  waitTask(state->probeCustom());
  EXPECT_FALSE(state->customProbe().at(a).has_value());  // present, no value: unreachable
  EXPECT_EQ(state->customProbe().at(b).value_or(-1), 17);
  // b was probed last, with the host and port taken from its link.
  EXPECT_EQ(host.calls.last().args.value("host").toString(), "b.example.org");
  EXPECT_EQ(host.calls.last().args.value("port").toInt(), 8443);

  // This import starts a new probe. Removing a drops its entry at once, and once idle the new key
  // c has exactly one entry.
  waitTask(state->importKeys(kLinkC));
  const QString c = state->customKeys()[2].id;
  waitTask(state->removeCustom(a));
  EXPECT_EQ(state->customProbe().count(a), 0u);
  EXPECT_TRUE(testsupport::waitUntil([&] { return idle(); }));
  EXPECT_TRUE(state->customProbe().count(c) == 1);
}

TEST_F(ServersFixture, CatalogueLatencyOnlyForASignedInAccount) {
  waitTask(state->refresh());
  DelayService vpn;
  const QString secureFile = dir.filePath(QStringLiteral("auth.bin"));
  auto authStore = makeStore(secureFile);
  AuthState auth(ApiConfig(service.origin()), authStore.get());
  auth.continueAsGuest();
  // A guest gets no measurement at all.
  waitTask(state->probeLatency(&auth, &vpn));
  EXPECT_TRUE(vpn.measured.isEmpty());

  waitTask(auth.loginWithEmail(QStringLiteral("demo@kelvra.test"),
                               QString::fromLatin1(FakeService::kDemoPassword)));
  ASSERT_EQ(auth.status(), AuthStatus::signedIn);
  waitTask(state->probeLatency(&auth, &vpn));
  // A free account: the premium servers' links are refused and skipped; the free ones measured.
  EXPECT_EQ(vpn.measured.size(), 2);
  EXPECT_EQ(state->latencyOf(QStringLiteral("nl-ams-1")).value_or(-1), 31);
  EXPECT_FALSE(state->latencyOf(QStringLiteral("de-fra-2")).has_value());
  EXPECT_FALSE(state->probing());

  // Measured servers are skipped unless forced; links are fetched once.
  const int linkCalls = service.count("GET", "/vpn/link");
  // nl-ams-1 already has a value and is skipped. de-fra-2 is measured again with its kept link,
  // making 3, and only the two refused servers ask for a link again, making +2.
  waitTask(state->probeLatency(&auth, &vpn));
  EXPECT_EQ(vpn.measured.size(), 3);  // de-fra-2 had no latency: measured again, same link
  EXPECT_EQ(service.count("GET", "/vpn/link"), linkCalls + 2);  // only the refused ones asked again
  // Forcing measures nl-ams-1 and de-fra-2 again, making 5. The refused pair ask once more, so the
  // link count reaches +4.
  waitTask(state->probeLatency(&auth, &vpn, true));
  EXPECT_EQ(vpn.measured.size(), 5);
  EXPECT_EQ(service.count("GET", "/vpn/link"), linkCalls + 4);
}

TEST_F(ServersFixture, ALargeSubscriptionKeepsOrderAndResultsWhateverThreadParsedIt) {
  // Large enough that the download is read, the links parsed, the list stored and re-read off
  // the event loop; the outcome must be what the small path gives: order, dedupe, errors.
  QStringList lines, expectedIds, expectedErrors;
  // There are 1500 distinct trojan links, each with its own port (1000+i). Links at i of 0, 100,
  // …, 1400 are repeated right after themselves: 15 repeats, each dropped silently. Broken vless
  // links follow i of 0, 150, …, 1350: 10 errors, in that order.
  for (int i = 0; i < 1500; ++i) {
    const QString link = QStringLiteral("trojan://pw%1@n%1.example.org:%2#N%1").arg(i).arg(1000 + i);
    lines << link;
    expectedIds << CustomKey::idFor(link);
    if (i % 100 == 0) lines << link;  // repeated: taken once
    if (i % 150 == 0) {
      lines << QStringLiteral("vless://broken%1").arg(i);
      expectedErrors << QStringLiteral("vless: нет uuid или адреса");
    }
  }
  serve("GET", "/feeds/large", 200, lines.join('\n').toUtf8().toBase64(), "text/plain");
  const ImportResult r = waitTask(state->importKeys(service.origin() + "/feeds/large"));
  EXPECT_EQ(r.added, 1500);
  EXPECT_EQ(r.errors, expectedErrors);
  EXPECT_EQ(ids(state->customServers()), expectedIds);
  EXPECT_EQ(state->customServers()[1499].city, "N1499");
  // The list was empty before, so the first link of the feed becomes the selection.
  EXPECT_EQ(state->selected().id, expectedIds.first());
  EXPECT_TRUE(testsupport::waitUntil([&] { return idle(); }, 20000));

  // A second import of the same subscription adds nothing; a new state reads the same list.
  EXPECT_EQ(waitTask(state->importKeys(service.origin() + "/feeds/large")).added, 0);
  auto again = makeState();
  waitTask(again->loadCustom());
  EXPECT_EQ(again->customKeys(), state->customKeys());
  EXPECT_EQ(ids(again->customServers()), expectedIds);
  // The store kept the other credentials beside the large list.
  waitTask(store->write(QStringLiteral("vpnkelvra_user_email"), QStringLiteral("a@b.c")));
  EXPECT_EQ(waitTask(store->read(QStringLiteral("vpnkelvra_user_email"))).value_or(QString()), "a@b.c");
  // The stored text is the same length as the encoding of the keys in memory.
  EXPECT_EQ(storedText().size(), QString::fromUtf8(CustomKeysStore::encode(state->customKeys())).size());
}

TEST_F(ServersFixture, ALargePasteWithASubscriptionAmongItsLinks) {
  // Large enough that the pasted text is split and scanned off the event loop: the
  // subscription's keys still come first, then the links of the text in their order.
  serve("GET", "/feeds/two", 200,
        "trojan://a@sub-a.example.org:443#SubA\ntrojan://b@sub-b.example.org:443#SubB", "text/plain");
  // The two subscription keys are expected first, then the 1600 pasted links in their order. That
  // is 1602 additions.
  QStringList words, expectedIds;
  expectedIds << CustomKey::idFor("trojan://a@sub-a.example.org:443#SubA")
              << CustomKey::idFor("trojan://b@sub-b.example.org:443#SubB");
  for (int i = 0; i < 1600; ++i) {
    const QString link = QStringLiteral("trojan://pw%1@p%1.example.org:%2#P%1").arg(i).arg(2000 + i);
    words << link;
    expectedIds << CustomKey::idFor(link);
    // The subscription URL sits in the middle of the text, after link 800, not at its start.
    if (i == 800) words << service.origin() + "/feeds/two";
  }
  // The words are separated by a mix of space, newline and tab.
  const QString text = words.join(QStringLiteral(" \n\t"));
  // This checks that the pasted text is at least 64 KiB.
  ASSERT_GE(text.size(), 64 * 1024);
  const ImportResult r = waitTask(state->importKeys(text));
  EXPECT_EQ(r.added, 1602);
  EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(" | ").toStdString();
  EXPECT_EQ(ids(state->customServers()), expectedIds);
  EXPECT_TRUE(testsupport::waitUntil([&] { return idle(); }, 20000));
}

TEST_F(ServersFixture, AKeyRemovedDuringItsCheckGetsNoResult) {
  // Holding probe.tcp keeps both probes of the import pending until the host is opened again.
  host.hold(QStringLiteral("probe.tcp"));
  waitTask(state->importKeys(kLinkA + " " + kLinkB));
  // The test waits until both probes have been issued, so a is removed while its check is still
  // running.
  ASSERT_TRUE(testsupport::waitUntil([&] { return host.count(QStringLiteral("probe.tcp")) == 2; }));
  const QString a = state->customKeys()[0].id;
  const QString b = state->customKeys()[1].id;
  waitTask(state->removeCustom(a));
  host.open(QStringLiteral("probe.tcp"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return idle(); }));
  // The late answer for the removed key is dropped, while b still gets its result.
  EXPECT_EQ(state->customProbe().count(a), 0u);
  EXPECT_EQ(state->customProbe().at(b).value_or(-1), 42);
}
