// The outputs of an optimising run: the word format, the file names, and an
// optimised program written by a run and read back line by line.
#include "output/run_outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "output/state.h"
#include "ui/run_fixture.h"

namespace {

using namespace run_fixture;

TEST(format_nc_word, fewest_decimals_the_value_needs) {
  reset_controller_settings();
  struct Case {
    int unit;
    DecimalPointMode decimal_point;
    int64_t v;
    const char* text;
  };
  const Case cases[] = {
      {1000, kDecimalPointYes, 1500, "X1.5"},   {1000, kDecimalPointYes, 1250, "X1.25"},
      {1000, kDecimalPointYes, 1234, "X1.234"}, {1000, kDecimalPointYes, 50, "X0.05"},
      {1000, kDecimalPointYes, -5, "X-0.005"},  {1000, kDecimalPointYes, 0, "X0.0"},
      {1000, kDecimalPointYes, 2000, "X2.0"},   {1000, kDecimalPointNormal, -120000, "X-120.0"},
      {100, kDecimalPointYes, 150, "X1.5"},     {100, kDecimalPointYes, 155, "X1.55"},
      {10000, kDecimalPointYes, 12345, "X1.2345"}, {10000, kDecimalPointYes, 12340, "X1.234"},
      {10000, kDecimalPointYes, 12300, "X1.23"},   {10000, kDecimalPointYes, 10000, "X1.0"},
      {1000, kDecimalPointNo, 1500, "X1500"},      {1000, kDecimalPointOther, -5, "X-5"},
  };
  for (const Case& c : cases) {
    controller_settings.unit = c.unit;
    controller_settings.decimal_point = c.decimal_point;
    EXPECT_EQ(format_nc_word("X", c.v), c.text) << c.unit << " " << c.v;
  }
  reset_controller_settings();
}

TEST(make_optnc_file_name, fixed_or_from_the_program_name) {
  reset_ini_settings();
  struct Case {
    int mode;
    const char* folder;
    const char* nc;
    const char* expected;
  };
  const Case cases[] = {
      {0, "", "/w/a.nc", "/w/OPTNC.NC"},
      {0, "/out", "/w/a.nc", "/out/OPTNC.NC"},
      {1, "", "/w/part.b.nc", "/w/part.ONC"},     // everything after the first '.'
      {1, "", "/w.x/part", "/w.x/part.ONC"},      // a folder's '.' is no extension
      {1, "/out/", "/w/p.nc", "/out/p.ONC"},
  };
  for (const Case& c : cases) {
    ini_settings.opt_nc_name_mode = c.mode;
    ini_settings.target_opt_nc_dir = c.folder;
    EXPECT_EQ(make_optnc_file_name(c.nc), c.expected) << c.nc;
  }
  ini_settings.cut_data = 3;
  ini_settings.cut_data_name_mode = 1;
  ini_settings.target_cut_data_dir = "";
  EXPECT_EQ(make_cutdata_file_name("/w/p.nc"), "/w/p.BIN");
  ini_settings.cut_data = 1;
  ini_settings.cut_data_name_mode = 0;
  EXPECT_EQ(make_cutdata_file_name("/w/p.nc"), "/w/CUTDATA.TXT");
  reset_ini_settings();
}

// One move of the optimised program as our own reading of it gives.
struct Move {
  int g;
  double x, y, z, f;
};

// Reads the G00/G01 moves of a program of single-letter words.
std::vector<Move> read_moves(const std::string& text, Vec3 at) {
  std::vector<Move> moves;
  int g = 0;
  double f = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = text.find('\n', i);
    const std::string line = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? text.size() : end + 1;
    bool moved = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const char c = line[k];
      if (c < 'A' || c > 'Z') continue;
      double v = 0;
      std::from_chars(line.data() + k + 1, line.data() + line.size(), v);  // locale-free, as the writer
      if (c == 'G') g = static_cast<int>(v);
      if (c == 'F') f = v;
      if (c == 'X' || c == 'Y' || c == 'Z') {
        at[c - 'X'] = v;
        moved = true;
      }
    }
    if (moved) moves.push_back({g, at.x, at.y, at.z, f});
  }
  return moves;
}

class OptimisingRun : public RunLoop {};

TEST_F(OptimisingRun, cuts_at_the_programmed_path_and_escapes_above_the_material) {
  define_work({});
  control_point = {0, 0, 30};
  ini_settings.opt_nc = 1;
  ini_settings.opt_nc_name_mode = 0;
  ini_settings.target_opt_nc_dir = dir_.path();
  ini_settings.opt_cut = 1;     // OPTIMIZE
  ini_settings.opt_aircut = 1;  // ESCAPE
  // Two slots with an air move between them that crosses uncut material.
  run("%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\nG00 Z0.5\nX5.05 Y30.05\n"
      "G01 Z-2.\nX25.05\nG00 Z5.\nM30\n%\n",
      kCmdCutAndOptimise);
  ASSERT_EQ(run_state.run_end_code, 0);
  const std::string text = read_file(dir_.path() + "/OPTNC.NC");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '%');  // the start character opens and closes it
  EXPECT_EQ(text.substr(text.size() - 2), "%\n");
  // The whole program, checked by hand: the T/M line after the flush, the
  // escape over the work to the first slot, the approach fed at the tool's
  // approach feed (no OPT-F table), the cut at the programmed feed, the
  // escape to the second slot, and the closing rapid.
  EXPECT_EQ(text,
            "%\nT01M06\nG00Z3.0\nX5.05Y10.05\nZ0.1\nG01Z0.0F50\nZ-2.0F100\nX25.05\nG00Z3.0\nX5.05Y30.05\nZ0.1\n"
            "G01Z0.0F50\nZ-2.0F100\nX25.05\nG00Z5.0\nM30\n%\n");
  const std::vector<Move> moves = read_moves(text, {0, 0, 30});
  // Both cuts are there, at their depth, fed.
  int cuts = 0;
  for (const Move& m : moves)
    if (m.g == 1 && std::fabs(m.x - 25.05) < 1e-9 && std::fabs(m.z + 2) < 1e-9) ++cuts;
  EXPECT_EQ(cuts, 2) << text;
  // Every rapid that moves across the work does so above the uncut top
  // (program z 0) by the escape height.
  Vec3 at{0, 0, 30};
  for (const Move& m : moves) {
    const bool across = m.x != at.x || m.y != at.y;
    if (m.g == 0 && across) { EXPECT_GE(std::min(m.z, at.z), 3.0 - 1e-9) << text; }
    at = {m.x, m.y, m.z};
  }
}

