/*
 * Tests the sound and vibration effects object through stub audio and haptics backends that append
 * each request to one shared journal of strings. A Fixture writes the sounds and haptics switches
 * into a temporary INI file before it opens the preference store, so each test starts with a
 * chosen switch state. makeFx then builds the effects object and waits for its init. Tests clear
 * the journal after set-up and compare it with the exact expected sequence of load, stop, volume,
 * play, vibrate, cancel and fallback entries.
 */
#include "core/fx/app_fx.h"
#include "core/storage/app_prefs.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {
// Records what the effects object asks of the audio system and the vibration hardware.
struct Journal {
  // Each stub appends one text per call, so comparing this list checks both which calls happened
  // and in what order.
  QStringList events;
};

// Plays nothing and only logs; the name given by the backend tags each entry so tests can tell the
// sounds apart.
class FakePlayer : public SoundPlayer {
 public:
  FakePlayer(Journal* j, QString name) : _j(j), _name(std::move(name)) {}
  void stop() override { _j->events << "stop " + _name; }
  // QString::arg formats 1.0 as 1 and 0.6 as 0.6, which is why the expected texts read "volume
  // tick 1" and "volume tick 0.6".
  void setVolume(double v) override { _j->events << QStringLiteral("volume %1 %2").arg(_name).arg(v); }
  void play() override { _j->events << "play " + _name; }

 private:
  Journal* _j;
  QString _name;
};

class FakeBackend : public SoundBackend {
 public:
  // With failSession set, prepareSession throws, which gives tests an audio session that cannot be
  // prepared.
  explicit FakeBackend(Journal* j, bool failSession = false) : _j(j), _failSession(failSession) {}
  void prepareSession() override {
    if (_failSession) throw std::runtime_error("no device");
  }
  std::unique_ptr<SoundPlayer> load(const QString& name) override {
    // Counting loads lets a test show that playing again reuses the players already loaded.
    ++loads;
    _j->events << "load " + name;
    return std::make_unique<FakePlayer>(_j, name);
  }
  int loads = 0;

 private:
  Journal* _j;
  bool _failSession;
};

class FakeHaptics : public Haptics {
 public:
  // The three capability flags answer hasVibrator, hasCustomVibrations and hasAmplitudeControl in
  // that argument order; failVibrate makes vibrate throw so the fallback path runs.
  FakeHaptics(Journal* j, bool vibrator, bool custom, bool amplitude, bool failVibrate = false)
      : _j(j), _vibrator(vibrator), _custom(custom), _amplitude(amplitude), _failVibrate(failVibrate) {}
  bool hasVibrator() override { return _vibrator; }
  bool hasAmplitudeControl() override { return _amplitude; }
  bool hasCustomVibrations() override { return _custom; }
  void vibrate(const QVector<int>& d, const QVector<int>& a) override {
    if (_failVibrate) throw std::runtime_error("busy");
    // Only the lengths of the duration and amplitude lists are logged, so tests check the shape of
    // a pattern; an empty amplitude list shows as 0.
    _j->events << QStringLiteral("vibrate %1 amplitudes %2").arg(d.size()).arg(a.size());
  }
  // The fallback kind is logged as its integer, so tests build the expected text from the enum in
  // the same way.
  void feedback(HapticFallback kind) override { _j->events << QStringLiteral("fallback %1").arg(int(kind)); }
  void cancel() override { _j->events << "cancel"; }

 private:
  Journal* _j;
  bool _vibrator, _custom, _amplitude, _failVibrate;
};

