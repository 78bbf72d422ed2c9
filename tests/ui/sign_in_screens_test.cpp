// The sign-in, registration and recovery screens and the Telegram sign-in, used the way a
// person does against the service emulator.
#include "support/app_driver.h"
#include "support/fake_service_process.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

namespace {
struct SignInRig {
  QTemporaryDir dir;
  FakeServiceProcess service;
  std::unique_ptr<AppDriver> app;

  // The application on a private preference file and credential store, pointed at the
  // emulator, in the given language.
  ::testing::AssertionResult start(const QString& lang = "en", const QStringList& serviceArgs = {}) {
    if (!service.start(serviceArgs)) return ::testing::AssertionFailure() << "the emulator did not start";
    {
      QSettings s(dir.filePath("prefs.ini"), QSettings::IniFormat);
      s.setValue("ui_language", lang);
    }
    app = std::make_unique<AppDriver>(environment());
    if (!app->start()) return ::testing::AssertionFailure() << "the application did not start";
    return app->resize(1100, 800);
  }

  QProcessEnvironment environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("KELVRA_PREFS_FILE", dir.filePath("prefs.ini"));
    env.insert("KELVRA_API_ORIGIN", service.origin());
    env.insert("KELVRA_SECURE_STORE", "file");
    env.insert("KELVRA_SECURE_DIR", dir.filePath("secure"));
    return env;
  }

  QStringList routes() {
    QStringList out;
    for (const QJsonValue& r : app->screen().value("route").toArray()) out << r.toString();
    return out;
  }
};

struct Words {
  const char* lang;
  const char* accountRow;  // the side navigation's guest row
  const char* signIn;
  const char* emailLabel;
  const char* password;
  const char* verification;
  const char* code;
  const char* confirm;
  const char* invalidCode;
};
const Words kEnglish{"en",   "Sign in", "Sign in",     "email", "password", "Verification code",
                     "code", "Confirm", "Invalid code"};
const Words kRussian{"ru",  "Войти",       "Войти",       "email", "пароль", "Код подтверждения",
                     "код", "Подтвердить", "Invalid code"};
}  // namespace

class SecondFactor : public ::testing::TestWithParam<Words> {};

// From the side navigation's account row: e-mail and password, a wrong code, the right one;
// the screen closes and the account row shows the account.
TEST_P(SecondFactor, SignsInWithAWrongCodeThenTheRightOne) {
  const Words& w = GetParam();
  SignInRig rig;
  ASSERT_TRUE(rig.start(w.lang));
  AppDriver& app = *rig.app;

  ASSERT_TRUE(app.click(w.accountRow, 0));
  ASSERT_TRUE(app.wait(w.verification == kEnglish.verification ? "Your account" : "Личный кабинет"));
  EXPECT_EQ(rig.routes(), (QStringList{"/", "/login"}));
  // Blanks around the e-mail are not the user's intent; the password is taken as typed.
  ASSERT_TRUE(app.type(w.emailLabel, "  twofa@kelvra.test "));
  ASSERT_TRUE(app.type(w.password, "demo-pass-1"));
  ASSERT_TRUE(app.click(w.signIn, 1));
  ASSERT_TRUE(app.wait(w.verification));

  ASSERT_TRUE(app.type(w.code, "000000"));
  ASSERT_TRUE(app.click(w.confirm));
  ASSERT_TRUE(app.wait(w.invalidCode));

  ASSERT_TRUE(app.type(w.code, " 123456 "));
  ASSERT_TRUE(app.key("Return"));
  ASSERT_TRUE(app.waitGone(w.verification));
  EXPECT_EQ(rig.routes(), (QStringList{"/"}));
  EXPECT_TRUE(app.wait("twofa@kelvra.test"));
}

INSTANTIATE_TEST_SUITE_P(Languages, SecondFactor, ::testing::Values(kEnglish, kRussian),
                         [](const auto& info) { return std::string(info.param.lang); });

