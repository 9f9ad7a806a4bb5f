/*
 * Feeds small tool tables to the real reader and compares the records it fills for shape, pen,
 * limit, feed, length, holder and shift. The fixture's read() writes the text to a file and reads
 * it into global arrays indexed by magazine number. Every reading starts from empty records, so
 * one test can read several tables in turn. The later tests cover values too large to accept,
 * which remove the tool and are listed in one message, and what a second shape line leaves of the
 * first.
 */
#include "core/tool_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/test_support.h"

namespace {

// Radians in one degree, for the expected values worked out with sin, cos and tan.
constexpr double kDegree = 0.0174532925199433;

class ToolTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_core_state();
    reset_core_hooks();
    // Set before the arrays are allocated. Magazine numbers 1 to 20 are then valid, and 21 serves
    // as the first invalid one.
    ini_settings.max_magazine = 20;
    alloc_tool_arrays();
  }
  void TearDown() override {
    reset_core_hooks();
    reset_core_state();
  }
  // Gives back the reader's own result, 1 for a table read and 0 for a file not found.
  int read(const std::string& text) {
    table_file_state.tool_table.path = dir_.write("atc.ttl", text);
    return read_tool_table();
  }
  const CutterRecord& cutter(int n) { return tool_table.cutter[static_cast<std::size_t>(n)]; }
  TempDir dir_;
};

}  // namespace

// The kind follows from the values as well as from the key. CUTTER with radius 5 on diameter 10 is
// a ball, with all zeros a flat, and with a bottom angle neither; BULL with radius 0 is a flat,
// and with a negative radius it is kCutterOther.
TEST_F(ToolTableTest, shape_keys_and_their_kinds) {
  ASSERT_EQ(read("MAGAZINE 1\nCUTTER 10, 5, 0, 0, 0, 0, 30\n"
                 "MAGAZINE 2\nCUTTER 10, 2, 3, 2, 0, 0, 30\n"
                 "MAGAZINE 3\nBALL 10, 40\n"
                 "MAGAZINE 4\nCUTTER 10, 0, 0, 0, 30;4, 0, 30\n"
                 "MAGAZINE 5\nBULL 10, -2, 25\n"
                 "MAGAZINE 6\nBULL 10, 0, 25\n"
                 "MAGAZINE 7\nVERTICAL 12, 3, 40 \"side\"\n"
                 "MAGAZINE 8\nOVALR 10, 3, 4, 1, 20\n"
                 "MAGAZINE 9\nOVAL 10, 3, 4, 20\n"
                 "MAGAZINE 10\nT-THROW 20, 2, 5, 7, 8\n"
                 "MAGAZINE 11\nRADIUS 20, 5, 3\n"
                 "MAGAZINE 12\nKEGAKI 2, 5\n"
                 "MAGAZINE 13\nCUTTER 10, 0, 0, 0, 0, 0, 30\n"),
            1);
  struct Case {
    int tool, kind;
  } cases[] = {{1, kCutterBall}, {2, kCutterBull},      {3, kCutterBall}, {4, kCutterOther},
               {5, kCutterOther}, {6, kCutterFlat},     {7, kCutterVertical}, {8, kCutterOval},
               {9, kCutterOval}, {10, kCutterBull},    {11, kCutterRadiusMill}, {12, kCutterKegaki},
               {13, kCutterFlat}};
  for (const Case& c : cases) {
    EXPECT_EQ(cutter(c.tool).defined, 1) << c.tool;
    EXPECT_EQ(cutter(c.tool).kind, c.kind) << c.tool;
  }
  // BALL gives just diameter and length; radius and corner height are both 10 / 2 = 5.
  EXPECT_EQ(cutter(3).corner_radius, 5.0f);
  EXPECT_EQ(cutter(3).f_height, 5.0f);
  EXPECT_EQ(cutter(3).effective_length, 40.0f);
  EXPECT_FALSE(cutter(3).name.has_value());
  EXPECT_EQ(cutter(4).bottom_angle, 30.0f);
  // The value after the semicolon belongs to the same item, so it does not shift the items after
  // the next comma.
  EXPECT_EQ(cutter(4).bottom_cone_start, 4.0f);
  EXPECT_EQ(cutter(4).effective_length, 30.0f);
  EXPECT_EQ(cutter(5).f_height, 2.0f);  // negative bull radius: a chamfer-like corner height
  EXPECT_EQ(cutter(5).e_width, 0.0f);
  EXPECT_EQ(cutter(7).chip_width, 3.0f);
  EXPECT_EQ(*cutter(7).name, "side");
  EXPECT_EQ(cutter(8).f_height, 3.0f);
  EXPECT_EQ(cutter(8).e_width, 4.0f);
  EXPECT_EQ(cutter(8).corner_radius, 1.0f);
  EXPECT_EQ(cutter(10).effective_length, 5.0f);  // raised to R
  // Half the diameter less the radius: 20 / 2 - 5 = 5.
  EXPECT_EQ(cutter(10).e_width, 5.0f);
  // 10 - 5 - sqrt(21) is about 0.417; the 4 under the root is (5 - 3) squared.
  EXPECT_FLOAT_EQ(cutter(11).e_width, static_cast<float>(10 - 5 - std::sqrt(25.0 - 4.0)));
  EXPECT_EQ(cutter(11).effective_length, 5.0f);
  EXPECT_EQ(cutter(20).defined, 0);
}

