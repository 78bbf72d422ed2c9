// kelvractl account commands: sign-in, sign-out, account status, connection links, plans,
// invoices, referrals, password reset and account deletion. They share the application's
// preference store and credential store, so a session made here is the application's session.
#include "command.h"

#include "core/api/humanize_error.h"
#include "core/api/payments_service.h"
#include "core/api/plans_catalog.h"
#include "core/api/referrals_service.h"
#include "core/api/telegram_login_service.h"
#include "core/api/telegram_login_wait.h"
#include "core/api/vpn_link_service.h"
#include "core/async/wait_task.h"
#include "core/config/build_settings.h"
#include "core/l10n/l.h"
#include "core/storage/app_prefs.h"
#include "core/storage/secure_store.h"
#include "features/auth/auth_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

// ---- argument helpers -------------------------------------------------------------------

// Removes "--name VALUE" (or "--name=VALUE") from args; absent when not given. A missing value
// is reported through `error`.
std::optional<QString> takeOption(QStringList& args, const QString& name, QString* error) {
  // Scans left to right and takes only the first occurrence. A repeated option stays in args, and
  // leftoverOptions later reports it as unknown. Example: with name --email, args [--email, a@b,
  // x] becomes [x] and a@b is returned.
  for (int i = 0; i < args.size(); ++i) {
    // The "=" form is checked first for each element, so "--email=a@b" yields "a@b". "--email="
    // yields an empty string, not an error.
    if (args[i].startsWith(name + QLatin1Char('='))) {
      const QString v = args[i].mid(name.size() + 1);
      args.removeAt(i);
      return v;
    }
    if (args[i] == name) {
      // A trailing name with no value is still removed, so leftoverOptions does not report it a
      // second time. Each call overwrites error, so only the last missing value is named.
      if (i + 1 >= args.size()) {
        *error = QStringLiteral("%1 needs a value").arg(name);
        args.removeAt(i);
        return std::nullopt;
      }
      const QString v = args[i + 1];
      // Drops both the name and its value. The next argument is taken as the value even if it
      // starts with "--".
      args.remove(i, 2);
      return v;
    }
  }
  return std::nullopt;
}

bool takeFlag(QStringList& args, const QString& name) {
  // Removes every occurrence, so "--json --json" counts as one flag and leaves nothing behind for
  // leftoverOptions.
  return args.removeAll(name) > 0;
}

// Usage mistakes exit with 2. A failed operation returns 1 from the commands below, so the two
// cases can be told apart.
int usage(const QString& text) {
  cliErr(QStringLiteral("kelvractl: ") + text);
  return 2;
}

// Fails on options nobody took.
bool leftoverOptions(const QStringList& args, QString* error) {
  // Callers run this after every known option has been taken out, so anything still starting with
  // "--" is unknown. Positional arguments are left for the caller to count.
  for (const QString& a : args) {
    if (a.startsWith(QLatin1String("--"))) {
      *error = QStringLiteral("unknown option %1").arg(a);
      return true;
    }
  }
  return false;
}

// A line from standard input. On a terminal the prompt goes to standard error and, for
// secrets, the typing is not echoed.
QString readLine(const char* prompt, bool secret) {
  // When input comes from a pipe or file, no prompt is written and echo is not touched, so a
  // script can pipe the password in.
  const bool tty = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (tty) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // Echo is turned off only when the current terminal settings could be read, because those same
    // settings are written back after the read.
    if (secret && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
  }
  std::string line;
  // At end of input getline leaves line empty, so callers see an empty string and can treat it as
  // no answer.
  std::getline(std::cin, line);
  if (tty && secret) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The user's Enter was not echoed, so a newline is written here to keep later output on a line
    // of its own.
    std::fputc('\n', stderr);
  }
  QString text = QString::fromStdString(line);
  while (text.endsWith(QLatin1Char('\r'))) text.chop(1);
  return text;
}