// Registration's checks in their order, the 8-character boundary, and an account made.
TEST(SignUp, ChecksInOrderThenCreatesTheAccount) {
  SignInRig rig;
  ASSERT_TRUE(rig.start());
  AppDriver& app = *rig.app;
  ASSERT_TRUE(app.push("/login"));
  // The segment replaces the sign-in screen rather than stacking on it.
  ASSERT_TRUE(app.click("Sign up", 0));
  ASSERT_TRUE(app.wait("You need an account to connect to the Kelvra network."));
  EXPECT_EQ(rig.routes(), (QStringList{"/", "/register"}));

  ASSERT_TRUE(app.click("Create account"));
  ASSERT_TRUE(app.wait("Enter a valid email."));
  EXPECT_FALSE(app.shows("Enter a password."));

  ASSERT_TRUE(app.type("email", "newcomer@"));
  ASSERT_TRUE(app.type("password", "1234567"));
  ASSERT_TRUE(app.type("repeat password", "1234567"));
  ASSERT_TRUE(app.click("Create account"));
  ASSERT_TRUE(app.wait("Password must be at least 8 characters."));

  ASSERT_TRUE(app.type("password", "12345678"));
  ASSERT_TRUE(app.click("Create account"));
  ASSERT_TRUE(app.wait("Passwords do not match."));

  ASSERT_TRUE(app.type("email", "newcomer@kelvra.test"));
  ASSERT_TRUE(app.type("repeat password", "12345678"));
  ASSERT_TRUE(app.click("Create account"));
  ASSERT_TRUE(app.waitGone("You need an account to connect to the Kelvra network."));
  EXPECT_EQ(rig.routes(), (QStringList{"/"}));
  EXPECT_TRUE(app.wait("newcomer@kelvra.test"));
}

// The consent line's links open the service's pages; back from the registration screen
// returns to where the sign-in began.
TEST(SignUp, ConsentLinksOpenTheServicePages) {
  SignInRig rig;
  ASSERT_TRUE(rig.start("ru"));
  AppDriver& app = *rig.app;
  ASSERT_TRUE(app.push("/register"));
  ASSERT_TRUE(app.click("условия"));
  ASSERT_TRUE(app.click("политику конфиденциальности"));
  const QStringList opened = app.opened();
  ASSERT_EQ(opened.size(), 2) << opened.join(", ").toStdString();
  EXPECT_TRUE(opened[0].endsWith("/terms.html")) << opened[0].toStdString();
  EXPECT_TRUE(opened[1].endsWith("/privacy.html")) << opened[1].toStdString();
  ASSERT_TRUE(app.click("Назад"));
  EXPECT_EQ(rig.routes(), (QStringList{"/"}));
}

// Recovery: the local check, then the sent state naming the trimmed e-mail.
TEST(Recovery, SendsTheLinkAndSaysWhereTo) {
  SignInRig rig;
  ASSERT_TRUE(rig.start());
  AppDriver& app = *rig.app;
  ASSERT_TRUE(app.push("/login"));
  ASSERT_TRUE(app.click("Forgot password?"));
  ASSERT_TRUE(app.wait("We will email you a password reset link."));
  EXPECT_EQ(rig.routes(), (QStringList{"/", "/login", "/forgot-password"}));

  ASSERT_TRUE(app.type("email", "demo.kelvra.test"));
  ASSERT_TRUE(app.click("Send link"));
  ASSERT_TRUE(app.wait("Enter a valid email"));
  EXPECT_FALSE(rig.service.requestPaths().contains("/auth/forgot"));

  ASSERT_TRUE(app.type("email", " demo@kelvra.test "));
  ASSERT_TRUE(app.key("Return"));
  ASSERT_TRUE(app.wait("If an account for demo@kelvra.test exists"));
  EXPECT_TRUE(app.shows("Check your inbox."));
  EXPECT_TRUE(app.control("Send link").isEmpty());
  ASSERT_TRUE(app.click("Back to sign in"));
  EXPECT_EQ(rig.routes(), (QStringList{"/", "/login"}));
}

// Telegram: the bot opened in the browser, the wait sheet, confirmation after a few polls.
TEST(Telegram, ConfirmedAfterAFewPollsClosesTheScreen) {
  SignInRig rig;
  ASSERT_TRUE(rig.start("en", {"--telegram-polls", "2"}));
  AppDriver& app = *rig.app;
  ASSERT_TRUE(app.push("/login"));
  ASSERT_TRUE(app.click("Sign in with Telegram"));
  ASSERT_TRUE(app.wait("CONFIRM SIGN-IN IN TELEGRAM"));
  EXPECT_TRUE(app.shows("WAITING FOR CONFIRMATION · CODE "));
  const QStringList opened = app.opened();
  ASSERT_EQ(opened.size(), 1);
  // The second poll confirms: one at once, one 3 s later.
  ASSERT_TRUE(app.waitGone("CONFIRM SIGN-IN IN TELEGRAM", 10000));
  EXPECT_EQ(rig.routes(), (QStringList{"/"}));
  EXPECT_TRUE(app.wait("telegram@kelvra.test"));
}

