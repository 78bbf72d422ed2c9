#include "qt_sound_backend.h"

#include "sound_module.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {
class EffectPlayer : public SoundPlayer {
 public:
  explicit EffectPlayer(const QUrl& source) { _effect.setSource(source); }
  void stop() override { _effect.stop(); }
  void setVolume(double volume) override { _effect.setVolume(static_cast<float>(volume)); }
  void play() override { _effect.play(); }

 private:
  QSoundEffect _effect;
};
}  // namespace

void QtSoundBackend::prepareSession() {
  // Sound effects on the desktop mix with other audio by default; there is no session to
  // configure, only the question whether there is anything to play on.
  if (QMediaDevices::defaultAudioOutput().isNull()) throw std::runtime_error("no audio output device");
}

std::unique_ptr<SoundPlayer> QtSoundBackend::load(const QString& name) {
  const QString path = QStringLiteral(":/sounds/%1.wav").arg(name);
  if (!QFile::exists(path)) throw std::runtime_error(("missing asset sounds/" + name + ".wav").toStdString());
  return std::make_unique<EffectPlayer>(QUrl(QStringLiteral("qrc") + path));
}

extern "C" Q_DECL_EXPORT SoundBackend* kelvraCreateSoundBackend() {
  return new QtSoundBackend();
}