QString json(const QJsonObject& o) {
  // Compact form, so each JSON result is printed as a single line.
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString money(double dollars) {
  // Always two decimals, e.g. 4.5 becomes "4.50".
  return QString::number(dollars, 'f', 2);
}

// ---- shared set-up ----------------------------------------------------------------------

// The session as the application would have it at start: restored from the credential store,
// else a guest. (The language is set by main from --lang or the preference.)
struct Session {
  // Null until setUp creates it; the destructor's check allows for that.
  std::unique_ptr<AuthState> auth;
  // The account info fetch that a restore starts is let finish (briefly) so that the process
  // does not end with a request on the wire.
  ~Session() {
    // Waits at most 2 seconds in total, processing events in slices of up to 50 ms. After that the
    // process may end with the fetch still unfinished.
    QDeadlineTimer deadline(2000);
    while (auth && auth->accountInfoInFlight() > 0 && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
};

// Restores the stored session through restoreSession. Only when that leaves the status signedOut
// does it continue as guest, so every command starts from the application's own start-up session
// state.
bool setUp(QStringList&, Session& session, int*) {
  session.auth = std::make_unique<AuthState>(ApiConfig::fromBuildSettings(), &SecureStore::shared());
  kelvra::waitTask(session.auth->restoreSession());
  if (session.auth->status() == AuthStatus::signedOut) session.auth->continueAsGuest();
  return true;
}

QString sessionExpiredText() {
  return L::t("Сессия истекла — войдите снова", "Session expired — sign in again");
}

// The user's words for a failure of a service call.
int reportFailure(const std::exception& e) {
  // Auth-required failures get the session-expired text instead of the humanized error message.
  // Both paths return exit code 1.
  if (dynamic_cast<const AuthRequiredException*>(&e))
    cliErr(sessionExpiredText());
  else
    cliErr(humanizeError(e));
  return 1;
}

// Days left on a plan ending at `end`: whole days, rounded up; 0 once it has passed.
qint64 daysLeft(const QDateTime& end) {
  // Example: 36 hours left is 129600000 ms, which rounds up to 2 days, and 1 ms left still counts
  // as 1 day. Zero or a negative difference gives 0.
  const qint64 ms = QDateTime::currentDateTimeUtc().msecsTo(end);
  if (ms < 1) return 0;
  return (ms + 86400000 - 1) / 86400000;
}

// ---- commands ---------------------------------------------------------------------------

int cmdLogin(QStringList args) {
  Session s;
  int code = 0;
  if (!setUp(args, s, &code)) return code;
  QString error;
  // Both options are taken before error is checked, so a missing value for either one stops the
  // command. Neither can then be mistaken for an unknown option.
  const auto email = takeOption(args, QStringLiteral("--email"), &error);
  const auto twoFactor = takeOption(args, QStringLiteral("--code"), &error);
  // The command line is checked before the password is read, so a bad invocation never waits on
  // standard input.
  if (!error.isEmpty() || leftoverOptions(args, &error)) return usage(error);
  if (!email || email->trimmed().isEmpty()) return usage(QStringLiteral("login needs --email E"));
  const QString password = readLine("Password: ", true);
  // An empty password, including one from input that has already ended, is treated as a usage
  // mistake.
  if (password.isEmpty()) return usage(QStringLiteral("the password is read from standard input"));

  // A session restored from the store may already be there: only this attempt's outcome
  // counts (its error, a challenge still pending).
  AuthState& auth = *s.auth;
  // The trimmed email is sent; the password is sent exactly as read.
  kelvra::waitTask(auth.loginWithEmail(email->trimmed(), password));
  // A second factor is asked for only when login produced no error and a challenge is pending.
  // --code wins over the prompt, which echoes because the code is not read as a secret.
  if (!auth.error() && auth.twoFactorPending()) {
    const QString c = twoFactor ? *twoFactor : readLine("Code: ", false).trimmed();
    // No code at all (standard input ended after the password) is not a wrong code: the
    // service would answer "invalid code", which hides what is actually missing.
    if (!c.trimmed().isEmpty()) kelvra::waitTask(auth.submitTwoFactorCode(c));
  }
  // Success needs no error, no pending challenge and a signedIn status. When auth holds no error
  // text, the confirmation-code message is printed instead.
  if (auth.error() || auth.twoFactorPending() || auth.status() != AuthStatus::signedIn) {
    cliErr(auth.error().value_or(
        L::t("Нужен код подтверждения (--code КОД)", "A confirmation code is needed (--code CODE)")));
    return 1;
  }
  // emailOrEmpty leaves the name blank when no email is known.
  cliOut(QStringLiteral("signed in as %1").arg(auth.emailOrEmpty()));
  return 0;
}

int cmdTelegramLogin(QStringList args) {
  Session s;
  int code = 0;
  if (!setUp(args, s, &code)) return code;
  QString error;
  if (leftoverOptions(args, &error)) return usage(error);
  // Uses the same build-time API configuration as the session.
  TelegramLoginService telegram(ApiConfig::fromBuildSettings());
  TelegramLoginStart start;
  // Any exception from start becomes one generic "unavailable" message and exit code 1.
  try {
    start = kelvra::waitTask(telegram.start());
  } catch (const std::exception&) {
    cliErr(L::t("Вход через Telegram сейчас недоступен", "Telegram sign-in is unavailable right now"));
    return 1;
  }
  TelegramLoginWait wait(start, &telegram, s.auth.get());
  // The URL goes to standard output so that it can be captured. The code and the waiting notice go
  // to standard error.
  cliOut(L::t("Откройте ", "Open ") + start.url);
  cliErr(L::t("ждём подтверждения · код ", "waiting for confirmation · code ") + start.code);
  QEventLoop loop;
  // Either the finished signal or a listener call that sees a message quits the same loop,
  // whichever comes first.
  QObject::connect(&wait, &TelegramLoginWait::finished, &loop, &QEventLoop::quit);
  wait.addListener([&] {
    if (wait.message()) loop.quit();
  });
  wait.open();
  // open may already settle the wait. The loop runs only if the wait is neither closed nor
  // carrying a message, because a quit sent before exec starts would not end it.
  if (!wait.closed() && !wait.message()) loop.exec();
  // Both a signedIn status and a true result are needed. Account info is fetched first so that the
  // email can be printed.
  if (s.auth->status() == AuthStatus::signedIn && wait.result().value_or(false)) {
    kelvra::waitTask(s.auth->fetchAccountInfo());
    cliOut(QStringLiteral("signed in as %1").arg(s.auth->emailOrEmpty()));
    return 0;
  }
  // On any other outcome the wait's message goes to standard error, possibly empty, and the exit
  // code is 1.
  cliErr(wait.messageOrEmpty());
  return 1;
}

int cmdLogout(QStringList args) {
  Session s;
  int code = 0;
  if (!setUp(args, s, &code)) return code;
  QString error;
  if (leftoverOptions(args, &error)) return usage(error);
  // Runs on whatever session setUp produced, whether restored or guest, then prints a fixed
  // confirmation.
  kelvra::waitTask(s.auth->signOut());
  cliOut(QStringLiteral("signed out"));
  return 0;
}

int cmdAccount(QStringList args) {
  Session s;
  int code = 0;
  if (!setUp(args, s, &code)) return code;
  // --json is taken before leftoverOptions runs, so it is not reported as unknown.
  const bool asJson = takeFlag(args, QStringLiteral("--json"));
  QString error;
  if (leftoverOptions(args, &error)) return usage(error);
  AuthState& auth = *s.auth;
  // Fresh account info is fetched only for a signed-in session. Other statuses report what the
  // session already holds.
  if (auth.status() == AuthStatus::signedIn) kelvra::waitTask(auth.fetchAccountInfo());
  const auto end = auth.planExpiresAt();
  // The JSON always carries all four keys, with null for missing values. The expiry is written in
  // UTC, ISO format with milliseconds.
  if (asJson) {
    cliOut(
        json({{"status", auth.statusName()},
              {"email", auth.email() ? QJsonValue(*auth.email()) : QJsonValue()},
              {"plan", auth.plan() ? QJsonValue(*auth.plan()) : QJsonValue()},
              {"planExpiresAt", end ? QJsonValue(end->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue()}}));
    return 0;
  }
  cliOut(QStringLiteral("status: %1").arg(auth.statusName()));
  if (auth.sessionExpired()) cliOut(sessionExpiredText());
  if (auth.email()) cliOut(QStringLiteral("email: %1").arg(*auth.email()));
  // Plan and days left are shown only when signed in. The plan falls back to "free", and days left
  // needs an expiry date.
  if (auth.status() == AuthStatus::signedIn) {
    cliOut(QStringLiteral("plan: %1").arg(auth.plan().value_or(QStringLiteral("free"))));
    if (end) cliOut(QStringLiteral("days left: %1").arg(daysLeft(*end)));
  }
  return 0;
}

int cmdLink(QStringList args) {
  Session s;
  int code = 0;
  if (!setUp(args, s, &code)) return code;
  const bool asJson = takeFlag(args, QStringLiteral("--json"));
  QString error;
  if (leftoverOptions(args, &error)) return usage(error);
  // Exactly one positional argument is allowed: the server id.
  if (args.size() != 1) return usage(QStringLiteral("link needs one SERVER_ID"));
  try {
    // A temporary service is built for this call, using the session for authorization.
    const VpnLinkResult r = kelvra::waitTask(
        VpnLinkService(ApiConfig::fromBuildSettings(), s.auth.get()).fetchLink(args.first()));
    if (asJson) {
      cliOut(json({{"link", r.link},
                   {"subscriptionUrl", r.subscriptionUrl ? QJsonValue(*r.subscriptionUrl) : QJsonValue()}}));
    } else {
      cliOut(r.link);
      if (r.subscriptionUrl) cliOut(QStringLiteral("subscription: %1").arg(*r.subscriptionUrl));
    }
    return 0;
  } catch (const std::exception& e) {
    return reportFailure(e);
  }
}

// The price line and sub-line of a plan card for the period.
QPair<QString, QString> priceLines(const PlanInfo& plan, PlanPeriod period, int days) {
  // Plans that are not paid show $0 whatever the period.
  if (!PlansCatalog::isPaidPlan(plan.id))
    return {QStringLiteral("$0"), L::t("навсегда · карта не нужна", "forever · no card needed")};
  const QString wording = PlansCatalog::forPeriod(period, days);
  // days: the total for the chosen days, plus a per-day price taken as the total for 1 day. month:
  // the monthly total with no discount. Longer periods: the per-month price as the headline, with
  // the full total in the sub-line.
  switch (period) {
    case PlanPeriod::days:
      return {QLatin1Char('$') + money(PlansCatalog::total(plan.id, period, days)),
              wording + QStringLiteral(" · $") + money(PlansCatalog::total(plan.id, period, 1)) +
                  L::t(" в день", " per day")};
    case PlanPeriod::month:
      return {QLatin1Char('$') + money(PlansCatalog::total(plan.id, period, days)),
              L::t("/мес · помесячно, без скидки", "/mo · monthly, no discount")};
    default:
      return {QLatin1Char('$') + money(PlansCatalog::perMonth(plan.id, period, days)),
              L::t("/мес · $", "/mo · $") + money(PlansCatalog::total(plan.id, period, days)) +
                  QLatin1Char(' ') + wording};
  }
}

// Both options are taken before any check, so neither reaches leftoverOptions. Absent options
// leave the caller's defaults in period and days.
bool parsePeriodAndDays(QStringList& args, PlanPeriod* period, int* days, QString* error) {
  const auto p = takeOption(args, QStringLiteral("--period"), error);
  const auto d = takeOption(args, QStringLiteral("--days"), error);
  // A missing value for either option stops here, with error already set by takeOption.
  if (!error->isEmpty()) return false;
  if (p) {
    const auto parsed = planPeriodFromName(*p);
    if (!parsed) {
      *error = QStringLiteral("unknown period %1 (days, month, quarter, half, year, year2)").arg(*p);
      return false;
    }
    *period = *parsed;
  }
  if (d) {
    bool ok = false;
    *days = d->toInt(&ok);
    // Accepts whole numbers from 7 to 29 inclusive. "6", "30" and "7.5" all fail.
    if (!ok || *days < 7 || *days > 29) {
      *error = QStringLiteral("--days takes a whole number from 7 to 29");
      return false;
    }
  }
  return true;
}

int cmdPlans(QStringList args) {
  Session s;
  int code = 0;
  if (!setUp(args, s, &code)) return code;
  const bool asJson = takeFlag(args, QStringLiteral("--json"));
  // Defaults when no options are given: the year period and 7 days.
  PlanPeriod period = PlanPeriod::year;
  int days = 7;
  QString error;
  if (!parsePeriodAndDays(args, &period, &days, &error) || leftoverOptions(args, &error)) return usage(error);
  if (!args.isEmpty()) return usage(QStringLiteral("plans takes no arguments"));
  const int discount = PlansCatalog::discountPercent(period, days);
  QJsonArray plans;
  QString periodLine = PlansCatalog::label(period);
  // The discount follows the label with a minus sign and percent, e.g. " −15%". It appears only
  // when the discount is above zero.
  if (discount > 0) periodLine += QStringLiteral(" \u2212%1%").arg(discount);
  if (!asJson) cliOut(periodLine);
  for (const PlanInfo& plan : PlansCatalog::plans()) {
    const auto [price, sub] = priceLines(plan, period, days);
    if (asJson) {
      QJsonObject o{{"id", plan.id},
                    {"title", plan.title},
                    {"price", price},
                    {"subline", sub},
                    {"features", QJsonArray::fromStringList(plan.features)}};
      if (PlansCatalog::isPaidPlan(plan.id)) {
        o.insert("total", PlansCatalog::total(plan.id, period, days));
        // perMonth is rounded to cents for the JSON; total is written as returned.
        o.insert("perMonth", std::round(PlansCatalog::perMonth(plan.id, period, days) * 100) / 100);
      }
      plans.append(o);
    } else {
      // Title and price are padded to 8 characters to line up columns. Longer values just push the
      // next column right.
      cliOut(QStringLiteral("%1  %2  %3").arg(plan.title.leftJustified(8), price.leftJustified(8), sub));
    }
  }
  if (asJson) {
    QJsonObject out{{"period", planPeriodName(period)}, {"discountPercent", discount}, {"plans", plans}};
    // The days key appears only for the days period, where it affects the price.
    if (period == PlanPeriod::days) out.insert("days", days);
    cliOut(json(out));
  }
  return 0;
}

int cmdInvoice(QStringList args) {
  Session s;
  int code = 0;
  if (!setUp(args, s, &code)) return code;
  // --period is parsed only so that it is removed from args. The period actually used comes from
  // the second positional argument.
  PlanPeriod unused = PlanPeriod::year;
  int days = 7;
  QString error;
  if (!parsePeriodAndDays(args, &unused, &days, &error) || leftoverOptions(args, &error)) return usage(error);
  // Exactly two positional arguments are needed, PLAN then PERIOD, after all options have been
  // taken.
  if (args.size() != 2) return usage(QStringLiteral("invoice needs PLAN PERIOD"));
  if (!PlansCatalog::isPaidPlan(args[0])) return usage(QStringLiteral("PLAN is plus or premium"));
  const auto period = planPeriodFromName(args[1]);
  if (!period)
    return usage(QStringLiteral("unknown period %1 (days, month, quarter, half, year, year2)").arg(args[1]));
  try {
    // The day count is sent only for the days period; other periods send none.
    const InvoiceResult r = kelvra::waitTask(
        PaymentsService(ApiConfig::fromBuildSettings(), s.auth.get())
            .createInvoice(args[0], *period,
                           *period == PlanPeriod::days ? std::optional<int>(days) : std::nullopt));
    cliOut(r.paymentLink);
    cliOut(L::t("Счёт на $%1 создан — оплата в браузере", "Invoice for $%1 created — pay in the browser")
               .arg(money(r.amountUsd)));
    return 0;
  } catch (const std::exception& e) {
    return reportFailure(e);
  }
}

int cmdReferral(QStringList args) {
  Session s;
  int code = 0;
  if (!setUp(args, s, &code)) return code;
  const bool asJson = takeFlag(args, QStringLiteral("--json"));
  QString error;
  // An unknown option is reported before a complaint about extra positional arguments.
  if (leftoverOptions(args, &error) || !args.isEmpty())
    return usage(error.isEmpty() ? QStringLiteral("referral takes no arguments") : error);
  try {
    const ReferralInfo r =
        kelvra::waitTask(ReferralsService(ApiConfig::fromBuildSettings(), s.auth.get()).fetch());
    // The shareable link is made from the referral info and the build's web origin, and may be
    // absent.
    const auto link = r.link(BuildSettings::get().webOrigin);
    if (asJson) {
      cliOut(json({{"code", r.code ? QJsonValue(*r.code) : QJsonValue()},
                   {"link", link ? QJsonValue(*link) : QJsonValue()},
                   {"totalInvited", r.totalInvited},
                   {"totalRewarded", r.totalRewarded},
                   {"daysEarned", r.daysEarned}}));
    } else {
      cliOut(link.value_or(QStringLiteral("—")));
      cliOut(L::t("приглашено: %1 · оплатили: %2 · дней получено: %3",
                  "invited: %1 · paid: %2 · days earned: %3")
                 .arg(r.totalInvited)
                 .arg(r.totalRewarded)
                 .arg(r.daysEarned));
    }
    return 0;
  } catch (const std::exception& e) {
    // Only auth failures go through reportFailure. Every other failure gets a fixed message.
    if (dynamic_cast<const AuthRequiredException*>(&e)) return reportFailure(e);
    cliErr(L::t("Не удалось загрузить реферальную ссылку", "Could not load the referral link"));
    return 1;
  }
}

int cmdForgot(QStringList args) {
  Session s;
  int code = 0;
  if (!setUp(args, s, &code)) return code;
  QString error;
  if (leftoverOptions(args, &error)) return usage(error);
  if (args.size() != 1) return usage(QStringLiteral("forgot needs EMAIL"));
  // The task yields an optional failure message; a present message means the request failed.
  const auto failure = kelvra::waitTask(s.auth->requestPasswordReset(args.first()));
  if (failure) {
    cliErr(*failure);
    return 1;
  }
  cliOut(L::t("Письмо для сброса пароля отправлено на %1", "A password reset email was sent to %1")
             .arg(args.first().trimmed()));
  return 0;
}

int cmdDeleteAccount(QStringList args) {
  Session s;
  int code = 0;
  if (!setUp(args, s, &code)) return code;
  QString error;
  if (leftoverOptions(args, &error) || !args.isEmpty())
    return usage(error.isEmpty() ? QStringLiteral("delete-account takes no arguments") : error);
  // Read without echo on a terminal and passed as is to deleteAccount.
  const QString password = readLine("Password: ", true);
  const auto failure = kelvra::waitTask(s.auth->deleteAccount(password));
  if (failure) {
    cliErr(*failure);
    return 1;
  }
  cliOut(L::t("Аккаунт удалён", "Account deleted"));
  return 0;
}

// Runs during static initialization and registers ten commands, each with its usage line, help
// text and handler. textOrJson marks the four commands that accept --json.
const bool registered = [] {
  CliRegistry::add(
      {QStringLiteral("login"), QStringLiteral("login --email E [--code C]"),
       QStringLiteral("sign in (password on standard input; second factor from --code or a prompt)"),
       cmdLogin});
  CliRegistry::add({QStringLiteral("telegram-login"), QStringLiteral("telegram-login"),
                    QStringLiteral("sign in through the Telegram bot and wait for the confirmation"),
                    cmdTelegramLogin});
  CliRegistry::add(
      {QStringLiteral("logout"), QStringLiteral("logout"), QStringLiteral("sign out"), cmdLogout});
  CliRegistry::add({QStringLiteral("account"), QStringLiteral("account [--json]"),
                    QStringLiteral("session status, e-mail, plan and days left"), cmdAccount,
                    CliOutput::textOrJson});
  CliRegistry::add({QStringLiteral("link"), QStringLiteral("link SERVER_ID [--json]"),
                    QStringLiteral("the connection link of a catalogue server (and the subscription page)"),
                    cmdLink, CliOutput::textOrJson});
  CliRegistry::add({QStringLiteral("plans"), QStringLiteral("plans [--period P] [--days N] [--json]"),
                    QStringLiteral("the price table for a period (days, month, quarter, half, year, year2)"),
                    cmdPlans, CliOutput::textOrJson});
  CliRegistry::add({QStringLiteral("invoice"), QStringLiteral("invoice PLAN PERIOD [--days N]"),
                    QStringLiteral("create an invoice and print its payment link and amount"), cmdInvoice});
  CliRegistry::add({QStringLiteral("referral"), QStringLiteral("referral [--json]"),
                    QStringLiteral("the referral link and counters"), cmdReferral, CliOutput::textOrJson});
  CliRegistry::add({QStringLiteral("forgot"), QStringLiteral("forgot EMAIL"),
                    QStringLiteral("send a password reset email"), cmdForgot});
  CliRegistry::add({QStringLiteral("delete-account"), QStringLiteral("delete-account"),
                    QStringLiteral("delete the signed-in account (password on standard input)"),
                    cmdDeleteAccount});
  return true;
}();

}  // namespace
