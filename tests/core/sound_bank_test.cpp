// The sound bank: which files it reads from where, and what reaches the
// sound service.
#include <gtest/gtest.h>

#include <string>

#include "core/services.h"
#include "core/state.h"
#include "platform/state.h"
#include "platform/sound.h"
#include "support/test_support.h"

namespace {

// The bank, the settings and the record of played sounds are globals, so they are reset both
// before and after a test.
class SoundBankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resets come first, as they would wipe the sound switch and the program folder set below.
    reset_core_state();
    reset_platform_state();
    ini_settings.sound = 1;
    startup_paths.program_folder = program_dir_.path() + "/";
  }
  void TearDown() override {
    reset_core_state();
    reset_platform_state();
  }
  // The bank keeps a file's bytes as they are, so the tests can write short words in place of wave
  // data and compare them as text.
  std::string image_text(int id) const {
    return std::string(sound_bank.image[id].begin(), sound_bank.image[id].end());
  }
  TempDir program_dir_;
  TempDir current_dir_{true};
};

}  // namespace

// A sound's number is its place in this list, so names and constants have to stay in step. The
// order is not alphabetical: toolchg.wav is number 14, ahead of press.wav at 15, and sorting would
// shift the numbers.
TEST(sound_file_names, the_bank_order) {
  const char* expected[] = {
      "aircut1.wav", "cutting1.wav", "grinder1.wav", "grinder2.wav", "grindoff.wav",
      "hake.wav",    "hera1.wav",    "hera2.wav",    "heraoku.wav",  "kanoku.wav",
      "paper.wav",   "paperoku.wav", "pi.wav",       "pokin.wav",    "toolchg.wav",
      "press.wav",   "touch.wav",    "welding.wav",  "weldoku.wav",  "workset.wav",
  };
  // Stops before the loop could read past the end of expected.
  ASSERT_EQ(std::size(expected), static_cast<std::size_t>(kSoundCount));
  for (int i = 0; i < kSoundCount; ++i) {
    EXPECT_EQ(kSoundFileNames[i], expected[i]) << i;
    EXPECT_EQ(sound_index(expected[i]), i);
  }
  EXPECT_EQ(kSoundFileNames[kSoundToolchg], "toolchg.wav");
  EXPECT_EQ(sound_index("TOOLCHG.WAV"), kSoundToolchg);
  EXPECT_EQ(sound_index("beep.wav"), -1);
}

TEST_F(SoundBankTest, current_folder_first_then_program_folder_missing_stay_empty) {
  current_dir_.write("aircut1.wav", "current");
  program_dir_.write("aircut1.wav", "program");
  program_dir_.write("pokin.wav", "pokin");
  current_dir_.write("TOOLCHG.WAV", "toolchg");
  // Loading reports success although 17 of the 20 files are missing.
  ASSERT_EQ(load_sound_files(), 1);
  EXPECT_EQ(sound_bank.loaded, 1);
  EXPECT_EQ(image_text(kSoundAircut1), "current");
  EXPECT_EQ(image_text(kSoundPokin), "pokin");
  EXPECT_EQ(image_text(kSoundToolchg), "toolchg");
  for (int i = 0; i < kSoundCount; ++i) {
    if (i == kSoundAircut1 || i == kSoundPokin || i == kSoundToolchg) continue;
    EXPECT_TRUE(sound_bank.image[i].empty()) << kSoundFileNames[i];
  }
}

TEST_F(SoundBankTest, sound_off_loads_nothing_and_a_loaded_bank_is_not_read_again) {
  current_dir_.write("pi.wav", "first");
  ini_settings.sound = 0;
  EXPECT_EQ(load_sound_files(), 0);
  EXPECT_EQ(sound_bank.loaded, 0);
  EXPECT_TRUE(sound_bank.image[kSoundPi].empty());
  ini_settings.sound = 1;
  EXPECT_EQ(load_sound_files(), 1);
  // The file changes on disk, but the second call sees the loaded flag and returns 1 with the old
  // bytes still in place.
  current_dir_.write("pi.wav", "second");
  EXPECT_EQ(load_sound_files(), 1);
  EXPECT_EQ(image_text(kSoundPi), "first");
}

