// The sound bank: the 20 WAV files read whole into memory once, and the
// calls that play them through the platform sound service.
//
// Invariants: nothing is loaded or played while SOUND is off; a sound whose
// file was missing has an empty image and plays as silence; images are
// freed only after the sound service has been stopped.
#include "core/services.h"
#include "core/state.h"
#include "platform/files.h"
#include "platform/text.h"

const std::array<std::string_view, kSoundCount> kSoundFileNames{
    "aircut1.wav", "cutting1.wav", "grinder1.wav", "grinder2.wav", "grindoff.wav",
    "hake.wav",    "hera1.wav",    "hera2.wav",    "heraoku.wav",  "kanoku.wav",
    "paper.wav",   "paperoku.wav", "pi.wav",       "pokin.wav",    "toolchg.wav",
    "press.wav",   "touch.wav",    "welding.wav",  "weldoku.wav",  "workset.wav",
};

namespace {

std::string program_folder_for_sounds() {
  std::string folder = startup_paths.program_folder.empty() ? program_folder() : startup_paths.program_folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The whole file in a zero-initialised block of its size; a short read
// leaves the rest zero. Empty when the file does not open.
std::vector<uint8_t> read_sound_image(const std::string& name, const std::string& fallback_folder) {
  std::FILE* f = open_for_reading(name, "rb");
  if (!f) f = open_for_reading(fallback_folder + name, "rb");
  if (!f) return {};
  std::vector<uint8_t> image;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      image.assign(static_cast<std::size_t>(size), 0);
      std::fread(image.data(), 1, image.size(), f);
    }
  }
  std::fclose(f);
  return image;
}

}  // namespace

int load_sound_files() {
  if (!ini_settings.sound) return 0;
  if (sound_bank.loaded) return 1;
  sound_bank.loaded = 1;
  const std::string fallback = program_folder_for_sounds();
  for (int i = 0; i < kSoundCount; ++i)
    sound_bank.image[i] = read_sound_image(std::string(kSoundFileNames[i]), fallback);
  return ini_settings.sound;
}

void free_sound_files() {
  if (!sound_bank.loaded) return;
  sound_stop();
  for (auto& image : sound_bank.image) std::vector<uint8_t>().swap(image);
  sound_bank.loaded = 0;
}

void reset_sound_bank() {
  free_sound_files();
  sound_bank = SoundBank{};
}

int sound_index(std::string_view name) {
  for (int i = 0; i < kSoundCount; ++i)
    if (equals_ignore_case(kSoundFileNames[i], name)) return i;
  return -1;
}

int play_sound(int index, SoundMode mode) {
  if (!ini_settings.sound) return 0;
  if (mode == kSoundStop) return stop_sound();
  if (index < 0 || index >= kSoundCount) return 0;
  sound_play_image(kSoundFileNames[index], sound_bank.image[index], mode);
  return 1;
}

int play_sound(std::string_view name, SoundMode mode) {
  if (mode == kSoundStop) return stop_sound();
  return play_sound(sound_index(name), mode);
}

int stop_sound() {
  if (!ini_settings.sound) return 0;
  sound_stop();
  return 1;
}

int play_alarm_sound() {
  if (!ini_settings.sound) return 0;
  sound_play_system("SystemHand", kSoundOnceSync);
  return 1;
}
