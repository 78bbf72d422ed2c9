#pragma once

#include "features/settings/screen_env.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>

class AppPrefs;
class AuthState;
class PlanReminders;

// The settings screen's view of the account, the preferences, the kill switch and the plan
// reminders. The screen keeps no state of its own: every row reads these properties, which
// follow the state objects' notifications. The two stateful rows (kill switch, plan reminders)
// keep their few flags here, for as long as the screen lives.
class SettingsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool guest READ guest NOTIFY changed)
  Q_PROPERTY(QString email READ email NOTIFY changed)
  Q_PROPERTY(QString planText READ planText NOTIFY changed)
  Q_PROPERTY(QString planTag READ planTag NOTIFY changed)
  Q_PROPERTY(QString planTagTone READ planTagTone NOTIFY changed)
  Q_PROPERTY(bool tunnel READ tunnel NOTIFY changed)
  Q_PROPERTY(QString protectionSubtitle READ protectionSubtitle NOTIFY changed)
  Q_PROPERTY(QString protectionTag READ protectionTag NOTIFY changed)
  Q_PROPERTY(QString protectionTagTone READ protectionTagTone NOTIFY changed)
  Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
  Q_PROPERTY(bool killSwitchKnown READ killSwitchKnown NOTIFY changed)
  Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY changed)
  Q_PROPERTY(QString killSwitchSubtitle READ killSwitchSubtitle NOTIFY changed)
  Q_PROPERTY(bool remindersEnabled READ remindersEnabled NOTIFY changed)
  Q_PROPERTY(bool remindersBusy READ remindersBusy NOTIFY changed)
  Q_PROPERTY(bool modeSheetPending READ modeSheetPending NOTIFY changed)
  Q_PROPERTY(QString supportSubtitle READ supportSubtitle CONSTANT)
  Q_PROPERTY(QString supportUrl READ supportUrl CONSTANT)
  Q_PROPERTY(QString privacyUrl READ privacyUrl CONSTANT)
  Q_PROPERTY(QString termsUrl READ termsUrl CONSTANT)
  Q_PROPERTY(QString coreLogPath READ coreLogPath CONSTANT)
  Q_PROPERTY(QString coreLogUrl READ coreLogUrl CONSTANT)
  Q_PROPERTY(QString versionText READ versionText CONSTANT)
  Q_PROPERTY(QString footer READ footer CONSTANT)
 public:
  using Clock = std::function<QDateTime()>;

  explicit SettingsModel(QObject* parent = nullptr);
  SettingsModel(ScreenEnv env, PlanReminders* reminders, Clock clock, QObject* parent = nullptr);
  ~SettingsModel() override;

  bool guest() const;
  QString email() const;
  QString planText() const;
  QString planTag() const;
  QString planTagTone() const;
  bool tunnel() const;
  QString protectionSubtitle() const;
  QString protectionTag() const;
  QString protectionTagTone() const;
  int languageIndex() const;
  bool killSwitchKnown() const { return _killSwitch.has_value(); }
  bool killSwitch() const { return _killSwitch.value_or(false); }
  QString killSwitchSubtitle() const;
  bool remindersEnabled() const;
  bool remindersBusy() const { return _remindersBusy; }
  bool modeSheetPending() const { return _modeSheetPending; }
  QString supportSubtitle() const;
  QString supportUrl() const;
  QString privacyUrl() const;
  QString termsUrl() const;
  // The core log as the row shows it: the home folder as "~".
  QString coreLogPath() const;
  QString coreLogUrl() const;
  QString versionText() const;
  QString footer() const;

  // Language segment i: "system", "ru" or "en"; the interface follows at once.
  Q_INVOKABLE void chooseLanguage(int index);
  // Shows v at once, stores it, then applies it to the running service. Ignored until the
  // stored value is known.
  Q_INVOKABLE void setKillSwitch(bool on);
  // Ignored while a change runs; a refused permission gives notice().
  Q_INVOKABLE void setReminders(bool on);
  // The core log's address, with the file made to exist first (an empty log before the first
  // connection opens as an empty file, not as an error of the desktop's opener).
  Q_INVOKABLE QString openableCoreLogUrl();
  Q_INVOKABLE void signOut();
  Q_INVOKABLE void testConnectEffect();
  // Asks the helper's status, then modeSheetReady(status, appliesNextTime).
  Q_INVOKABLE void openModeSheet();

  // Awaitable forms, for tests.
  QCoro::Task<void> loadKillSwitch();
  QCoro::Task<void> writeKillSwitch(bool on);
  QCoro::Task<void> switchReminders(bool on);
  QCoro::Task<void> prepareModeSheet();

 signals:
  void changed();
  void notice(const QString& text);
  void modeSheetReady(const QVariantMap& helperStatus, bool appliesNextTime);

 private:
  AuthState* _auth() const;
  AppPrefs* _prefs() const;

  ScreenEnv _env;
  QPointer<PlanReminders> _reminders;
  Clock _clock;
  std::optional<bool> _killSwitch;
  bool _remindersBusy = false;
  bool _modeSheetPending = false;
  QList<QMetaObject::Connection> _connections;
};
