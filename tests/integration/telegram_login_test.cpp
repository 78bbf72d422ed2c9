/*
 * Integration tests for the Telegram login. They check TelegramLoginService's start and poll
 * requests against the service emulator, and TelegramLoginWait, which polls with a code until the
 * emulator confirms, refuses or the code expires, and then signs the fixture's AuthState in. Every
 * wait reads the clock through a lambda that returns the fixture's `now`, so a test moves time by
 * assigning that field. Waits get a one-minute tick by default, so most polls here come from
 * open() and explicit tick() calls rather than from the timer.
 */
#include "service_fixture.h"

#include "core/api/telegram_login_service.h"
#include "core/api/telegram_login_wait.h"

namespace {
struct Telegram : ServiceFixture {
  QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
  std::optional<TelegramLoginService> client;  // made once the emulator listens
  // Built on first use rather than in the constructor, because api() needs the emulator's origin;
  // later calls return the same service.
  TelegramLoginService& telegramService() {
    if (!client) client.emplace(api());
    return *client;
  }

  // Every wait shares the fixture's service and auth, so a confirmed login changes `auth` for the
  // rest of the test.
  std::unique_ptr<TelegramLoginWait> wait(const TelegramLoginStart& start, int tickMs = 60000) {
    return std::make_unique<TelegramLoginWait>(
        start, &telegramService(), auth.get(), [this] { return now; }, tickMs);
  }
  // Counts the poll requests in the emulator's log; tests compare it before and after a step.
  int polls() const { return service.count("POST", "/auth/telegram/login/poll"); }
};
}  // namespace

TEST_F(Telegram, StartIsAnEmptyPostAndDecodesStrictly) {
  const TelegramLoginStart start = kelvra::waitTask(telegramService().start());
  EXPECT_FALSE(start.code.isEmpty());
  EXPECT_TRUE(start.url.endsWith(start.code));
  EXPECT_EQ(start.botUsername, "kelvra_login_bot");
  // The last logged request is the start just made; it must go out as a bare POST with no body, no
  // Content-Type and no Authorization header.
  const auto& request = service.requests().last();
  EXPECT_TRUE(request.body.isEmpty());
  EXPECT_TRUE(request.header("Content-Type").isEmpty());
  EXPECT_TRUE(request.header("Authorization").isEmpty());

  // Without a botUsername the wait names the bot generically; with one it shows the name with an @
  // prefix.
  service.script("POST", "/auth/telegram/login/start",
                 answer(200, R"({"code":"c1","url":"https://t.me/x"})"));
  const TelegramLoginStart bare = kelvra::waitTask(telegramService().start());
  EXPECT_EQ(wait(bare)->bot(), "Telegram");
  EXPECT_EQ(wait(start)->bot(), "@kelvra_login_bot");

  // A JSON error text is passed through. A JSON body without one falls back to
  // telegram_login_unavailable for start and telegram_login_failed for poll. A body that is not
  // JSON fails as a FormatException.
  service.script("POST", "/auth/telegram/login/start", answer(503, R"({"error":"bot is down"})"));
  EXPECT_EQ(textOf(failureOf(telegramService().start())), "Exception: bot is down");
  service.script("POST", "/auth/telegram/login/start", answer(500, "{}"));
  EXPECT_EQ(textOf(failureOf(telegramService().start())), "Exception: telegram_login_unavailable");
  service.script("POST", "/auth/telegram/login/start", answer(502, "<html>bad gateway</html>"));
  EXPECT_TRUE(isA<FormatException>(failureOf(telegramService().start())));
  service.script("POST", "/auth/telegram/login/poll", answer(500, "{}"));
  EXPECT_EQ(textOf(failureOf(telegramService().poll(QStringLiteral("c1")))),
            "Exception: telegram_login_failed");
}

TEST_F(Telegram, ConfirmsAfterSomePollsAndAppliesTheSession) {
  // The emulator confirms on the third poll. The 15 ms tick lets the wait's own timer drive the
  // polls, so exactly three reach the emulator before finished(true).
  service.setTelegramConfirmAfter(3);
  auto w = wait(kelvra::waitTask(telegramService().start()), 15);
  std::optional<bool> finished;
  QObject::connect(w.get(), &TelegramLoginWait::finished, [&](bool ok) { finished = ok; });
  w->open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return finished.has_value(); }, 3000));
  EXPECT_TRUE(*finished);
  EXPECT_EQ(polls(), 3);
  EXPECT_EQ(auth->status(), AuthStatus::signedIn);
  EXPECT_EQ(auth->emailOrEmpty(), "telegram@kelvra.test");
  EXPECT_TRUE(stored(SecureKeys::refreshToken).has_value());
  EXPECT_FALSE(w->polling());
  // The plan is not checked at once but awaited, since it becomes available only some time after
  // the session is applied.
  EXPECT_TRUE(testsupport::waitUntil([&] { return auth->plan().has_value(); }));
}