TEST_F(SoundBankTest, the_four_modes_reach_the_sound_service) {
  current_dir_.write("cutting1.wav", "12345");
  ASSERT_EQ(load_sound_files(), 1);
  EXPECT_EQ(play_sound(kSoundCutting1, kSoundLooped), 1);
  EXPECT_EQ(play_sound("toolchg.wav", kSoundOnceSync), 1);  // missing file: silence
  EXPECT_EQ(play_sound("CUTTING1.WAV", kSoundOnceAsync), 1);
  EXPECT_EQ(play_sound(kSoundCutting1, kSoundStop), 1);
  EXPECT_EQ(play_alarm_sound(), 1);
  // The number is the image size in bytes: 5 for "12345", 0 for the missing file. Names appear in
  // the bank's spelling even when the call used capitals. A stop carries no name, although an id
  // was passed, and the alarm is a system sound without an image.
  expect_played({
      {"cutting1.wav", kSoundLooped, 5, false}, {"toolchg.wav", kSoundOnceSync, 0, false},
      {"cutting1.wav", kSoundOnceAsync, 5, false}, {"", kSoundStop, 0, false},
      {"SystemHand", kSoundOnceSync, 0, true},
  });
}

TEST_F(SoundBankTest, unknown_sounds_play_nothing) {
  // The load succeeds without files, so the refusals below come from the ids and not from an
  // unloaded bank.
  ASSERT_EQ(load_sound_files(), 1);
  EXPECT_EQ(play_sound(-1, kSoundOnceAsync), 0);
  // Valid ids run from 0 to kSoundCount - 1, so this and -1 are the nearest values outside.
  EXPECT_EQ(play_sound(kSoundCount, kSoundOnceAsync), 0);
  EXPECT_EQ(play_sound("beep.wav", kSoundOnceAsync), 0);
  EXPECT_TRUE(headless_sound().played.empty());
}

TEST_F(SoundBankTest, nothing_plays_with_sound_off) {
  current_dir_.write("pokin.wav", "x");
  ASSERT_EQ(load_sound_files(), 1);
  // Switched off after loading, because a loaded bank is not enough: the setting is asked at play
  // time. Even a stop is refused then, so a looped sound has to be stopped before the switch.
  ini_settings.sound = 0;
  EXPECT_EQ(play_sound(kSoundPokin, kSoundOnceAsync), 0);
  EXPECT_EQ(play_sound("pokin.wav", kSoundOnceSync), 0);
  EXPECT_EQ(play_sound(kSoundPokin, kSoundLooped), 0);
  EXPECT_EQ(play_sound(kSoundPokin, kSoundStop), 0);
  EXPECT_EQ(stop_sound(), 0);
  EXPECT_EQ(play_alarm_sound(), 0);
  EXPECT_TRUE(headless_sound().played.empty());
}

TEST_F(SoundBankTest, freeing_stops_first_and_empties_the_bank) {
  current_dir_.write("hake.wav", "hake");
  ASSERT_EQ(load_sound_files(), 1);
  free_sound_files();
  EXPECT_EQ(sound_bank.loaded, 0);
  for (const auto& image : sound_bank.image) EXPECT_TRUE(image.empty());
  ASSERT_EQ(headless_sound().played.size(), 1u);
  EXPECT_EQ(headless_sound().played[0].mode, kSoundStop);
  // The loaded flag guards the stop request as well, so the count stays at 1.
  free_sound_files();  // not loaded: nothing more
  EXPECT_EQ(headless_sound().played.size(), 1u);
  // Switched on again later, the bank loads again.
  EXPECT_EQ(load_sound_files(), 1);
  EXPECT_EQ(image_text(kSoundHake), "hake");
}
