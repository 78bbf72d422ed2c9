#pragma once

#include "core/fx/sound_backend.h"

#include <memory>

// The sound backend AppFx is given at start-up: it loads the audio module (libkelvra-sound,
// next to the executable) when audio is first set up, which AppFx does after the first frame,
// and hands every call on to the backend the module makes. A missing or broken module throws
// from prepareSession(), so the application runs on without sounds.
class ModuleSoundBackend : public SoundBackend {
 public:
  ModuleSoundBackend();
  ~ModuleSoundBackend() override;
  void prepareSession() override;
  std::unique_ptr<SoundPlayer> load(const QString& name) override;

 private:
  std::unique_ptr<SoundBackend> _real;
};
