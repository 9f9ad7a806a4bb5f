// Sound output: WAV images played from memory, and the system's named
// alert sounds. The default backend is the headless recorder, which plays
// nothing and records every call; a real backend is installed by the window
// front end.
//
// Invariant: at most one sound plays at a time; a new play or a stop ends
// the one before. An image must stay unchanged until it is stopped or
// replaced, because an asynchronous sound keeps reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum SoundMode : int {
  kSoundOnceAsync = 0,  // play once, return at once
  kSoundOnceSync = 1,   // play once, return when it has ended
  kSoundLooped = 2,     // repeat asynchronously until stopped or replaced
  kSoundStop = 3,       // end whatever plays
};

class SoundBackend {
 public:
  virtual ~SoundBackend() = default;
  // `name` is only for the record; an empty image plays silence (it ends
  // whatever played, as a stop does).
  virtual void play_image(std::string_view name, std::span<const uint8_t> image, SoundMode mode) = 0;
  virtual void stop() = 0;
  // A named system sound such as "SystemHand".
  virtual void play_system(std::string_view alias, SoundMode mode) = 0;
};

// Plays an image in one of the four modes through the active backend
// (kSoundStop ignores the image).
void sound_play_image(std::string_view name, std::span<const uint8_t> image, SoundMode mode);
void sound_stop();
void sound_play_system(std::string_view alias, SoundMode mode);

// Installs a backend; nullptr restores the recorder. The caller keeps
// ownership.
void set_sound_backend(SoundBackend* backend);

// The recorder's entry for one call.
struct PlayedSound {
  std::string name;        // sound or system alias; empty for a stop
  SoundMode mode = kSoundStop;
  std::size_t bytes = 0;   // size of the image played (0: silence)
  bool system = false;     // a named system sound
};
struct HeadlessSound {
  std::vector<PlayedSound> played;
};
HeadlessSound& headless_sound();
void reset_headless_sound();
