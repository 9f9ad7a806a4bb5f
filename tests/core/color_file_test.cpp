/*
 * Checks how colour text becomes a colour and how a colour file reaches the settings. A file is
 * read into the global staging_colors, and the active ini_settings.colors change only when
 * restore_colour_settings is called. Since both sets are globals, the fixture resets the core
 * before each test.
 */
#include "core/color_file.h"

#include <gtest/gtest.h>

#include "core/state.h"

#include "core/ini_settings.h"
#include "support/test_support.h"

namespace {

class ColorFile : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_core_state();
  }
  TempDir dir_;
};

}  // namespace

TEST_F(ColorFile, values_by_word_or_numbers) {
  struct Case {
    const char* text;
    ColorRef color;
  } cases[] = {
      {"WHITE", 0xFFFFFF},         {"white", 0xFFFFFF},       {"BLACK", 0},
      {"(255,128,0)", make_color(255, 128, 0)}, {"255,128,0", make_color(255, 128, 0)},
      {"(300,-5,20)", make_color(255, 0, 20)},  {"none", 0},  {"WHITEISH", 0},
  };
  for (const Case& c : cases) {
    // The odd start value shows that unknown words such as WHITEISH really write 0; out-of-range
    // parts are clamped, so (300,-5,20) gives (255,0,20).
    ColorRef out = 12345;
    parse_color_value(c.text, out);
    EXPECT_EQ(out, c.color) << c.text;
  }
}

TEST_F(ColorFile, keys_fill_the_staging_set_only) {
  ini_settings.colors.background = make_color(1, 2, 3);
  // Mixes both line endings, an equals sign and a line without a key; PEN numbers count from 1, so
  // PEN3 lands in pen[2].
  std::string path = dir_.write("c.ctc",
                                "WORK COLOR WHITE\r\nWORK COLOR2 (10,20,30)\nDOWN-CUT COLOR WHITE\n"
                                "PEN3 COLOR (0,0,255)\nPEN1 COLOR=(5,5,5)\nnot a key\nBACKGROUND COLOR BLACK\n");
  ASSERT_EQ(read_color_file(path), 1);
  EXPECT_EQ(staging_colors.work, 0xFFFFFFu);
  EXPECT_EQ(staging_colors.work2, make_color(10, 20, 30));
  EXPECT_EQ(staging_colors.down_cut, 0xFFFFFFu);
  EXPECT_EQ(staging_colors.pen[2], make_color(0, 0, 255));
  EXPECT_EQ(staging_colors.pen[0], make_color(5, 5, 5));
  EXPECT_EQ(staging_colors.background, 0u);
  EXPECT_EQ(staging_colors.up_cut, ini_settings.colors.up_cut);  // copied from the active set first
  EXPECT_EQ(ini_settings.colors.background, make_color(1, 2, 3));
  restore_colour_settings();
  EXPECT_EQ(ini_settings.colors.work, 0xFFFFFFu);
}

TEST_F(ColorFile, missing_file_changes_nothing) {
  // A failed open must come before the copy from the active set, or this 7 would be lost.
  staging_colors.work = 7;
  EXPECT_EQ(read_color_file(dir_.file("none.ctc")), 0);
  EXPECT_EQ(staging_colors.work, 7u);
}

TEST_F(ColorFile, long_lines_continue_as_further_lines) {
  // The key starts at index 255 of one line and must still be found.
  std::string path = dir_.write("c.ctc", std::string(255, ' ') + "PLUS COLOR WHITE\n");
  ASSERT_EQ(read_color_file(path), 1);
  EXPECT_EQ(staging_colors.plus, 0xFFFFFFu);
}

TEST_F(ColorFile, the_sample_colour_file_sets_every_colour) {
  ASSERT_EQ(read_color_file(sample_path("dark.ctc")), 1);
  EXPECT_EQ(staging_colors.background, 0u);
  EXPECT_EQ(staging_colors.work, make_color(150, 150, 170));
  EXPECT_EQ(staging_colors.pen[6], make_color(255, 60, 120));
  EXPECT_EQ(staging_colors.arbor, make_color(0, 160, 0));
}
