// The sound service's recorder and backend forwarding.
#include "platform/sound.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <cstdint>
#include <vector>

namespace {

// Each test drives the free sound functions and checks what reached the headless recorder or an
// installed backend. Both outlive a single test, so the fixture clears the recorder beforehand and
// resets both afterwards.
class Sound : public ::testing::Test {
 protected:
  void SetUp() override { reset_headless_sound(); }
  void TearDown() override {
    // The backend test installs a pointer to a local object, which must not stay installed for the
    // next test.
    set_sound_backend(nullptr);
    reset_headless_sound();
  }
};

}  // namespace

TEST_F(Sound, recorder_keeps_every_call_in_order_with_its_mode) {
  const std::vector<uint8_t> image(44, 1);
  sound_play_image("cutting1.wav", image, kSoundLooped);
  sound_play_image("pi.wav", image, kSoundOnceSync);
  sound_play_image("pokin.wav", {}, kSoundOnceAsync);
  // A stop drops the name and image passed with it: the entry expected below has an empty name and
  // size 0, not 44.
  sound_play_image("ignored.wav", image, kSoundStop);
  sound_play_system("SystemHand", kSoundOnceSync);
  expect_played({
      {"cutting1.wav", kSoundLooped, 44, false}, {"pi.wav", kSoundOnceSync, 44, false},
      {"pokin.wav", kSoundOnceAsync, 0, false},  {"", kSoundStop, 0, false},
      {"SystemHand", kSoundOnceSync, 0, true},
  });
}

TEST_F(Sound, an_installed_backend_receives_the_calls_instead_of_the_recorder) {
  struct Counting : SoundBackend {
    int images = 0, stops = 0, systems = 0;
    void play_image(std::string_view, std::span<const uint8_t>, SoundMode) override { ++images; }
    void stop() override { ++stops; }
    void play_system(std::string_view, SoundMode) override { ++systems; }
  } backend;
  set_sound_backend(&backend);
  const std::vector<uint8_t> image(4, 0);
  sound_play_image("a.wav", image, kSoundOnceAsync);
  // Stop mode reaches stop() rather than play_image(), so with sound_stop() the counts are one
  // image and two stops.
  sound_play_image("a.wav", image, kSoundStop);
  sound_stop();
  sound_play_system("SystemHand", kSoundOnceSync);
  EXPECT_EQ(backend.images, 1);
  EXPECT_EQ(backend.stops, 2);
  EXPECT_EQ(backend.systems, 1);
  EXPECT_TRUE(headless_sound().played.empty());
}
