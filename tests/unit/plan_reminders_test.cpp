/*
 * Tests the reminder planner and the reminders service that turns a plan end into scheduled
 * notifications. The planner is checked alone on fixed times in a zone with daylight saving. The
 * service is built by a fixture over a fake notifications backend, a settings file in a temporary
 * folder and a clock that reads the fixture's own time. Each test can therefore move time, change
 * the end or the language, and then await a sync. Assertions read the fake's recorded calls and
 * slots, the stored choice, and the signature kept of the last schedule.
 */
#include "core/notifications/plan_reminders.h"
#include "core/l10n/l.h"
#include "core/notifications/fake_notifications_backend.h"
#include "core/notifications/plan_reminder_planner.h"
#include "core/state/observable.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A zone with daylight saving, so that fixed 24-hour days and wall-clock hours differ.
const QTimeZone kBerlin("Europe/Berlin");

// Splits the text at fixed positions: the first 10 characters are the date and everything from
// position 11 is the time, so the text must have exactly that layout; the result is a wall-clock
// time in the given zone, Berlin unless told otherwise.
QDateTime at(const char* text, const QTimeZone& zone = kBerlin) {
  return QDateTime(QDate::fromString(QString::fromLatin1(text).left(10), Qt::ISODate),
                   QTime::fromString(QString::fromLatin1(text).mid(11), Qt::ISODate), zone);
}

// One slot a test expects: its id and its wall-clock time in Berlin, written in the layout at()
// reads.
struct Expected {
  int id;
  const char* time;
};

// Compares slots in order and stops at once on a count mismatch, so the index below never runs
// past the list; the id also fixes the days-before value as id minus 7070, so 7073 means three
// days and 7071 one day.
void expectSlots(const QList<ReminderSlot>& planned, std::initializer_list<Expected> expected,
                 const char* label) {
  ASSERT_EQ(planned.size(), qsizetype(expected.size())) << label;
  int i = 0;
  for (const auto& e : expected) {
    EXPECT_EQ(planned[i].id, e.id) << label;
    EXPECT_EQ(planned[i].daysBefore, e.id - 7070) << label;
    EXPECT_EQ(planned[i].time, at(e.time)) << label << ": " << planned[i].toString().toStdString();
    ++i;
  }
}
}  // namespace

// The cases show the rules the planner keeps. Slots fall three days and one day before the end. A
// wall time before 09:00 is raised to 09:00, and one after 21:00 is lowered to 21:00 on the same
// day. Slots already behind now are dropped. For example, an end 30 hours ahead at 18:00 leaves
// only the one-day slot, at 18:00 today.
TEST(PlanReminderPlanner, PlansClampedSlots) {
  const PlanReminderPlanner planner(kBerlin);
  const QDateTime now = at("2025-05-01T12:00:00");
  struct Case {
    const char* label;
    const char* end;
    const char* now;
    std::initializer_list<Expected> planned;
  };
  const Case cases[] = {
      {"afternoon end",
       "2025-05-06T15:00:00",
       "2025-05-01T12:00:00",
       {{7073, "2025-05-03T15:00:00"}, {7071, "2025-05-05T15:00:00"}}},
      {"early end moves later",
       "2025-05-06T07:30:00",
       "2025-05-01T12:00:00",
       {{7073, "2025-05-03T09:00:00"}, {7071, "2025-05-05T09:00:00"}}},
      {"late end moves earlier, same day",
       "2025-05-06T23:00:00",
       "2025-05-01T12:00:00",
       {{7073, "2025-05-03T21:00:00"}, {7071, "2025-05-05T21:00:00"}}},
      {"end in 30 hours", "2025-05-02T18:00:00", "2025-05-01T12:00:00", {{7071, "2025-05-01T18:00:00"}}},
      {"08:00 tomorrow, before 09:00",
       "2025-05-02T08:00:00",
       "2025-05-01T07:00:00",
       {{7071, "2025-05-01T09:00:00"}}},
      {"08:00 tomorrow, after 09:00", "2025-05-02T08:00:00", "2025-05-01T09:30:00", {}},
      {"20:59 stays",
       "2025-05-06T20:59:59",
       "2025-05-01T12:00:00",
       {{7073, "2025-05-03T20:59:59"}, {7071, "2025-05-05T20:59:59"}}},
      // 24-hour days across the spring change: 15:00 after it is 14:00 the wall clock before.
      {"across daylight saving",
       "2025-03-31T15:00:00",
       "2025-03-20T12:00:00",
       {{7073, "2025-03-28T14:00:00"}, {7071, "2025-03-30T15:00:00"}}},
      {"ended already", "2025-04-30T15:00:00", "2025-05-01T12:00:00", {}},
  };
  // A case with no expected slots needs an empty plan: when the end has passed, and when the only
  // slot, once raised to 09:00, is already behind a now of 09:30.
  for (const auto& c : cases) expectSlots(planner.plan(at(c.end), at(c.now)), c.planned, c.label);
  EXPECT_TRUE(planner.plan(std::nullopt, now).isEmpty());
}

