/*
 * Keeps the platform's plan reminders in step with the stored choice and the watched plan end.
 * Init runs once behind a shared Completion; each sync waits for init and then for the sync queued
 * before it. A sync plans the slots, builds a signature, and only when that differs from the last
 * one cancels both identifiers and schedules the new slots. A failure clears the signature so the
 * next sync retries. Taps with payload "plans" run the open-plans action, or wait for it to be
 * set.
 */
#include "plan_reminders.h"

#include "core/l10n/l.h"
#include "core/notifications/linux_notifications_backend.h"
#include "core/state/completion.h"
#include "core/storage/app_prefs.h"

#include <QDebug>

// A missing clock falls back to the current system time; the sync tail starts complete, so the
// first sync does not wait.
PlanReminders::PlanReminders(std::unique_ptr<LocalNotificationsBackend> backend, PlanReminderStore store,
                             Clock clock, PlanReminderPlanner planner, QObject* parent)
    : Observable(parent),
      _backend(std::move(backend)),
      _store(std::move(store)),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      _planner(std::move(planner)),
      _syncTail(Completion::make(true)) {}

PlanReminders::~PlanReminders() {
  _unwatch();
}

PlanReminders& PlanReminders::instance() {
  // Made on first use and kept to the end of the process: scheduled runs and the tap handler
  // refer to it for as long as the event loop turns.
  static auto* reminders = new PlanReminders(
      std::make_unique<LinuxNotificationsBackend>(LinuxNotificationsBackend::Config::detect()));
  return *reminders;
}

QCoro::Task<void> PlanReminders::init() {
  // The completion is created before the run starts, so calls made while the run is suspended find
  // it and wait on the same run instead of starting a second.
  if (!_initRun) {
    _initRun = Completion::make();
    _runInit();  // runs on by itself; completes _initRun
  }
  auto run = _initRun;
  co_await run->wait();
}

QCoro::Task<void> PlanReminders::_runInit() {
  auto run = _initRun;
  _enabled = _store.read();
  try {
    co_await _backend->init([this](const QString& payload) { _onTap(payload); });
    // A launch by tap goes through the same handler, so before setOnOpenPlans it is only marked
    // pending.
    if (co_await _backend->launchedByTap()) _onTap(QStringLiteral("plans"));
  } catch (const std::exception& e) {
    // Without a working backend the choice is still shown; syncs report their own failures.
    qDebug().noquote() << "[KelvraVPN] plan reminders init failed:" << QString::fromUtf8(e.what());
  }
  // Listeners hear the stored choice once init ends, whether the backend came up or not.
  notifyListeners();
  run->complete();
}

void PlanReminders::_unwatch() {
  // A source destroyed since is null through QPointer and skipped; listener ids stay paired with
  // sources by index.
  for (int i = 0; i < _sources.size(); ++i) {
    if (_sources[i]) _sources[i]->removeListener(_listenerIds[i]);
  }
  _sources.clear();
  _listenerIds.clear();
}

void PlanReminders::watch(const QList<Observable*>& sources, ExpiryGetter expiry) {
  // Matching by pointer and order avoids dropping and re-adding listeners for an unchanged list;
  // the getter is replaced and a sync runs either way.
  bool same = sources.size() == _sources.size();
  for (int i = 0; same && i < sources.size(); ++i) same = sources[i] == _sources[i].data();
  if (!same) {
    _unwatch();
    for (Observable* source : sources) {
      _sources.append(QPointer<Observable>(source));
      _listenerIds.append(source->addListener([this] { sync(); }));
    }
  }
  _expiry = std::move(expiry);
  sync();
}

QCoro::Task<void> PlanReminders::sync() {
  // Each call waits on the previous tail and becomes the new tail. Example: with A running, B
  // waits on A's completion and a later C waits on B's, so the three run in call order, never
  // overlapping.
  auto previous = _syncTail;
  auto mine = Completion::make();
  _syncTail = mine;
  return _runSyncAfter(std::move(previous), std::move(mine));
}