TEST_F(Telegram, PollAnswers) {
  struct Case {
    const char* name;
    FakeService::Script script;
    const char* message;  // null: still waiting
  };
  // Each case gets a fresh wait, and open() sends one poll at once. Answers that cannot be read
  // (no status, an HTTP error, a broken body) keep it waiting with no message. A status that is
  // not a usable confirmation ends it, with that status in the message; a confirmation without a
  // refresh token counts as one of these.
  const Case cases[] = {
      {"no status counts as pending", answer(200, "{}"), nullptr},
      {"a failed poll is ignored", answer(500, R"({"error":"boom"})"), nullptr},
      {"a broken body is ignored", answer(200, "<html>"), nullptr},
      {"confirmed without a refresh token", answer(200, R"({"status":"confirmed","accessToken":"a"})"),
       "Sign-in not confirmed (confirmed)"},
      {"another word", answer(200, R"({"status":"expired"})"), "Sign-in not confirmed (expired)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = wait(TelegramLoginStart{QStringLiteral("c1"), QStringLiteral("https://t.me/x"), QString()});
    service.script("POST", "/auth/telegram/login/poll", c.script);
    const int before = polls();
    w->open();
    // Waits until the new poll is counted and the wait is no longer busy, so that its answer has
    // been handled.
    ASSERT_TRUE(testsupport::waitUntil([&] { return polls() == before + 1 && !w->busy(); }));
    EXPECT_EQ(w->messageOrEmpty(), c.message ? QString::fromUtf8(c.message) : QString());
    EXPECT_EQ(w->polling(), c.message == nullptr);
    EXPECT_FALSE(w->closed());
    // A further tick polls again only while waiting.
    w->tick();
    testsupport::waitUntil([&] { return !w->busy(); });
    // On tick a waiting case adds a second poll, while a finished one stays at a single poll.
    EXPECT_EQ(polls(), before + (c.message ? 1 : 2));
  }
  // None of the table's answers signs the user in.
  EXPECT_NE(auth->status(), AuthStatus::signedIn);
}

TEST_F(Telegram, OnePollInFlightAndCancelStopsEverything) {
  auto w = wait(TelegramLoginStart{QStringLiteral("c1"), QStringLiteral("https://t.me/x"), QString()});
  // Poll answers are held for 300 ms, so the two ticks right after open() fall while the first
  // poll is still out.
  service.script("POST", "/auth/telegram/login/poll", delayed(300, -1));
  w->open();
  w->tick();
  w->tick();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !w->busy(); }));
  // There is only one poll despite open() and two ticks: a tick starts no poll while one is in
  // flight.
  EXPECT_EQ(polls(), 1);

  // This tick starts a second poll and cancel() lands while it is out. The wait closes at once
  // with a false result, and the later tick sends nothing.
  w->tick();
  w->cancel();
  EXPECT_TRUE(w->closed());
  EXPECT_FALSE(*w->result());
  testsupport::waitUntil([&] { return !w->busy(); });
  w->tick();
  EXPECT_EQ(polls(), 2);  // the one in flight at cancel; nothing after
  EXPECT_NE(auth->status(), AuthStatus::signedIn);
}

TEST_F(Telegram, TheCodeExpiresAfter720Seconds) {
  auto w = wait(TelegramLoginStart{QStringLiteral("c1"), QStringLiteral("https://t.me/x"), QString()});
  service.script("POST", "/auth/telegram/login/poll", answer(200, R"({"status":"pending"})", -1));
  w->open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return polls() == 1 && !w->busy(); }));

  // The 720 s are counted on the fixture's clock from the moment the wait was made and opened.
  now = now.addSecs(720);  // exactly at the limit: still polling
  w->tick();
  ASSERT_TRUE(testsupport::waitUntil([&] { return polls() == 2 && !w->busy(); }));
  EXPECT_FALSE(w->message().has_value());

  // One millisecond past the limit, the tick ends the wait with the expiry message instead of
  // polling. Later ticks stay quiet, so the count remains at 2.
  now = now.addMSecs(1);
  w->tick();
  EXPECT_EQ(w->messageOrEmpty(), "The code expired — try again");
  EXPECT_FALSE(w->polling());
  w->tick();
  QCoreApplication::processEvents();
  EXPECT_EQ(polls(), 2);
  // Under the guard the same expiry reads in Russian. This wait has an empty url, and its clock
  // runs 1000 s past the limit before the tick.
  LangGuard ru(AppLang::ru);
  auto w2 = wait(TelegramLoginStart{QStringLiteral("c2"), QString(), QString()});
  w2->open();
  now = now.addSecs(1000);
  testsupport::waitUntil([&] { return !w2->busy(); });
  w2->tick();
  EXPECT_EQ(w2->messageOrEmpty(), QString::fromUtf8("Код истёк — попробуйте ещё раз"));
}
