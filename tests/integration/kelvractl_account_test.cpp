// kelvractl's account commands as a user runs them: a real kelvractl process against the
// service emulator on loopback, with private preference and credential files.
#include "service_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace {
// Result of one kelvractl run: the exit status and the trimmed standard output and error, so the
// expectations below compare text without a trailing newline.
struct CliRun {
  int code = -1;
  QString out;
  QString err;
};

// Every run is a new process, so a login carries over to the next command only through the
// preference file and the credential files kept under the fixture's directory.
struct Cli : ServiceFixture {
  // Builds each child's environment from this process's own, so runs in one test share the same
  // files.
  QProcessEnvironment env() const {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("KELVRA_API_ORIGIN"), service.origin());
    // Fixed here because the referral test compares its link against this web origin.
    e.insert(QStringLiteral("KELVRA_WEB_ORIGIN"), QStringLiteral("https://web.kelvra.test"));
    e.insert(QStringLiteral("KELVRA_PREFS_FILE"), dir.filePath(QStringLiteral("prefs.ini")));
    // With the "file" store, credentials are written under the secure directory rather than
    // anywhere outside the test.
    e.insert(QStringLiteral("KELVRA_SECURE_STORE"), QStringLiteral("file"));
    e.insert(QStringLiteral("KELVRA_SECURE_DIR"), dir.filePath(QStringLiteral("secure")));
    // HOME is the test directory too, so nothing the tool writes relative to the home directory
    // lands outside it.
    e.insert(QStringLiteral("HOME"), dir.path());
    // Removed so a debug setting in the caller's environment cannot apply to these runs.
    e.remove(QStringLiteral("KELVRA_DEBUG"));
    return e;
  }

  // The emulator answers from this process's event loop, so the wait pumps it.
  CliRun run(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.setProcessEnvironment(env());
    p.start(testsupport::builtProgram(QStringLiteral("cli/kelvractl")), args);
    EXPECT_TRUE(p.waitForStarted(5000));
    // The given lines are the answers to the tool's prompts. Closing the write channel makes any
    // further prompt read end of file, which is how the "no code anywhere" case below is reached.
    p.write(input);
    p.closeWriteChannel();
    // Up to 20 s; waitUntil keeps the event loop running, which a blocking waitForFinished would
    // not, and the emulator would then never answer.
    EXPECT_TRUE(testsupport::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
  }
};
}  // namespace