TEST_F(ToolTableTest, drill_gets_a_default_name) {
  ASSERT_EQ(read("MAGAZINE 2\nDRILL 6.8, 118, 40\nMAGAZINE 3\nDRILL 5, 118, 30 \"Spot\"\n"), 1);
  EXPECT_EQ(cutter(2).kind, kCutterOther);
  // Half of 6.8. A drill has no kind of its own and is stored as kCutterOther, so the default name
  // is what tells it apart.
  EXPECT_EQ(cutter(2).e_width, 3.4f);
  EXPECT_EQ(cutter(2).f_height, 0.0f);
  EXPECT_EQ(*cutter(2).name, "ドリル");
  EXPECT_EQ(*cutter(3).name, "Spot");
}

TEST_F(ToolTableTest, taper_ball_diameter_and_upper_bound) {
  ASSERT_EQ(read("MAGAZINE 1\nTAPERBALL 1, 5;8, 40\n"), 1);
  const double a2 = 5 * kDegree;
  // The diameter at which the side cone, extended downwards, meets the level of the ball's tip.
  // For radius 1 and 5 degrees it is about 1.833.
  EXPECT_FLOAT_EQ(cutter(1).diameter, static_cast<float>(2 * (std::cos(a2) + std::tan(a2) * (std::sin(a2) - 1))));
  // Taken from the record because the bounds are worked out from the value already rounded to
  // float.
  const double d = cutter(1).diameter;
  const double lower = 2 * (d / 2 + std::sin(a2) / std::tan(a2 / 2 + 3.14159265358979323846 / 4));
  const double cap = 2 * (d / 2 + 40 * std::tan(a2));
  // The bounds are about 1.992, where the ball meets the cone, and 8.832, the cone's width at
  // length 40. The 8 in the table lies between them and is kept.
  EXPECT_FLOAT_EQ(cutter(1).upper_diameter, static_cast<float>(std::min(std::max(8.0, lower), cap)));
  EXPECT_EQ(cutter(1).kind, kCutterTaperBall);
}