TEST(Telegram, CancelStopsPollingAndLeavesAGuest) {
  SignInRig rig;
  ASSERT_TRUE(rig.start("en", {"--telegram-polls", "1000"}));
  AppDriver& app = *rig.app;
  ASSERT_TRUE(app.push("/login"));
  ASSERT_TRUE(app.click("Sign in with Telegram"));
  ASSERT_TRUE(app.wait("CONFIRM SIGN-IN IN TELEGRAM"));
  ASSERT_TRUE(app.click("Open the bot again"));
  EXPECT_EQ(app.opened().size(), 2);
  ASSERT_TRUE(app.click("Cancel"));
  ASSERT_TRUE(app.waitGone("CONFIRM SIGN-IN IN TELEGRAM"));
  const int polls = rig.service.requestPaths().count("/auth/telegram/login/poll");
  QThread::msleep(3500);
  EXPECT_EQ(rig.service.requestPaths().count("/auth/telegram/login/poll"), polls);
  EXPECT_EQ(rig.routes(), (QStringList{"/", "/login"}));
  EXPECT_EQ(app.state().value("auth").toString(), "guest");
}

TEST(Telegram, StartFailureIsANotice) {
  SignInRig rig;
  ASSERT_TRUE(rig.start());
  ASSERT_EQ(rig.service.control("/__fake/script",
                                R"({"method":"POST","path":"/auth/telegram/login/start","status":503})"),
            200);
  AppDriver& app = *rig.app;
  ASSERT_TRUE(app.push("/login"));
  ASSERT_TRUE(app.click("Sign in with Telegram"));
  ASSERT_TRUE(app.wait("Telegram sign-in is unavailable right now"));
  EXPECT_TRUE(app.opened().isEmpty());
}

// "Demo without signing in" from a sign-in screen returns to the main window as a guest.
TEST(SignIn, DemoWithoutSigningInReturnsToTheMainWindow) {
  SignInRig rig;
  ASSERT_TRUE(rig.start());
  AppDriver& app = *rig.app;
  ASSERT_TRUE(app.push("/login"));
  ASSERT_TRUE(app.click("Forgot password?"));
  ASSERT_TRUE(app.wait("Password recovery"));
  ASSERT_TRUE(app.pop());
  ASSERT_TRUE(app.click("Demo without signing in"));
  EXPECT_EQ(rig.routes(), (QStringList{"/"}));
  EXPECT_EQ(app.state().value("auth").toString(), "guest");
}

// A session the service no longer accepts: the sign-in screen brings back the e-mail and
// explains the 30 days, until an attempt of its own fails and its error takes the place.
TEST(SignIn, AfterASessionExpiryTheEmailAndThe30DayNoteAreShown) {
  SignInRig rig;
  ASSERT_TRUE(rig.service.start());
  {
    // A stored session, made the way a person at the command line makes one.
    QProcess login;
    login.setProcessEnvironment(rig.environment());
    login.start(testsupport::builtProgram("cli/kelvractl"), {"login", "--email", "demo@kelvra.test"});
    ASSERT_TRUE(login.waitForStarted());
    login.write("demo-pass-1\n");
    login.closeWriteChannel();
    ASSERT_TRUE(login.waitForFinished(15000));
    ASSERT_EQ(login.exitCode(), 0) << login.readAllStandardError().toStdString();
  }
  ASSERT_EQ(rig.service.control("/__fake/expire-tokens"), 200);
  ASSERT_EQ(rig.service.control("/__fake/script",
                                R"({"method":"POST","path":"/auth/refresh","status":401,"times":5})"),
            200);
  rig.app = std::make_unique<AppDriver>(rig.environment());
  ASSERT_TRUE(rig.app->start());
  AppDriver& app = *rig.app;
  ASSERT_TRUE(app.resize(400, 860));
  // The restore finds the session refused and leaves a guest with the e-mail kept.
  for (int i = 0; i < 50 && app.state().value("auth").toString() != "guest"; ++i) QThread::msleep(100);
  ASSERT_EQ(app.state().value("auth").toString(), "guest");

  ASSERT_TRUE(app.push("/login"));
  ASSERT_TRUE(app.wait("Your session has expired: a sign-in lasts 30 days. Sign in again."));
  EXPECT_EQ(app.control("email").value("value").toString(), "demo@kelvra.test");
  ASSERT_TRUE(app.type("password", "wrong-password"));
  ASSERT_TRUE(app.click("Sign in", 1));
  ASSERT_TRUE(app.waitGone("Your session has expired"));
  EXPECT_FALSE(app.control("email").isEmpty());
}