TEST(PlanReminderPlanner, TakesTheEndInTheUsersZone) {
  // The same instant given in UTC is planned on the user's wall clock (Berlin, UTC+2 in May).
  const PlanReminderPlanner planner(kBerlin);
  const auto planned =
      planner.plan(QDateTime(QDate(2025, 5, 6), QTime(21, 30), QTimeZone::utc()), at("2025-05-01T12:00:00"));
  // Two slots, because the three-day and one-day points both still lie ahead of now.
  ASSERT_EQ(planned.size(), 2);
  EXPECT_EQ(planned[0].time, at("2025-05-03T21:00:00"));  // 23:30 local, moved to 21:00
  // The slot is expressed in the planner's zone, not in the UTC zone the end was given in.
  EXPECT_EQ(planned[0].time.timeZone(), kBerlin);
}

namespace {
// An observable the test fires by hand, used as the change source the service watches.
class Source : public Observable {
 public:
  void poke() { notifyListeners(); }
};

struct RemindersFixture : ::testing::Test {
  // Holds the settings file; every store() opens the same path inside it, so a fresh store sees
  // what an earlier one wrote.
  QTemporaryDir dir;
  // Non-owning pointer to the fake handed to the service; valid only while reminders holds it, and
  // replaced by each make().
  FakeNotificationsBackend* backend = nullptr;
  // Read by the service through a lambda; assigning it moves time for the next sync.
  QDateTime now = at("2025-05-01T12:00:00");
  // Returned by the watch getter; resetting it leaves the service with no end.
  std::optional<QDateTime> end = at("2025-05-06T15:00:00");
  Source account;
  std::unique_ptr<PlanReminders> reminders;

  // Tests switch the global language, so it is reset before and after each one to keep tests
  // apart.
  void SetUp() override { L::lang = AppLang::en; }
  void TearDown() override { L::lang = AppLang::en; }