TEST_F(ToolTableTest, pens_limits_and_feeds) {
  ASSERT_EQ(read("MAGAZINE 1\nBALL 10, 30 PEN 9\nLIMIT 50%\n"
                 "MAGAZINE 2\nFLAT 10, 30\nPEN -2\nLIMITSP 100, 0, 80%, 90\nOPT-F D 500, 10, 800, 5, 1200\n"
                 "OPT-F V 300, 10, 0\n"
                 "MAGAZINE 3\nFLAT 10, 30\nLIMITS 5,6,7,8%\nSHIFT 1.5\n"),
            1);
  // Pen numbers are held to 0 to 7, so 9 becomes 7 and -2 becomes 0.
  EXPECT_EQ(tool_table.pen[1], 7);
  EXPECT_EQ(tool_table.pen[2], 0);
  const LimitRecord& l1 = tool_table.limit[1];
  EXPECT_EQ(l1.kind, kLimit);
  // A single LIMIT value fills all four entries. A percentage is taken of the cutter's circular
  // area: 50% of 10 * 10 * pi / 4 is 39.27.
  for (float v : l1.limit) EXPECT_NEAR(v, 39.27, 0.005);
  const LimitRecord& l2 = tool_table.limit[2];
  EXPECT_EQ(l2.kind, kLimitSP);
  EXPECT_EQ(l2.limit[0], 100.0f);
  EXPECT_EQ(l2.limit[1], 0.0f);
  // The percent sign counts for its own item, so 100 and 90 beside it stay plain values.
  EXPECT_NEAR(l2.limit[2], 80 * 100 * 3.14159265 / 400, 1e-3);
  EXPECT_EQ(l2.limit[3], 90.0f);
  const OptFeedRecord& o = tool_table.opt_feed[2];
  EXPECT_EQ(o.on[3], 1);
  // The list is a first feed followed by pairs of threshold and feed: 500, then 10 with 800 and 5
  // with 1200. In the V line the pair 10 with 0 is not counted.
  EXPECT_EQ(o.feed[3][0], 500.0f);
  EXPECT_EQ(o.pair_count[3], 2);
  EXPECT_EQ(o.threshold[3][0], 10.0f);
  EXPECT_EQ(o.feed[3][1], 800.0f);
  EXPECT_EQ(o.threshold[3][1], 5.0f);
  EXPECT_EQ(o.feed[3][2], 1200.0f);
  EXPECT_EQ(o.on[1], 1);
  EXPECT_EQ(o.feed[1][0], 300.0f);
  EXPECT_EQ(o.pair_count[1], 0);
  EXPECT_EQ(tool_table.limit[3].kind, kLimitS);
  EXPECT_EQ(tool_table.limit[3].limit[0], 5.0f);
  EXPECT_NEAR(tool_table.limit[3].limit[3], 8 * 100 * 3.14159265 / 400, 1e-3);
  EXPECT_EQ(tool_table.shift[3], 1.5f);
}

// The ARBOR line before the first MAGAZINE is a default holder. A tool gets it if it has a length
// record and no holder of its own; tool 4 replaces it with its ARBOR3.
TEST_F(ToolTableTest, lengths_holders_and_kegaki) {
  ASSERT_EQ(read("ARBOR 40, 30, 60, 50\n"
                 "MAGAZINE 1\nBALL 6, 20\nLENGTH 30\n"
                 "MAGAZINE 2\nBALL 6, 20\n"
                 "MAGAZINE 3\nFLAT 1, 5 \"KEGAKI pin\"\nLENGTH2 30, 5, 4, 8\n"
                 "MAGAZINE 4\nFLAT 10, 30\nLENGTH3 40, 10, 5, 2, 3, 12\nARBOR3 30, 10, 1, 40, 20, 0, 50\n"
                 "MAGAZINE 5\nFLAT 10, 30\nLENGTH2A 35, 6, 7, 11\n"),
            1);
  EXPECT_EQ(tool_table.length[1].level, kLength1);
  EXPECT_EQ(tool_table.arbor[1].defined, 1);
  EXPECT_EQ(tool_table.arbor[1].steps, 2);
  EXPECT_EQ(tool_table.arbor[1].diameter[1], 60.0f);
  EXPECT_EQ(tool_table.arbor[2].defined, 0);  // no length record: no holder
  // FLAT turns into kCutterKegaki because of the word in its name, and such a tool loses its
  // length record and with it the holder.
  EXPECT_EQ(cutter(3).kind, kCutterKegaki);
  EXPECT_EQ(tool_table.length[3].level, kLengthNone);
  EXPECT_EQ(tool_table.arbor[3].defined, 0);
  const ToolLenRecord& l4 = tool_table.length[4];
  EXPECT_EQ(l4.level, kLength3);
  EXPECT_EQ(l4.overhang, 40.0f);
  EXPECT_EQ(l4.a_angle, 2.0f);
  EXPECT_EQ(l4.b_angle, 3.0f);
  EXPECT_EQ(l4.shank_diameter, 12.0f);
  const ArborRecord& a4 = tool_table.arbor[4];
  EXPECT_EQ(a4.kind, kArbor3);
  EXPECT_EQ(a4.steps, 2);
  EXPECT_EQ(a4.diameter[0], 30.0f);
  EXPECT_EQ(a4.height[0], 10.0f);
  EXPECT_EQ(a4.step_mode[0], 1);
  // ARBOR3 is read as diameter, height and mode, repeated. The single diameter at the end closes
  // the last step and sits at index steps, here 2.
  EXPECT_EQ(a4.diameter[2], 50.0f);
  EXPECT_EQ(tool_table.length[5].level, kLength2);
  EXPECT_EQ(tool_table.length[5].shank_diameter, 11.0f);
}