TEST_F(Cli, SignInLinkPaidPlanRefusalAndSignOut) {
  // The password is given on standard input, as a user types it at the prompt, and never on the
  // command line.
  CliRun r = run({"login", "--email", "demo@kelvra.test"}, "demo-pass-1\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "signed in as demo@kelvra.test");
  // The first request the emulator recorded is the login, and its JSON body carries the password
  // exactly as typed, without the newline.
  EXPECT_EQ(service.requests().first().json().value("password").toString(), "demo-pass-1");

  r = run({"account", "--json"});
  // The whole object is compared, so an extra member fails too; a free plan has a null
  // planExpiresAt.
  EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object(), QJsonObject({{"status", "signedIn"},
                                                                           {"email", "demo@kelvra.test"},
                                                                           {"plan", "free"},
                                                                           {"planExpiresAt", QJsonValue()}}));

  r = run({"link", "nl-ams-1", "--json"});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QJsonObject link = QJsonDocument::fromJson(r.out.toUtf8()).object();
  EXPECT_TRUE(link.value("link").toString().startsWith("vless://"));
  EXPECT_TRUE(link.value("subscriptionUrl").toString().startsWith(service.origin()));
  // The link is printed only on standard output.
  EXPECT_FALSE(r.err.contains("vless://"));

  // fi-hel-1 needs a paid plan: the free account gets exit 1, the refusal on standard error and
  // nothing on standard output.
  r = run({"link", "fi-hel-1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "This server is available on Plus and Premium plans.");
  EXPECT_TRUE(r.out.isEmpty());
  r = run({"link", "fi-hel-1", "--lang", "ru"});
  EXPECT_EQ(r.err, QString::fromUtf8("Этот сервер доступен на тарифах Plus и Premium."));

  // After logout the tool is a guest, and a command that needs a session gives the same text as an
  // expired one.
  r = run({"logout"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(service.count("POST", "/auth/logout"), 1);
  r = run({"account"});
  EXPECT_EQ(r.out, "status: guest");
  r = run({"link", "nl-ams-1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Session expired — sign in again");
}

TEST_F(Cli, TwoFactorAndFailedSignIns) {
  CliRun r = run({"login", "--email", "twofa@kelvra.test", "--code", "123456"}, "demo-pass-1\n");
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "signed in as twofa@kelvra.test");

  // Without --code, the second input line is read as the code; 000000 is refused.
  r = run({"login", "--email", "twofa@kelvra.test"}, "demo-pass-1\n000000\n");  // code at the prompt
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Invalid code");
  r = run({"login", "--email", "twofa@kelvra.test"}, "demo-pass-1\n");  // no code anywhere
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "A confirmation code is needed (--code CODE)");
  r = run({"login", "--email", "twofa@kelvra.test"}, "demo-pass-1\n123456\n");
  EXPECT_EQ(r.code, 0);

  // The failure text does not echo the password that was entered.
  r = run({"login", "--email", "demo@kelvra.test"}, "wrong\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Invalid email or password");
  EXPECT_FALSE(r.err.contains("wrong"));

  // drop makes the emulator cut the connection on the login request instead of answering.
  FakeService::Script drop;
  drop.drop = true;
  service.script("POST", "/auth/login", drop);
  r = run({"login", "--email", "demo@kelvra.test", "--lang", "ru"}, "demo-pass-1\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, QString::fromUtf8("Сервер сейчас недоступен. Попробуйте позже."));

  // A login without --email, and an unknown option, are usage errors (exit 2).
  EXPECT_EQ(run({"login"}).code, 2);
  EXPECT_EQ(run({"login", "--email", "a@b.c", "--bogus"}).code, 2);
}

TEST_F(Cli, ExpiredSessionSaysSo) {
  ASSERT_EQ(run({"login", "--email", "demo@kelvra.test"}, "demo-pass-1\n").code, 0);
  // Expired access tokens plus a refused refresh end the session, and the tool then also forgets
  // it, so account reports a guest.
  service.expireAccessTokens();
  service.script("POST", "/auth/refresh", answer(401, R"({"error":"invalid refresh token"})"));
  CliRun r = run({"link", "nl-ams-1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Session expired — sign in again");
  r = run({"account"});
  EXPECT_EQ(r.out, "status: guest");
}

// Plans need no session. For 21 days the Plus subline is $0.39 per day, and 21 × 0.39 gives the
// $8.19 price; the days period has no discount.
TEST_F(Cli, PlansInvoiceReferralForgotAndDeletion) {
  CliRun r = run({"plans", "--period", "days", "--days", "21", "--json"});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QJsonObject plans = QJsonDocument::fromJson(r.out.toUtf8()).object();
  // A default of -1 makes a missing discountPercent fail rather than read as 0.
  EXPECT_EQ(plans.value("discountPercent").toInt(-1), 0);
  const QJsonObject plus = plans.value("plans").toArray().at(1).toObject();
  EXPECT_EQ(plus.value("price").toString(), "$8.19");
  EXPECT_EQ(plus.value("subline").toString(), "for 21 days · $0.39 per day");
  r = run({"plans", "--lang", "ru"});
  EXPECT_TRUE(r.out.contains(QString::fromUtf8("/мес · $35.88 за год"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.startsWith(QString::fromUtf8("Год \u221225%")));
  // 40 days is refused as a usage error.
  EXPECT_EQ(run({"plans", "--days", "40"}).code, 2);

  EXPECT_EQ(run({"invoice", "plus", "year"}).err, "Session expired — sign in again");
  ASSERT_EQ(run({"login", "--email", "demo@kelvra.test"}, "demo-pass-1\n").code, 0);
  // Ten Premium days cost $7.90. The tool prints the payment link and then the summary.
  r = run({"invoice", "premium", "days", "--days", "10"});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(service.origin() + "/pay/INV-"));
  EXPECT_TRUE(r.out.endsWith("Invoice for $7.90 created — pay in the browser"));
  QJsonObject invoice;
  // Keeps the body of the last create-invoice request, which must carry the requested day count.
  for (const auto& req : service.requests())
    if (req.path == QLatin1String("/payments/create-invoice")) invoice = req.json();
  EXPECT_EQ(invoice.value("days").toInt(), 10);

  r = run({"referral", "--json"});
  EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object().value("link").toString(),
            "https://web.kelvra.test/dashboard-login.html?ref=DEMO7Q");

  r = run({"forgot", "demo@kelvra.test"});
  EXPECT_EQ(r.code, 0);
  // A 500 with an HTML body yields only the generic failure text.
  service.script("POST", "/auth/forgot", answer(500, "<html>"));
  r = run({"forgot", "demo@kelvra.test"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Could not send the email. Try again later.");

  // delete-account reads the password from standard input. After success the session is gone and
  // the same credentials no longer sign in.
  r = run({"delete-account"}, "nope\n");
  EXPECT_EQ(r.err, "Wrong password.");
  r = run({"delete-account"}, "demo-pass-1\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(run({"account"}).out, "status: guest");
  EXPECT_EQ(run({"login", "--email", "demo@kelvra.test"}, "demo-pass-1\n").err, "Invalid email or password");
}