  PlanReminderStore store() const {
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    return PlanReminderStore([path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
  }
  // Writes the stored choice first so that init reads it. Then builds the service with the fixture
  // clock and a Berlin planner, and awaits init. A second call drops the previous service and its
  // backend.
  void make(bool storedOn) {
    store().write(storedOn);
    auto fake = std::make_unique<FakeNotificationsBackend>();
    backend = fake.get();
    reminders = std::make_unique<PlanReminders>(
        std::move(fake), store(), [this] { return now; }, PlanReminderPlanner(kBerlin));
    QCoro::waitFor(reminders->init());
  }
  // Registers the account as a change source and the fixture end as the end getter, then awaits a
  // sync so the schedule reflects the current inputs.
  void watchAccount() {
    reminders->watch({&account}, [this] { return end; });
    QCoro::waitFor(reminders->sync());
  }
  QStringList scheduledIds() const {
    QStringList ids;
    for (const auto& s : backend->scheduled) ids << QString::number(s.slot.id);
    return ids;
  }
};
}  // namespace

// The signature joins the language, the end as a UTC instant (15:00 Berlin in summer is 13:00Z)
// and each slot as id@time, so a change in any of them changes it.
TEST_F(RemindersFixture, SchedulesBothSlotsWithTitlesAndBodyInTheCurrentLanguage) {
  L::lang = AppLang::ru;
  make(true);
  watchAccount();
  ASSERT_EQ(scheduledIds(), QStringList({"7073", "7071"}));
  EXPECT_EQ(backend->scheduled[0].title, "Тариф заканчивается через 3 дня");
  EXPECT_EQ(backend->scheduled[1].title, "Тариф заканчивается завтра");
  EXPECT_EQ(backend->scheduled[0].body, "Продлить можно во вкладке «Тарифы».");
  EXPECT_EQ(backend->scheduled[0].slot.time, at("2025-05-03T15:00:00"));
  EXPECT_EQ(
      reminders->lastSignature().value_or(QString()),
      "ru|2025-05-06T13:00:00.000Z|7073@2025-05-03T15:00:00.000+02:00|7071@2025-05-05T15:00:00.000+02:00");

  // A change of language reschedules in the new language.
  L::lang = AppLang::en;
  // A poke followed by an awaited sync brings the schedule up to date with the new language.
  account.poke();
  QCoro::waitFor(reminders->sync());
  EXPECT_EQ(backend->scheduled[0].title, "Your plan ends in 3 days");
  EXPECT_EQ(backend->scheduled[1].title, "Your plan ends tomorrow");
  EXPECT_EQ(backend->scheduled[1].body, "You can renew on the Plans tab.");
  // titleFor builds a title from any day count, here one that no slot uses.
  EXPECT_EQ(PlanReminders::titleFor(5), "Your plan ends in 5 days");
}

// Two pokes and a sync with nothing changed must not reschedule: the single cancel comes from the
// first sync that set the schedule.
TEST_F(RemindersFixture, UnchangedSyncsScheduleOnce) {
  make(true);
  watchAccount();
  account.poke();
  account.poke();
  QCoro::waitFor(reminders->sync());
  EXPECT_EQ(backend->calls.count(QStringLiteral("cancelOurs")), 1) << backend->calls.join("\n").toStdString();
  EXPECT_EQ(scheduledIds(), QStringList({"7073", "7071"}));

  // The 3-day slot passing changes the plan: cancel both, schedule the remaining one.
  now = at("2025-05-04T12:00:00");
  // Moving the clock past the three-day slot changes the planned list and so the signature, which
  // brings the second cancel.
  QCoro::waitFor(reminders->sync());
  EXPECT_EQ(backend->calls.count(QStringLiteral("cancelOurs")), 2);
  EXPECT_EQ(scheduledIds(), QStringList({"7071"}));
}

// Scheduling needs both the stored choice on and a known end; each condition is checked with a
// fresh service.
TEST_F(RemindersFixture, NoPlanEndOrChoiceOffSchedulesNothing) {
  make(false);
  watchAccount();
  EXPECT_TRUE(backend->scheduled.isEmpty());

  // A second make builds a new service and backend, so the call list below holds only this run's
  // calls.
  make(true);
  end.reset();  // a guest, a signed-out user, or no paid plan
  watchAccount();
  EXPECT_TRUE(backend->scheduled.isEmpty());
  // With no end, the service still cancels its own reminders but schedules none.
  EXPECT_EQ(backend->calls, QStringList({"init", "cancelOurs"}));
}

// Turning on asks the backend for permission; a refusal leaves the choice off in memory and in the
// store, and schedules nothing.
TEST_F(RemindersFixture, SwitchingAskAndStore) {
  make(false);
  watchAccount();
  backend->permission = false;
  EXPECT_FALSE(QCoro::waitFor(reminders->setEnabled(true)));
  EXPECT_FALSE(reminders->enabled());
  EXPECT_FALSE(store().read());
  EXPECT_TRUE(backend->scheduled.isEmpty());

  backend->permission = true;
  int notified = 0;
  // Counts change notifications; turning on with permission must fire exactly one.
  reminders->addListener([&] { ++notified; });
  EXPECT_TRUE(QCoro::waitFor(reminders->setEnabled(true)));
  EXPECT_TRUE(reminders->enabled());
  EXPECT_TRUE(store().read());
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(scheduledIds(), QStringList({"7073", "7071"}));

  // The form QML uses reports refusals too.
  backend->permission = false;
  // Captures the signal's pair: the value asked for and whether it took effect.
  std::optional<std::pair<bool, bool>> answer;
  QObject::connect(reminders.get(), &PlanReminders::setEnabledFinished,
                   [&](bool on, bool inForce) { answer = std::make_pair(on, inForce); });
  QCoro::waitFor(reminders->setEnabled(false));
  // requestEnabled reports only through setEnabledFinished, so the test polls until the answer
  // arrives; true with false means on was asked for and refused.
  reminders->requestEnabled(true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::make_pair(true, false));
  backend->permission = true;
  QCoro::waitFor(reminders->setEnabled(true));

  // Off needs no permission and cancels both.
  const auto permissionsAsked = backend->calls.count(QStringLiteral("permission"));
  // Turning off succeeds without a new permission request, as the unchanged count shows. It also
  // clears both slots and the stored choice.
  EXPECT_TRUE(QCoro::waitFor(reminders->setEnabled(false)));
  EXPECT_EQ(backend->calls.count(QStringLiteral("permission")), permissionsAsked);
  EXPECT_TRUE(backend->scheduled.isEmpty());
  EXPECT_FALSE(store().read());
}

// The fake fails only the first schedule call. The expected calls show that the failure ends that
// sync before the one-day slot. A full cancel and both schedules then follow from the next sync.
TEST_F(RemindersFixture, FailedScheduleIsRetriedAtTheNextSync) {
  make(true);
  backend->failSchedules = 1;
  watchAccount();  // watch's own sync fails; the queued one after it schedules again
  EXPECT_EQ(backend->calls, QStringList({"init", "cancelOurs", "schedule 7073 failed", "cancelOurs",
                                         "schedule 7073 2025-05-03T15:00:00+02:00 Your plan ends in 3 days",
                                         "schedule 7071 2025-05-05T15:00:00+02:00 Your plan ends tomorrow"}));
  EXPECT_EQ(scheduledIds(), QStringList({"7073", "7071"}));
}

// Both syncs start before either is awaited, with the end moved between them; awaiting the later
// one first must still let both finish.
TEST_F(RemindersFixture, OverlappingSyncsRunInOrderWithoutInterleaving) {
  make(true);
  reminders->watch({&account}, [this] { return end; });
  auto a = reminders->sync();
  end = at("2025-05-10T15:00:00");
  auto b = reminders->sync();
  QCoro::waitFor(std::move(b));
  QCoro::waitFor(std::move(a));
  // Every cancel is followed by its own schedules before the next cancel.
  const QStringList& calls = backend->calls;
  // Each cancel must be followed directly by the three-day and one-day schedules, so no sync cuts
  // into another; a cancel with fewer than two calls after it is skipped.
  for (int i = 0; i < calls.size(); ++i) {
    if (calls[i] != QLatin1String("cancelOurs") || i + 2 >= calls.size()) continue;
    EXPECT_TRUE(calls[i + 1].startsWith("schedule 7073") && calls[i + 2].startsWith("schedule 7071"))
        << calls.join("\n").toStdString();
  }
  ASSERT_EQ(backend->scheduled.size(), 2);
  // The one-day slot lies one day before the moved end, so the final schedule came from the second
  // sync's input.
  EXPECT_EQ(backend->scheduled[1].slot.time, at("2025-05-09T15:00:00"));
}

// A tap before an action is set is remembered only when it carries the plans target. Setting the
// action runs the remembered tap once and then forgets it.
TEST_F(RemindersFixture, TapsOpenPlansOnceTheActionIsSet) {
  make(true);
  int opened = 0;
  backend->tap(QStringLiteral("something else"));
  backend->tap(QStringLiteral("plans"));
  EXPECT_EQ(opened, 0);
  reminders->setOnOpenPlans([&] { ++opened; });
  EXPECT_EQ(opened, 1);  // the remembered tap
  reminders->setOnOpenPlans([&] { ++opened; });
  EXPECT_EQ(opened, 1);  // forgotten once run
  backend->tap(QStringLiteral("plans"));
  EXPECT_EQ(opened, 2);
}

// Uses the default clock and planner. A backend that reports a launch by tap must lead to one
// plans opening once the action is set.
TEST_F(RemindersFixture, LaunchByTapOpensPlansWhenTheShellIsReady) {
  store().write(false);
  auto fake = std::make_unique<FakeNotificationsBackend>();
  fake->startedByTap = true;
  reminders = std::make_unique<PlanReminders>(std::move(fake), store());
  auto first = reminders->init();
  auto second = reminders->init();  // the same run
  QCoro::waitFor(std::move(first));
  QCoro::waitFor(std::move(second));
  int opened = 0;
  reminders->setOnOpenPlans([&] { ++opened; });
  // One opening, although init was called twice.
  EXPECT_EQ(opened, 1);
}

// A factory that yields no settings makes the store read off and ignore writes.
TEST(PlanReminderStore, UnavailableStoreReadsOff) {
  const PlanReminderStore broken([] { return std::unique_ptr<QSettings>(); });
  EXPECT_FALSE(broken.read());
  broken.write(true);  // ignored, no throw
  EXPECT_FALSE(broken.read());
}