TEST_F(ToolTableTest, holder_lists_end_and_are_bounded) {
  std::string triples;
  for (int i = 0; i < 12; ++i) triples += ", 10, 0, " + std::to_string(20 + i);
  ASSERT_EQ(read("MAGAZINE 1\nFLAT 10, 30\nLENGTH 30\nARBOR3 20" + triples +
                 "\nMAGAZINE 2\nFLAT 10, 30\nLENGTH 30\nARBOR2 20, 10, 0, 5, 30, 0, 0, 8\n"
                 "MAGAZINE 3\nFLAT 10, 30\nLENGTH 30\nARBOR 20, 10, 30, 5, 0, 7, 9, 9\n"),
            1);
  EXPECT_EQ(tool_table.arbor[1].steps, 10);
  // Of twelve triples ten are kept. The closing diameter comes from the tenth, where i is 9: 20 +
  // 9 = 29.
  EXPECT_EQ(tool_table.arbor[1].diameter[10], 29.0f);
  EXPECT_EQ(tool_table.arbor[2].kind, kArbor2);
  EXPECT_EQ(tool_table.arbor[2].steps, 2);  // (20,10) (0,5); a 0 after the zero height of (30,0) ends it and drops that pair
  // The diameter 0 ends the list after (20,10) and (30,5); the 9, 9 behind it is not read as a
  // step.
  EXPECT_EQ(tool_table.arbor[3].steps, 2);
}

TEST_F(ToolTableTest, the_name_search_takes_the_quoted_text_anywhere) {
  // The search for a name runs on to the first quote in the line, whatever stands between. A key
  // on the same line is therefore found if no quoted text follows it, as with PEN 9 in the test of
  // pens.
  ASSERT_EQ(read("MAGAZINE 1\nBALL 6, 20 LENGTH 30 \"Ball R3\"\n"), 1);
  EXPECT_EQ(*cutter(1).name, "Ball R3");
  EXPECT_EQ(tool_table.length[1].level, kLengthNone);  // LENGTH was passed by the name search
}

// A bad number stops the whole reading, not just its own block, yet the result is still 1 and the
// tools before it stay.
TEST_F(ToolTableTest, an_invalid_magazine_number_ends_the_reading) {
  ASSERT_EQ(read("MAGAZINE 2\nBALL 6, 20\nMAGAZINE 0\nMAGAZINE 3\nBALL 8, 20\n"), 1);
  EXPECT_EQ(cutter(2).defined, 1);
  EXPECT_EQ(cutter(3).defined, 0);
  ASSERT_EQ(read("MAGAZINE 2\nBALL 6, 20\nMAGAZINE 21\nMAGAZINE 3\nBALL 8, 20\n"), 1);
  EXPECT_EQ(cutter(3).defined, 0);
  // Tool 2 is the highest one read, yet largest_tool is 11. A higher number raises it, as 15 does
  // in the next test.
  EXPECT_EQ(tool_table.largest_tool, 11);
}

TEST_F(ToolTableTest, initial_tool_and_the_command_line_tool) {
  ASSERT_EQ(read("I 5\nMAGAZINE 15\nBALL 6, 20\nI 99\n"), 1);
  // The later "I 99" names a tool above the 20 magazines and leaves the 5 in place.
  EXPECT_EQ(tool_table.initial_tool, 5);
  EXPECT_EQ(tool_table.current_tool, 5);
  EXPECT_EQ(tool_table.largest_tool, 15);
  // A tool given on the command line takes the place of the table's initial tool as the current
  // one.
  command_line_options.tool_number = 7;
  ASSERT_EQ(read("I 5\n"), 1);
  EXPECT_EQ(tool_table.current_tool, 7);
}

