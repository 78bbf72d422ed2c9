#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

// One prepared player of one short sound. Playing restarts a loaded player; nothing is loaded
// at play time.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Stops the sound if it is playing, so the next play() starts from the beginning.
  virtual void stop() = 0;
  // Volume for the next play(), 0..1.
  virtual void setVolume(double volume) = 0;
  // Starts playing; returns at once (fire and forget).
  virtual void play() = 0;
};

// The audio system behind AppFx. Kept out of the core library so that it needs no multimedia
// stack; the application hands in the real one, tests a recording fake. Failures throw
// std::runtime_error with a message for the debug line.
class SoundBackend {
 public:
  virtual ~SoundBackend() = default;
  // Sets the application's audio up for ambient interface sounds that mix with other audio
  // (no exclusive focus, no ducking of other programs).
  virtual void prepareSession() = 0;
  // A player for the asset "sounds/{name}.wav", prepared for short, repeated, low-latency play.
  virtual std::unique_ptr<SoundPlayer> load(const QString& name) = 0;
};