QCoro::Task<void> PlanReminders::_runSyncAfter(std::shared_ptr<Completion> previous,
                                               std::shared_ptr<Completion> mine) {
  co_await previous->wait();
  co_await _syncOnce();
  mine->complete();
}

QString PlanReminders::_signature(const std::optional<QDateTime>& end,
                                  const QList<ReminderSlot>& planned) const {
  // The language comes first, so switching it changes the signature and the texts are scheduled
  // again; an absent end is written as "null".
  QStringList parts{appLangName(L::lang),
                    end ? end->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("null")};
  for (const ReminderSlot& slot : planned) {
    parts << QStringLiteral("%1@%2").arg(slot.id).arg(slot.time.toString(Qt::ISODateWithMs));
  }
  return parts.join(QLatin1Char('|'));
}

QCoro::Task<void> PlanReminders::_syncOnce() {
  // Waiting for init means _enabled already holds the stored choice here.
  co_await init();
  try {
    std::optional<QDateTime> end;
    // When off or with no getter, end stays empty, the planner returns no slots, and a changed
    // signature only cancels.
    if (_enabled && _expiry) end = _expiry();
    const QList<ReminderSlot> planned = _planner.plan(end, _clock());
    const QString signature = _signature(end, planned);
    // Same signature: what was handed to the platform already matches, so the backend is left
    // alone.
    if (_lastSignature == signature) co_return;
    // Recorded before the backend calls; a throw below clears it so the next sync tries again.
    _lastSignature = signature;
    co_await _backend->cancelOurs();
    for (const ReminderSlot& slot : planned) {
      co_await _backend->schedule(slot, body(), titleFor(slot.daysBefore));
    }
  } catch (const std::exception& e) {
    qDebug().noquote() << "[KelvraVPN] plan reminders sync failed:" << QString::fromUtf8(e.what());
    _lastSignature.reset();
  }
}

QCoro::Task<bool> PlanReminders::setEnabled(bool on) {
  co_await init();
  if (on) {
    // A permission request that throws counts as refused.
    bool granted = false;
    try {
      granted = co_await _backend->requestPermission();
    } catch (const std::exception& e) {
      qDebug().noquote() << "[KelvraVPN] notification permission failed:" << QString::fromUtf8(e.what());
    }
    if (!granted) co_return false;
  }
  _enabled = on;
  _store.write(on);
  notifyListeners();
  // Cleared so the sync below cancels and schedules even when the slots themselves did not change.
  _lastSignature.reset();
  co_await sync();
  co_return true;
}

void PlanReminders::requestEnabled(bool on) {
  // QCoro::connect runs the task and calls the lambda with its result, tied to this object's
  // lifetime.
  QCoro::connect(setEnabled(on), this, [this, on](bool inForce) { emit setEnabledFinished(on, inForce); });
}

void PlanReminders::setOnOpenPlans(std::function<void()> action) {
  _openPlans = std::move(action);
  // A tap that came before any action was set is run once, now, and then forgotten.
  if (_pendingOpen && _openPlans) {
    _pendingOpen = false;
    _openPlans();
  }
}

void PlanReminders::_onTap(const QString& payload) {
  // Only our own payload opens the Plans tab; any other is ignored.
  if (payload != QLatin1String("plans")) return;
  if (_openPlans) {
    _openPlans();
  } else {
    _pendingOpen = true;
  }
}

// Counts other than 1 and 3 fall back to the generic numbered form.
QString PlanReminders::titleFor(int days) {
  if (days == 1) return L::t("Тариф заканчивается завтра", "Your plan ends tomorrow");
  if (days == 3) return L::t("Тариф заканчивается через 3 дня", "Your plan ends in 3 days");
  return L::t(QStringLiteral("Тариф заканчивается через %1 дн.").arg(days),
              QStringLiteral("Your plan ends in %1 days").arg(days));
}

QString PlanReminders::body() {
  return L::t("Продлить можно во вкладке «Тарифы».", "You can renew on the Plans tab.");
}