TEST_F(ToolTableTest, arbor_files_in_the_table_folder) {
  dir_.write("holders.atl", "# holder\nARBOR2 40, 20, 50, 30\nARBOR 1, 1\n");
  dir_.write("tool3.atl", "ARBOR 25, 15\n");
  // An ATL line before the first MAGAZINE names the default holder file; one inside a block serves
  // that tool alone. In both cases the name is looked up in the table's own folder.
  ASSERT_EQ(read("ATL = holders.atl\nMAGAZINE 1\nBALL 6, 20\nLENGTH 30\nMAGAZINE 3\nFLAT 6, 20\nLENGTH 20\n"
                 "ATL tool3.atl\nMAGAZINE 4\nFLAT 6, 20\nLENGTH 20 ATL missing.atl\n"),
            1);
  EXPECT_EQ(table_file_state.header_arbor.status, kTableRead);
  EXPECT_EQ(table_file_state.header_arbor.path, dir_.file("holders.atl"));
  // The first holder line of the file counts: the "ARBOR 1, 1" after it does not replace the
  // ARBOR2.
  EXPECT_EQ(tool_table.arbor[1].kind, kArbor2);
  EXPECT_EQ(tool_table.arbor[1].steps, 2);
  EXPECT_EQ(tool_table.arbor[3].kind, kArbor);
  EXPECT_EQ(tool_table.arbor[3].diameter[0], 25.0f);
  EXPECT_EQ(tool_table.arbor[4].defined, 0);  // a missing arbor file: no holder, no message
  ASSERT_EQ(read("MAGAZINE 1\nBALL 6, 20\n"), 1);
  // No arbor file is named here, so the status is one that the reload check passes over. A named
  // file that is absent gets kTableMissing below, which that check does report.
  EXPECT_EQ(table_file_state.header_arbor.status, kTableMissingReported);
  ASSERT_EQ(read("ATL none.atl\n"), 1);
  EXPECT_EQ(table_file_state.header_arbor.status, kTableMissing);
}

TEST_F(ToolTableTest, tool_base_point_adds_to_the_shift) {
  const std::string table =
      "ARBOR 40, 30, 60, 50\nMAGAZINE 1\nBALL 6, 20\nLENGTH 30\nSHIFT 1\nMAGAZINE 2\nFLAT 10, 30\n";
  struct Case {
    int mode;
    // Tool 1 starts from its SHIFT of 1. Modes 1 and 3 add the ball radius 3, mode 4 the overhang
    // 30, and mode 5 the overhang and both holder steps, 1 + 30 + 30 + 50 = 111. Tool 2 has no
    // corner radius, length or holder, so nothing is added to it.
    float shift1, shift2;
  } cases[] = {{0, 1, 0}, {1, 4, 0}, {3, 4, 0}, {4, 31, 0}, {5, 111, 0}};
  for (const Case& c : cases) {
    ini_settings.tool_base_point = c.mode;
    ASSERT_EQ(read(table), 1);
    EXPECT_EQ(tool_table.shift[1], c.shift1) << c.mode;
    EXPECT_EQ(tool_table.shift[2], c.shift2) << c.mode;
  }
}

TEST_F(ToolTableTest, the_current_tool_is_selected_twice) {
  // Static so that the lambda can use it without a capture. It outlives the test body, hence the
  // clear() before use.
  static std::vector<std::string> calls;
  calls.clear();
  tool_table_hooks.select_tool = [](int n, int renew, double pitch) {
    calls.push_back(std::to_string(n) + " " + std::to_string(renew) + " " + std::to_string(pitch));
  };
  ASSERT_EQ(read("I 2\nMAGAZINE 2\nBALL 6, 20\n"), 1);
  // The first call renews with pitch 0, the second does not renew and passes -1, the same pair
  // that a changed machine table causes.
  EXPECT_EQ(calls, (std::vector<std::string>{"2 1 0.000000", "2 0 -1.000000"}));
  calls.clear();
  table_file_state.tool_table.path = dir_.file("missing.ttl");
  EXPECT_EQ(read_tool_table(), 0);
  EXPECT_EQ(table_file_state.tool_table.status, kTableMissing);
  EXPECT_TRUE(calls.empty());
  // The old tools are cleared before the file is opened, so a failed reading leaves no tools and
  // not the previous ones.
  EXPECT_EQ(cutter(2).defined, 0);
}

TEST(has_percent_before_comma, only_the_items_own_text_counts) {
  // The percent sign belongs to the third item, while the search from 0 ends at the first comma.
  EXPECT_EQ(has_percent_before_comma("100, 0, 80%, 90", 0), 0);
  EXPECT_EQ(has_percent_before_comma("80%, 90", 0), 1);
  EXPECT_EQ(has_percent_before_comma("80 %", 0), 1);
  EXPECT_EQ(has_percent_before_comma("80", 0), 0);
}

TEST(compute_radius_mill_offset, both_branches) {
  EXPECT_DOUBLE_EQ(compute_radius_mill_offset(20, 5, 3), 10 - 5 - std::sqrt(25.0 - 4.0));
  // At a height equal to the radius the formula itself gives 10 - 5 - 5 = 0, so the two branches
  // meet without a jump. Above it the result stays 0.
  EXPECT_DOUBLE_EQ(compute_radius_mill_offset(20, 5, 5), 0);
  EXPECT_DOUBLE_EQ(compute_radius_mill_offset(20, 5, 8), 0);
}

