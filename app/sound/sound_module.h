#pragma once

#include "core/fx/sound_backend.h"

// The boundary between the application and its audio module (libkelvra-sound, loaded at run
// time so that the multimedia stack and the sound system's libraries are not loaded, linked and
// initialised before the window's first frame). The module exports one C function of this type
// under the name kelvraCreateSoundBackend.
extern "C" {
using KelvraCreateSoundBackend = SoundBackend* (*)();
}
inline constexpr const char* kKelvraSoundModule = "kelvra-sound";
inline constexpr const char* kKelvraCreateSoundBackend = "kelvraCreateSoundBackend";
