#pragma once

#include "core/fx/sound_backend.h"

// The application's audio: one QSoundEffect per sound (low-latency, preloaded, restartable),
// playing the WAV files embedded under :/sounds. Lives in the audio module (sound_module.h).
class QtSoundBackend : public SoundBackend {
 public:
  void prepareSession() override;
  std::unique_ptr<SoundPlayer> load(const QString& name) override;
};