TEST_F(ToolTableTest, the_sample_table_uses_every_kind_and_holder_form) {
  table_file_state.tool_table.path = sample_path("atc.ttl");
  ASSERT_EQ(read_tool_table(), 1);
  EXPECT_EQ(table_file_state.header_arbor.status, kTableRead);
  struct Case {
    int tool, kind, holder_kind, holder_defined;
  } cases[] = {
      {1, kCutterFlat, kArbor, 1},       {2, kCutterFlat, kArbor, 1},    {3, kCutterOther, kArbor, 1},
      {4, kCutterBall, kArbor3, 1},      {5, kCutterBull, kArbor3, 1},   {6, kCutterTaperBall, kArbor, 1},
      {7, kCutterVertical, kArbor2, 1},  {8, kCutterOval, kArbor, 1},    {9, kCutterBull, kArbor, 1},
      {10, kCutterRadiusMill, kArbor, 1}, {11, kCutterKegaki, kArbor, 0}, {12, kCutterOther, kArbor, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cutter(c.tool).kind, c.kind) << c.tool;
    EXPECT_EQ(tool_table.arbor[static_cast<std::size_t>(c.tool)].defined, c.holder_defined) << c.tool;
    // The holder kind is compared just for tools that have one; in the row of tool 11 it is a
    // filler.
    if (c.holder_defined) {
      EXPECT_EQ(tool_table.arbor[static_cast<std::size_t>(c.tool)].kind, c.holder_kind) << c.tool;
    }
  }
  EXPECT_EQ(tool_table.length[4].level, kLength3);
  EXPECT_EQ(tool_table.opt_feed[1].pair_count[2], 2);
  EXPECT_EQ(cutter(12).bottom_cone_start, 2.0f);
  EXPECT_GT(cutter(12).upper_diameter, 0.0f);
}

