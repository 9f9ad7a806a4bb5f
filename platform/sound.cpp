// Sound calls forwarded to the active backend; without one they land in
// the headless recorder, which keeps every call in order and plays nothing.
#include "platform/sound.h"

namespace {

HeadlessSound g_recorder;
SoundBackend* g_backend = nullptr;

}  // namespace

void sound_play_image(std::string_view name, std::span<const uint8_t> image, SoundMode mode) {
  if (mode == kSoundStop) return sound_stop();
  if (g_backend) return g_backend->play_image(name, image, mode);
  g_recorder.played.push_back(PlayedSound{std::string(name), mode, image.size(), false});
}

void sound_stop() {
  if (g_backend) return g_backend->stop();
  g_recorder.played.push_back(PlayedSound{std::string(), kSoundStop, 0, false});
}

void sound_play_system(std::string_view alias, SoundMode mode) {
  if (mode == kSoundStop) return sound_stop();
  if (g_backend) return g_backend->play_system(alias, mode);
  g_recorder.played.push_back(PlayedSound{std::string(alias), mode, 0, true});
}

void set_sound_backend(SoundBackend* backend) { g_backend = backend; }

HeadlessSound& headless_sound() { return g_recorder; }

void reset_headless_sound() { g_recorder.played.clear(); }