struct Fixture {
  // With the defaults, sounds are on and haptics are off.
  explicit Fixture(bool sounds = true, bool haptics = false) {
    const QString file = dir.filePath("prefs.ini");
    {
      QSettings s(file, QSettings::IniFormat);
      s.setValue(PrefKeys::sounds, sounds);
      s.setValue(PrefKeys::haptics, haptics);
    }
    prefs = std::make_unique<AppPrefs>(
        [file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
    // Blocks until the store has read the file, so the effects object sees these switch values
    // from its first call.
    QCoro::waitFor(prefs->init());
  }
  // Declared before prefs, so it is destroyed after the store that writes into it.
  QTemporaryDir dir;
  std::unique_ptr<AppPrefs> prefs;
  Journal journal;
};

std::unique_ptr<AppFx> makeFx(Fixture& f, std::unique_ptr<SoundBackend> backend,
                              std::unique_ptr<Haptics> haptics = nullptr) {
  auto fx = std::make_unique<AppFx>(f.prefs.get(), std::move(backend), std::move(haptics),
                                    std::chrono::milliseconds(0));
  // Waiting here makes the player loads (or the failed session) happen before any test step.
  QCoro::waitFor(fx->init());
  return fx;
}
}  // namespace

// Init loads five players in a fixed order. The two selects add no load, so the count stays 5, and
// each replay stops the same tick player before it sets the volume and plays, so the sound
// restarts instead of layering.
TEST(AppFx, LoadsEveryPlayerOnceInOrderAndRestartsRatherThanOverlapping) {
  Fixture f;
  auto backend = std::make_unique<FakeBackend>(&f.journal);
  // Keeps a raw pointer so the load counter can still be read after ownership moves into the
  // effects object.
  auto* raw = backend.get();
  auto fx = makeFx(f, std::move(backend));
  EXPECT_TRUE(fx->audioReady());
  EXPECT_EQ(f.journal.events, QStringList({"load connected", "load handshake", "load disconnected",
                                           "load error", "load tick"}));
  f.journal.events.clear();
  fx->select();
  fx->select();
  EXPECT_EQ(raw->loads, 5);
  EXPECT_EQ(f.journal.events, QStringList({"stop tick", "volume tick 0.6", "play tick", "stop tick",
                                           "volume tick 0.6", "play tick"}));
}

TEST(AppFx, EachOperationPlaysItsSoundAtItsVolume) {
  Fixture f;
  auto fx = makeFx(f, std::make_unique<FakeBackend>(&f.journal));
  // Each case pairs a member-function pointer with the journal it should leave: tap plays no sound
  // even with sounds on, and the others play at volume 1 except disconnected at 0.8.
  struct Case {
    void (AppFx::*op)();
    QStringList expected;
  } cases[] = {
      {&AppFx::tap, {}},
      {&AppFx::connecting, {"stop handshake", "volume handshake 1", "play handshake"}},
      {&AppFx::connected, {"stop connected", "volume connected 1", "play connected"}},
      {&AppFx::disconnected, {"stop disconnected", "volume disconnected 0.8", "play disconnected"}},
      {&AppFx::error, {"stop error", "volume error 1", "play error"}},
  };
  for (const auto& c : cases) {
    // Clearing the journal for each case makes every comparison cover one operation only.
    f.journal.events.clear();
    (fx.get()->*c.op)();
    EXPECT_EQ(f.journal.events, c.expected);
  }
}

// With sounds off, neither select nor connected touches a player. Switching sounds on stores the
// preference, notifies once and plays one tick at volume 1, not at the 0.6 that select uses.
TEST(AppFx, SoundsOffPlaysNothingAndSwitchingOnTicksOnceAtFullVolume) {
  Fixture f(/*sounds=*/false);
  auto fx = makeFx(f, std::make_unique<FakeBackend>(&f.journal));
  int notified = 0;
  fx->addListener([&] { ++notified; });
  f.journal.events.clear();
  fx->select();
  fx->connected();
  EXPECT_TRUE(f.journal.events.isEmpty());

  fx->setSounds(true);
  EXPECT_TRUE(fx->sounds());
  EXPECT_TRUE(f.prefs->sounds());
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(f.journal.events, QStringList({"stop tick", "volume tick 1", "play tick"}));
}

TEST(AppFx, FailedAudioSetUpStaysSilentAfterSoundsAreSwitchedOn) {
  Fixture f(/*sounds=*/false);
  // The journal is never cleared in this test, so staying empty also shows that no player was
  // loaded after the session failed.
  auto fx = makeFx(f, std::make_unique<FakeBackend>(&f.journal, /*failSession=*/true));
  EXPECT_FALSE(fx->audioReady());
  fx->setSounds(true);
  fx->error();
  EXPECT_TRUE(f.journal.events.isEmpty());
}

// Each block passes no sound backend and turns sounds off, so only haptic entries can appear.
TEST(AppFx, HapticsFollowTheHardwareAndThePreference) {
  {  // Preference off: nothing vibrates even with full hardware.
    Fixture f(false, /*haptics=*/false);
    auto fx = makeFx(f, nullptr, std::make_unique<FakeHaptics>(&f.journal, true, true, true));
    fx->tap();
    EXPECT_TRUE(f.journal.events.isEmpty());
  }
  {  // Custom patterns with amplitudes; connected cancels the running ramp first.
    Fixture f(false, true);
    auto fx = makeFx(f, nullptr, std::make_unique<FakeHaptics>(&f.journal, true, true, true));
    // connecting is expected to send a 12-step pattern; connected cancels it before sending its
    // own 6-step one.
    fx->connecting();
    fx->connected();
    EXPECT_EQ(f.journal.events,
              QStringList({"vibrate 12 amplitudes 12", "cancel", "vibrate 6 amplitudes 6"}));
  }
  {  // No amplitude control: the pattern goes without amplitudes.
    Fixture f(false, true);
    auto fx = makeFx(f, nullptr, std::make_unique<FakeHaptics>(&f.journal, true, true, false));
    // Without amplitude control, the two-step select pattern goes out with an empty amplitude
    // list.
    fx->select();
    EXPECT_EQ(f.journal.events, QStringList({"vibrate 2 amplitudes 0"}));
  }
  {  // No custom patterns: the standard feedback; a failing pattern falls back once.
    Fixture f(false, true);
    // No vibrator and no custom patterns, so connected maps to the heavy-impact standard feedback.
    auto fx = makeFx(f, nullptr, std::make_unique<FakeHaptics>(&f.journal, false, false, false));
    fx->connected();
    EXPECT_EQ(f.journal.events,
              QStringList({QStringLiteral("fallback %1").arg(int(HapticFallback::heavyImpact))}));
    // A second fixture gives a fresh journal. Here vibrate throws, and tap must fall back to
    // light-impact feedback exactly once.
    Fixture g(false, true);
    auto fx2 =
        makeFx(g, nullptr, std::make_unique<FakeHaptics>(&g.journal, true, true, true, /*failVibrate=*/true));
    fx2->tap();
    EXPECT_EQ(g.journal.events,
              QStringList({QStringLiteral("fallback %1").arg(int(HapticFallback::lightImpact))}));
  }
}

TEST(AppFx, DesktopWithoutAnythingReturnsNormally) {
  Fixture f(true, true);
  // There is no sound backend and no haptics, yet both preferences are on; every call below must
  // return without throwing, and nothing else is asserted.
  auto fx = makeFx(f, nullptr);
  EXPECT_FALSE(fx->audioReady());
  EXPECT_FALSE(fx->hasVibrator());
  fx->tap();
  fx->select();
  fx->connecting();
  fx->connected();
  fx->disconnected();
  fx->error();
  fx->cancelHaptics();
  fx->dispose();
}