TEST_F(ToolTableTest, tools_with_values_beyond_ten_metres_or_not_finite_are_refused_with_one_message) {
  // SetUp resets the core state alone, so boxes left by an earlier test have to be cleared before
  // they are counted.
  reset_platform_state();
  // 1e30 still fits a float but exceeds the bound of 10000, while 1e39 does not fit and becomes
  // infinity. Tool 6 lies exactly on the bound and must stay.
  ASSERT_EQ(read("MAGAZINE 1\nFLAT 1e30, 30\n"
                 "MAGAZINE 2\nBALL 10, 40 LENGTH2 50, 1e39, 5, 12\n"  // the neck beyond float32
                 "MAGAZINE 3\nFLAT 10, 30\nLENGTH 40\nARBOR 40, 10, 10001, 20\n"
                 "MAGAZINE 4\nBULL 10, -1e39, 30\n"
                 "MAGAZINE 5\nFLAT 10, 30\nSHIFT -20000\n"
                 "MAGAZINE 6\nBALL 10000, 10000\nLENGTH 9999\n"  // at the bound: a tool
                 "MAGAZINE 7\nFLAT 10, 30\nLIMIT 1e39\n"
                 "MAGAZINE 8\nCUTTER 10, 0, 0, 0, 1e39, 0, 30\n"),
            1);
  // One bad value, even in a holder or limit, removes the entire tool: shape, length, holder,
  // limit and shift all return to their empty state.
  for (int n : {1, 2, 3, 4, 5, 7, 8}) {
    SCOPED_TRACE(n);
    const std::size_t t = static_cast<std::size_t>(n);
    EXPECT_EQ(cutter(n).defined, 0);
    EXPECT_EQ(cutter(n).diameter, 0.0f);
    EXPECT_EQ(tool_table.length[t].level, kLengthNone);
    EXPECT_EQ(tool_table.arbor[t].defined, 0);
    EXPECT_EQ(tool_table.limit[t].kind, kLimitNone);
    EXPECT_EQ(tool_table.shift[t], 0.0f);
  }
  EXPECT_EQ(cutter(6).defined, 1);
  EXPECT_EQ(cutter(6).diameter, 10000.0f);
  EXPECT_EQ(tool_table.length[6].overhang, 9999.0f);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  const std::string& shown = headless_ui().shown[0].text;
  EXPECT_EQ(headless_ui().shown[0].caption, "KORVAN2000");
  EXPECT_NE(shown.find("atc.ttl"), std::string::npos) << shown;
  for (const char* line : {"MAGAZINE 1: diameter 1e+30", "MAGAZINE 2: neck length inf",
                           "MAGAZINE 3: holder diameter 10001", "MAGAZINE 4: corner radius -inf",
                           "MAGAZINE 5: shift -20000", "MAGAZINE 7: limit inf", "MAGAZINE 8: bottom angle inf"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  EXPECT_EQ(shown.find("MAGAZINE 6"), std::string::npos);
  // A table without such values shows nothing.
  headless_ui().shown.clear();
  ASSERT_EQ(read("MAGAZINE 1\nFLAT 10, 30\n"), 1);
  EXPECT_TRUE(headless_ui().shown.empty());
}

// Every shape key read over an earlier CUTTER line of the same tool: each
// value the key reads, each it derives, each it clears and each it keeps.
TEST_F(ToolTableTest, every_shape_key_reads_derives_clears_and_keeps_its_values) {
  // Every field that a CUTTER line can set is given a nonzero value here, so a value left over
  // from this line can be told from one that was cleared.
  const std::string earlier = "CUTTER 9, 1, 2, 3, 10;0.5, 20;12, 50 \"prev\"\n";
  const char* shapes[] = {
      nullptr,  // tool 1: the earlier line alone
      "BALL 8, 30 \"b\"",
      "FLAT 8, 30 \"KEGAKI x\"",
      "BULL 8, 2, 30 \"bu\"",
      "KEGAKI 2, 5",
      "TAPERBALL 1, 5;0, 40",
      "VERTICAL 12, 3, 40 \"v\"",
      "OVALR 10, 3, 4, 1, 20",
      "OVAL 10, 3, 4, 20",
      "T-THROW 20, 2, 5, 7, 8",
      "RADIUS 20, 5, 3",
      "DRILL 6, 118, 40",
      "CUTTER 10, 5, 0, 0, 0, 0, 30",
      "DRILL 6, 118, 40 \"d\" BALL 3, 9",  // no shape after a drill
  };
  std::string table;
  for (std::size_t i = 0; i < std::size(shapes); ++i) {
    // The entry at index i becomes tool i + 1, so the rows of expected values below must keep the
    // order of this list.
    table += "MAGAZINE " + std::to_string(i + 1) + "\n" + earlier;
    if (shapes[i]) table += std::string(shapes[i]) + "\n";
  }
  ASSERT_EQ(read(table), 1);
  const float taper_d = static_cast<float>(2 * (std::cos(5 * kDegree) + std::tan(5 * kDegree) * (std::sin(5 * kDegree) - 1)));
  // The drill's F height is half its diameter times the tangent of the side angle still held from
  // the earlier line, 20 degrees, before that angle is cleared: 3 * tan(20) is about 1.092. After
  // no such line it is 0, as in the drill test.
  const float drill_f = static_cast<float>(3 * std::tan(20 * kDegree));
  const float radius_e = static_cast<float>(10 - 5 - std::sqrt(21.0));
  // Upper diameter 12 survives all keys but TAPERBALL and CUTTER, which write their own 0 here,
  // and the cone start 0.5 survives DRILL alone. BALL derives an F height of 4 from diameter 8,
  // while CUTTER stores the 0 it reads although its kind is also ball. A shape line without a name
  // drops the old one, and DRILL puts its default in place.
  struct Case {
    int tool, kind;
    float d, r, e, f, a1, cone, a2, upper, chip, h;
    const char* name;  // nullptr: none
  } cases[] = {
      {1, kCutterOther, 9, 1, 2, 3, 10, 0.5f, 20, 12, 0, 50, "prev"},
      {2, kCutterBall, 8, 4, 0, 4, 0, 0, 0, 12, 0, 30, "b"},
      {3, kCutterKegaki, 8, 0, 0, 0, 0, 0, 0, 12, 0, 30, "KEGAKI x"},
      {4, kCutterBull, 8, 2, 2, 2, 0, 0, 0, 12, 0, 30, "bu"},
      {5, kCutterKegaki, 2, 0, 0, 0, 0, 0, 0, 12, 0, 5, nullptr},
      {6, kCutterTaperBall, taper_d, 1, 0, 0, 0, 0, 5, 0, 0, 40, nullptr},
      {7, kCutterVertical, 12, 0, 0, 0, 0, 0, 0, 12, 3, 40, "v"},
      {8, kCutterOval, 10, 1, 4, 3, 0, 0, 0, 12, 0, 20, nullptr},
      {9, kCutterOval, 10, 0, 4, 3, 0, 0, 0, 12, 0, 20, nullptr},
      {10, kCutterBull, 20, 5, 5, 5, 0, 0, 0, 12, 0, 5, nullptr},
      {11, kCutterRadiusMill, 20, 5, radius_e, 3, 0, 0, 0, 12, 0, 5, nullptr},
      {12, kCutterOther, 6, 0, 3, drill_f, 118, 0.5f, 0, 12, 0, 40, "ドリル"},
      {13, kCutterBall, 10, 5, 0, 0, 0, 0, 0, 0, 0, 30, nullptr},
      {14, kCutterOther, 6, 0, 3, drill_f, 118, 0.5f, 0, 12, 0, 40, "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const CutterRecord& got = cutter(c.tool);
    EXPECT_EQ(got.defined, 1);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_FLOAT_EQ(got.diameter, c.d);
    EXPECT_FLOAT_EQ(got.corner_radius, c.r);
    EXPECT_FLOAT_EQ(got.e_width, c.e);
    EXPECT_FLOAT_EQ(got.f_height, c.f);
    EXPECT_FLOAT_EQ(got.bottom_angle, c.a1);
    EXPECT_FLOAT_EQ(got.bottom_cone_start, c.cone);
    EXPECT_FLOAT_EQ(got.side_angle, c.a2);
    EXPECT_FLOAT_EQ(got.upper_diameter, c.upper);
    EXPECT_FLOAT_EQ(got.chip_width, c.chip);
    EXPECT_FLOAT_EQ(got.effective_length, c.h);
    EXPECT_EQ(got.name.has_value(), c.name != nullptr);
    // Checked again because EXPECT_EQ does not stop the test, and an empty name must not be
    // dereferenced.
    if (c.name && got.name) {
      EXPECT_EQ(*got.name, c.name);
    }
  }
}

// Each value the check reads, named in the message by its own name.
TEST_F(ToolTableTest, every_checked_value_is_named_by_its_own_name) {
  reset_platform_state();
  // Each entry has one value out of range, so the name reported cannot come from another. The
  // upper diameter needs the steep side angle 89.9: by the cap of the taper ball test, 2 * (5 + 30
  // * tan(89.9)) is about 34387, which leaves 20000 uncut.
  struct Case {
    const char* lines;
    const char* named;
  } cases[] = {
      {"CUTTER 10, 20000, 0, 0, 0, 0, 30", "corner radius 20000"},
      {"OVAL 10, 3, 20000, 20", "E width 20000"},
      {"OVAL 10, 20000, 4, 20", "F height 20000"},
      {"CUTTER 10, 0, 0, 0, 30;20000, 0, 30", "bottom-cone start 20000"},
      {"CUTTER 10, 0, 0, 0, 0, 89.9;20000, 30", "upper diameter 20000"},
      {"VERTICAL 12, 20000, 40", "chip width 20000"},
      {"BALL 10, 20000", "effective length 20000"},
      {"CUTTER 10, 0, 0, 0, 0, 1e39, 30", "side angle inf"},
      {"FLAT 10, 30\nLENGTH2 20000, 5, 4, 8", "overhang 20000"},
      {"FLAT 10, 30\nLENGTH2 50, 5, 20000, 8", "taper length 20000"},
      {"FLAT 10, 30\nLENGTH2 50, 5, 4, 20000", "shank diameter 20000"},
      {"FLAT 10, 30\nLENGTH3 40, 10, 5, 1e39, 3, 12", "A angle inf"},
      {"FLAT 10, 30\nLENGTH3 40, 10, 5, 2, -1e39, 12", "B angle -inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // Every refused table adds a box, so the list is emptied to count the one from this entry.
    headless_ui().shown.clear();
    ASSERT_EQ(read(std::string("MAGAZINE 1\n") + c.lines + "\n"), 1);
    EXPECT_EQ(cutter(1).defined, 0);
    ASSERT_EQ(headless_ui().shown.size(), 1u);
    const std::string& shown = headless_ui().shown[0].text;
    // Takes the text after the last line break. Comparing it whole also shows that nothing follows
    // the value.
    EXPECT_EQ(shown.substr(shown.rfind('\n') + 1), std::string("MAGAZINE 1: ") + c.named) << shown;
  }
}