TEST_F(OptimisingRun, an_output_named_like_the_program_is_not_written) {
  define_work({});
  ini_settings.opt_nc = 1;
  ini_settings.opt_nc_name_mode = 1;
  ini_settings.opt_nc_suffix = "nc";
  const std::string program = "%\nG90 G54 T1 M06\nG00 X5. Y10. Z5.\nG01 Z-2. F100\nX25.\nG00 Z5.\nM30\n%\n";
  run(program, kCmdCutAndOptimise);  // prog.nc would be written as prog.nc
  EXPECT_EQ(read_file(dir_.file("prog.nc")), program);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].text, dir_.file("prog.nc"));
  EXPECT_EQ(run_state.run_end_code, 0);
}

// The binary cut data read back by the rule other programs use: start
// from the previous record (the seed, with the header's position) and
// replace the flagged fields.
TEST_F(OptimisingRun, binary_cut_data_reads_back_to_every_step) {
  define_work({});
  control_point = {0, 0, 30};
  ini_settings.opt_nc = 0;
  ini_settings.cut_data = 3;
  ini_settings.cut_data_name_mode = 0;
  ini_settings.target_cut_data_dir = dir_.path();
  static std::vector<Vec3> steps;
  steps.clear();
  // The stepping reports each step's removal just after its stamp.
  set_removal_rates_observer_for_test([](double, double) { steps.push_back(control_point); });
  run("%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\nM30\n%\n", kCmdCutAndOptimise);
  set_removal_rates_observer_for_test(nullptr);
  ASSERT_EQ(run_state.run_end_code, 0);
  const std::string bin = read_file(dir_.path() + "/CUTDATA.BIN");
  ASSERT_GE(bin.size(), 12u);
  std::size_t at = 0;
  auto take = [&](auto& v) {
    ASSERT_LE(at + sizeof(v), bin.size());
    std::memcpy(&v, bin.data() + at, sizeof(v));
    at += sizeof(v);
  };
  CutDataRecord r;
  r.tool = static_cast<int16_t>(current_tool.number);  // the seed: the tool in the spindle at the start
  r.motion = 92;
  take(r.x);
  take(r.y);
  take(r.z);
  EXPECT_EQ(r.z, 30.0f);  // the start control point
  std::vector<CutDataRecord> records;
  while (at < bin.size()) {
    uint8_t f0 = 0, f1 = 0;
    take(f0);
    take(f1);
    if (f0 & 0x01) take(r.tool);
    if (f0 & 0x02) take(r.line);
    if (f0 & 0x04) take(r.motion);
    if (f0 & 0x08) take(r.x);
    if (f0 & 0x10) take(r.y);
    if (f0 & 0x20) take(r.z);
    if (f0 & 0x40) take(r.f);
    if (f0 & 0x80) take(r.kind);
    if (f1 & 0x01) take(r.value);
    if (f1 & 0x02) take(r.output_f);
    records.push_back(r);
  }
  // One record per stepped stamp, plus one for each motion found wholly in
  // the air (the first rapid).
  ASSERT_EQ(records.size(), steps.size() + 1);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const CutDataRecord& c = records[k + 1];
    EXPECT_EQ(c.x, static_cast<float>(steps[k].x)) << k;
    EXPECT_EQ(c.y, static_cast<float>(steps[k].y)) << k;
    EXPECT_EQ(c.z, static_cast<float>(steps[k].z)) << k;
    EXPECT_EQ(c.tool, 1);
  }
  EXPECT_EQ(records.back().motion, 1);
  EXPECT_EQ(records.back().f, 100);
  EXPECT_NE(records.back().kind, 255);  // the last step cut
}

// LIMITP: the run goes on and every step over the limit is listed.
TEST_F(OptimisingRun, a_point_limit_lists_its_steps_in_limitp_txt) {
  TempDir here(true);
  write_tables(kControllerTable, "MAGAZINE 1\nFLAT 6, 20\nLIMITP 1\n", "ATC TYPE= DIRECT\n");
  define_work({});
  control_point = {0, 0, 30};
  run("%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\nG00 Z5.\nM30\n%\n", kCmdCutAndShow);
  EXPECT_EQ(run_state.run_end_code, 0);
  const std::string text = read_file("limitp.txt");
  ASSERT_EQ(text.rfind("T01\n", 0), 0u) << text;
  // The slot removes 12 mm2 per mm: every step along X is listed, with
  // its line (5), its point and its removal.
  EXPECT_NE(text.find("\n5:X25.050000Y10.050000Z-2.000000:12."), std::string::npos) << text;
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 200);
  EXPECT_EQ(headless_ui().opened, (std::vector<std::string>{"limitp.txt"}));
  EXPECT_EQ(run_state.limit_point_stream, nullptr);
}

}  // namespace
