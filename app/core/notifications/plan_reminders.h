#pragma once

#include "core/notifications/local_notifications_backend.h"
#include "core/notifications/plan_reminder_planner.h"
#include "core/notifications/plan_reminder_store.h"
#include "core/state/observable.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Completion;

// Keeps two local reminders before the paid plan ends (3 days and 1 day before, in daytime)
// in line with the account, the user's choice and the interface language. Reminders are handed
// to the platform and outlive the application; a sync replaces them only when what would be
// scheduled has changed (the signature), so frequent triggers cost nothing.
//
// All work runs on the event loop; syncs are queued one after another so that a cancel and a
// schedule of two overlapping triggers never interleave.
class PlanReminders : public Observable {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
 public:
  using Clock = std::function<QDateTime()>;
  using ExpiryGetter = std::function<std::optional<QDateTime>()>;

  explicit PlanReminders(std::unique_ptr<LocalNotificationsBackend> backend,
                         PlanReminderStore store = PlanReminderStore(), Clock clock = {},
                         PlanReminderPlanner planner = PlanReminderPlanner(), QObject* parent = nullptr);
  ~PlanReminders() override;

  // The application's one instance, made on first use with the platform's backend.
  static PlanReminders& instance();

  bool enabled() const { return _enabled; }

  // Runs the initialisation once (stored choice, backend set-up, a launch by tap); every call
  // returns when that one run has finished.
  QCoro::Task<void> init();

  // Listens to `sources` (replacing earlier ones when the list differs) and syncs on each of
  // their notifications; `expiry` gives the plan end to remind about, or absent. Syncs once.
  void watch(const QList<Observable*>& sources, ExpiryGetter expiry);

  // Queues one sync run after the previous ones and returns it. Never throws: a failure is a
  // debug line, and the next sync schedules again.
  QCoro::Task<void> sync();

  // Switches reminders on or off. Switching on asks for permission first; a refusal returns
  // false and changes nothing. Otherwise stores the choice, syncs, and returns true.
  QCoro::Task<bool> setEnabled(bool on);

  // For QML: runs setEnabled and reports through setEnabledFinished.
  Q_INVOKABLE void requestEnabled(bool on);

  // The action that shows the "Plans" tab. A tap that arrived before it was set runs it now.
  void setOnOpenPlans(std::function<void()> action);

  static QString titleFor(int days);
  static QString body();

  // For diagnostics and tests: the text describing the last scheduled set.
  std::optional<QString> lastSignature() const { return _lastSignature; }

 signals:
  // The answer of requestEnabled: `inForce` is false when switching on was refused.
  void setEnabledFinished(bool on, bool inForce);

 private:
  QCoro::Task<void> _runInit();
  QCoro::Task<void> _runSyncAfter(std::shared_ptr<Completion> previous, std::shared_ptr<Completion> mine);
  QCoro::Task<void> _syncOnce();
  QString _signature(const std::optional<QDateTime>& end, const QList<ReminderSlot>& planned) const;
  void _onTap(const QString& payload);
  void _unwatch();

  std::unique_ptr<LocalNotificationsBackend> _backend;
  PlanReminderStore _store;
  Clock _clock;
  PlanReminderPlanner _planner;

  bool _enabled = false;
  QList<QPointer<Observable>> _sources;
  QList<Observable::ListenerId> _listenerIds;
  ExpiryGetter _expiry;
  std::optional<QString> _lastSignature;
  std::shared_ptr<Completion> _syncTail;
  std::shared_ptr<Completion> _initRun;
  std::function<void()> _openPlans;
  bool _pendingOpen = false;
};
