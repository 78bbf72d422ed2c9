/*
 * Exposes the home screen's derived view to QML as read-only properties, all announced by the one
 * changed() signal. Apart from the timer and the counter since the last snapshot, the model keeps
 * only the last HomeView; every getter reads that cached view, so values move only when refresh
 * runs. button and clockRunning are the exceptions to plain reads: one maps an enum to a word, the
 * other reports the timer itself.
 */
#pragma once

#include "features/home/home_view_model.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Only pointers are held, so forward declarations suffice.
class AppPrefs;
class ShellModel;

// The home screen's view of the shell's snapshot, as QML properties. It re-derives on every
// change of the snapshot or the preferences, and once a second while connected so the
// session clock advances.
class HomeModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(int tone READ tone NOTIFY changed)
  Q_PROPERTY(bool pickMode READ pickMode NOTIFY changed)
  Q_PROPERTY(QString heroWord READ heroWord NOTIFY changed)
  Q_PROPERTY(QString slashRole READ slashRole NOTIFY changed)
  Q_PROPERTY(QString timer READ timer NOTIFY changed)
  Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
  Q_PROPERTY(int statusMaxLines READ statusMaxLines NOTIFY changed)
  Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY changed)
  Q_PROPERTY(QString metricCaption READ metricCaption NOTIFY changed)
  Q_PROPERTY(QString metricValue READ metricValue NOTIFY changed)
  Q_PROPERTY(bool hasChip READ hasChip NOTIFY changed)
  Q_PROPERTY(QString chipCode READ chipCode NOTIFY changed)
  Q_PROPERTY(QString chipCity READ chipCity NOTIFY changed)
  Q_PROPERTY(QString chipSubtitle READ chipSubtitle NOTIFY changed)
  Q_PROPERTY(bool guestNote READ guestNote NOTIFY changed)
  Q_PROPERTY(QString button READ button NOTIFY changed)
  Q_PROPERTY(int mascotMood READ mascotMood NOTIFY changed)
  Q_PROPERTY(double brandOpacity READ brandOpacity NOTIFY changed)
  Q_PROPERTY(QString planTag READ planTag NOTIFY changed)
  Q_PROPERTY(bool clockRunning READ clockRunning NOTIFY changed)
 public:
  // shell must not be null: the constructor connects to it and every refresh reads its snapshot.
  // prefs may be null. Neither is owned.
  HomeModel(ShellModel* shell, AppPrefs* prefs, QObject* parent = nullptr);

  // The reference stays valid until the next refresh overwrites _view.
  const HomeViewModel::HomeView& view() const { return _view; }

  // Mode and phase go through their name functions so QML compares plain strings.
  QString mode() const { return HomeViewModel::modeName(_view.mode); }
  QString phase() const { return ShellLogic::phaseName(_view.phase); }
  int tone() const { return _view.tone; }
  bool pickMode() const { return _view.pickMode; }
  QString heroWord() const { return _view.heroWord; }
  QString slashRole() const { return _view.slashRole; }
  QString timer() const { return _view.timer; }
  QString statusLine() const { return _view.statusLine; }
  int statusMaxLines() const { return _view.statusMaxLines; }
  bool statusIsError() const { return _view.statusIsError; }
  QString metricCaption() const { return _view.metricCaption; }
  QString metricValue() const { return _view.metricValue; }
  bool hasChip() const { return _view.hasChip; }
  QString chipCode() const { return _view.chipCode; }
  QString chipCity() const { return _view.chipCity; }
  QString chipSubtitle() const { return _view.chipSubtitle; }
  bool guestNote() const { return _view.guestNote; }
  // Maps the button kind to connect, retry, cancel or disconnect, with connect as the fallback.
  QString button() const;
  int mascotMood() const { return _view.mascotMood; }
  double brandOpacity() const { return _view.brandOpacity; }
  QString planTag() const { return _view.planTag; }
  // Follows the timer, so it is true exactly while the effective state is connected.
  bool clockRunning() const { return _ticker.isActive(); }

  // Re-derives from the current snapshot and preferences.
  Q_INVOKABLE void refresh();

 signals:
  // One signal for every property: QML re-reads all of them on each refresh, including every tick
  // while connected.
  void changed();

 private:
  // Restarts the counter, syncs the timer and re-derives.
  void _onSnapshot();
  // Starts the timer on entering connected and stops it on any other state.
  void _syncTicker();

  ShellModel* _shell;
  AppPrefs* _prefs;
  // Last derived result; filled by the constructor's first refresh.
  HomeViewModel::HomeView _view;
  // Time since the last snapshot, added to its elapsedMs for the session clock.
  QElapsedTimer _sinceSnapshot;
  // One-second interval, running only while connected.
  QTimer _ticker;
};
