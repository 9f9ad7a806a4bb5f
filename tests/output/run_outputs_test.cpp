// The outputs of an optimising run: the word format, the file names, and an
// optimised program written by a run and read back line by line.
#include "output/run_outputs.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "output/state.h"
#include "platform/text.h"
#include "run/state.h"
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
  // set-up words before the first motion (absolute, the plane, millimetres,
  // no radius offset, no cycle, the work system, no length offset), the
  // escape over the work to the first slot, the approach fed at the tool's
  // approach feed (no OPT-F table), the cut at the programmed feed, the
  // escape to the second slot, and the closing rapid.
  EXPECT_EQ(text,
            "%\nT01M06\nG90G17G21G40G80G54G49\nG00Z3.0\nX5.05Y10.05\nZ0.1\nG01Z0.0F50\nZ-2.0F100\nX25.05\nG00Z3.0\nX5.05Y30.05\nZ0.1\n"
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

// The lines of a text, without their line ends.
std::vector<std::string> lines_of_text(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return lines;
}

// The optimised program's first motion comes after the modal state the
// original's words had there: absolute (the written words always are),
// the plane, the original's unit, no radius offset, no cycle, the work
// system and the length offset; each tool change states the length offset
// again before the next motion, whether it changed or not.
TEST_F(OptimisingRun, the_first_motion_and_each_new_tool_follow_their_set_up_words) {
  const std::string offsets = "MEMORY H01= 2.000000,0.000000\nMEMORY H02= 1.000000,0.000000\n";
  write_tables((kControllerTable + offsets).c_str(), kToolTable, "ATC TYPE= DIRECT\n");
  struct Case {
    const char* header;  // the original's words before its first motion
    const char* set_up;  // the line before the first motion of the optimised program
  };
  const Case cases[] = {
      {"G90 G54", "G90G17G21G40G80G54G49"},
      {"G91 G18 G20 G56", "G90G18G20G40G80G56G49"},
      {"G19 G21 G59 G43 H1", "G90G19G21G40G80G59G43H01"},
      {"G44 H2 G55", "G90G17G21G40G80G55G44H02"},
      {"G54.1 P2 G43 H2", "G90G17G21G40G80G54.1P2G43H02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    define_work({});
    control_point = {0, 0, 30};
    ini_settings.opt_nc = 1;
    ini_settings.opt_nc_name_mode = 0;
    ini_settings.target_opt_nc_dir = dir_.path();
    ini_settings.opt_cut = 1;     // OPTIMIZE
    ini_settings.opt_aircut = 1;  // ESCAPE
    run(std::string("%\n") + c.header + "\nT1 M06\nG90 G00 X5. Y10. Z5.\nG01 Z-2. F100\nX25.\nG00 Z5.\n"
                                          "T2 M06\nG00 X5. Y30.\nG01 Z-2.\nX25.\nG00 Z5.\nM30\n%\n",
        kCmdCutAndOptimise);
    ASSERT_EQ(run_state.run_end_code, 0);
    const std::string text = read_file(dir_.file("OPTNC.NC"));
    const std::vector<std::string> lines = lines_of_text(text);
    // A block of length offset words moves the tool by the offset: the
    // first motion may be the header's own.
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find_first_of("XYZ") != std::string::npos; });
    ASSERT_NE(first, lines.end()) << text;
    ASSERT_NE(first, lines.begin()) << text;
    EXPECT_EQ(first[-1], c.set_up) << text;
    // The length offset is the set-up line's last words; the second tool
    // keeps the first one's offset, and it is said again, alone.
    const std::string set_up = c.set_up;
    const std::string length = set_up.substr(set_up.rfind('G', set_up.rfind('H')));
    const auto second = std::find(lines.begin(), lines.end(), "T02M06");
    ASSERT_LT(second + 1, lines.end()) << text;
    EXPECT_EQ(second[1], length) << text;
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

// Writes beyond `bytes` fail (EFBIG) while the limit lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  struct rlimit old_;
  void (*handler_)(int);
};

int editor_openings = 0;

// A run whose outputs cannot be written whole says which file is
// incomplete, in the log and a message, and opens nothing in the editor;
// the same run with room for its files opens them and says nothing.
TEST_F(OptimisingRun, an_output_whose_writes_fail_is_reported_incomplete_and_not_opened) {
  TempDir logs;
  ini_settings.target_log_dir = logs.path();
  const std::string program = "%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX55.05\nY60.05\nX5.05\n"
                              "G00 Z5.\nM30\n%\n";
  const struct {
    int cut_data;
    bool fail;
  } cases[] = {{1, false}, {1, true}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "CUT-DATA " << c.cut_data << (c.fail ? " failing" : ""));
    define_work({});
    control_point = {0, 0, 30};
    ini_settings.opt_nc = 0;
    ini_settings.cut_data = c.cut_data;
    ini_settings.cut_data_name_mode = 0;
    ini_settings.target_cut_data_dir = dir_.path();
    editor_openings = 0;
    run_editor_hooks.open_optimised_outputs_in_editor = [] { ++editor_openings; };
    reset_headless_ui();
    const std::string path = dir_.file(c.cut_data == 3 ? "CUTDATA.BIN" : "CUTDATA.TXT");
    {
      // The program, the tables and the log are smaller than the limit;
      // the cut data of this run is not.
      std::unique_ptr<FileSizeLimit> limit(c.fail ? new FileSizeLimit(4096) : nullptr);
      run(program, kCmdCutAndOptimise);
    }
    const std::string log = read_file(logs.file("korvan.log"));
    const bool reported = log.find(path + " - The output file is incomplete.") != std::string::npos ||
                          log.find(path + " - 出力ファイルは不完全です") != std::string::npos;
    EXPECT_EQ(reported, c.fail) << log;
    EXPECT_EQ(editor_openings, c.fail ? 0 : 1);
    EXPECT_EQ(headless_ui().shown.size(), c.fail ? 1u : 0u);
    if (c.fail) {
      if (!headless_ui().shown.empty()) {
        EXPECT_NE(headless_ui().shown[0].text.find(path), std::string::npos);
      }
    } else {
      EXPECT_GT(read_file(path).size(), 4096u) << "the run's cut data is larger than the limit of the failing runs";
    }
  }
  run_editor_hooks.open_optimised_outputs_in_editor = nullptr;
}

// The optimised program and the cut data on one name: the optimised
// program alone is written, and the cut data is refused by name.
TEST_F(OptimisingRun, opt_nc_and_cut_data_on_one_name_write_only_the_optimised_program) {
  define_work({});
  control_point = {0, 0, 30};
  ini_settings.opt_nc = 1;
  ini_settings.opt_nc_name_mode = 1;
  ini_settings.opt_nc_suffix = "out";
  ini_settings.target_opt_nc_dir = dir_.path();
  ini_settings.cut_data = 1;
  ini_settings.cut_data_name_mode = 1;
  ini_settings.cut_data_suffix_txt = "out";
  ini_settings.target_cut_data_dir = dir_.path();
  run("%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\nG00 Z5.\nM30\n%\n", kCmdCutAndOptimise);
  EXPECT_EQ(run_state.run_end_code, 0);
  const std::string text = read_file(dir_.file("prog.out"));
  EXPECT_EQ(text.rfind("%\nT01M06\n", 0), 0u) << text;
  EXPECT_EQ(text.find("(N)"), std::string::npos) << text;
  EXPECT_EQ(text.find("N5("), std::string::npos) << text;
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].text, dir_.file("prog.out"));
}

// A limit-point file would be the NC program: the program stays as it
// was and the run goes on without the file.
TEST_F(OptimisingRun, a_limit_point_file_named_like_the_program_is_not_written) {
  TempDir here(true);
  write_tables(kControllerTable, "MAGAZINE 1\nFLAT 6, 20\nLIMITP 1\n", "ATC TYPE= DIRECT\n");
  define_work({});
  control_point = {0, 0, 30};
  const std::string program = "%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\nG00 Z5.\nM30\n%\n";
  set_nc_file_path(here.write("limitp.txt", program));
  handle_run_command(kCmdCutAndShow);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(read_file(here.file("limitp.txt")), program);
  EXPECT_TRUE(headless_ui().opened.empty());
  ASSERT_FALSE(headless_ui().shown.empty());
  EXPECT_EQ(headless_ui().shown[0].text, "limitp.txt");
}

// The binary records decoded from the seed, each with its two flag bytes.
struct DecodedRecord {
  CutDataRecord record;
  uint8_t f0 = 0, f1 = 0;
};
bool decode_binary_cut_data(const std::string& bin, int16_t seed_tool, std::vector<DecodedRecord>& out) {
  std::size_t at = 0;
  bool ok = true;
  auto take = [&](auto& v) {
    if (at + sizeof(v) > bin.size()) {
      ok = false;
      return;
    }
    std::memcpy(&v, bin.data() + at, sizeof(v));
    at += sizeof(v);
  };
  CutDataRecord r;
  r.tool = seed_tool;
  r.motion = 92;
  take(r.x);
  take(r.y);
  take(r.z);
  while (ok && at < bin.size()) {
    DecodedRecord d;
    take(d.f0);
    take(d.f1);
    if (d.f0 & 0x01) take(r.tool);
    if (d.f0 & 0x02) take(r.line);
    if (d.f0 & 0x04) take(r.motion);
    if (d.f0 & 0x08) take(r.x);
    if (d.f0 & 0x10) take(r.y);
    if (d.f0 & 0x20) take(r.z);
    if (d.f0 & 0x40) take(r.f);
    if (d.f0 & 0x80) take(r.kind);
    if (d.f1 & 0x01) take(r.value);
    if (d.f1 & 0x02) take(r.output_f);
    d.record = r;
    out.push_back(d);
  }
  return ok;
}

// Reads a cut-data line left to right with the locale-free conversions.
struct RecordCursor {
  std::string_view rest;
  bool literal(char c) {
    if (rest.empty() || rest.front() != c) return false;
    rest.remove_prefix(1);
    return true;
  }
  bool integer(int32_t& out) {
    std::size_t used = 0;
    out = text_to_int(rest, &used);
    rest.remove_prefix(used);
    return used > 0;
  }
  bool real(double& out) {
    std::size_t used = 0;
    out = text_to_double(rest, &used);
    rest.remove_prefix(used);
    return used > 0;
  }
};

// The text records: "N<line>(<step>)G<motion>X..Y..Z.." then "(N)" or
// "F<f>(<class><value>F<output f>)".
bool decode_text_cut_data(const std::string& text, std::vector<CutDataRecord>& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] != 'N') continue;
    CutDataRecord r;
    int32_t record_line = 0, step = 0, motion = 0, f = 0, output_f = 0;
    double x = 0, y = 0, z = 0, value = 0;
    RecordCursor c{line};
    if (!(c.literal('N') && c.integer(record_line) && c.literal('(') && c.integer(step) && c.literal(')') &&
          c.literal('G') && c.integer(motion) && c.literal('X') && c.real(x) && c.literal('Y') && c.real(y) &&
          c.literal('Z') && c.real(z)))
      return false;
    r.line = record_line;
    r.motion = static_cast<uint8_t>(motion);
    r.x = static_cast<float>(x);
    r.y = static_cast<float>(y);
    r.z = static_cast<float>(z);
    if (c.rest == "(N)") {
      r.kind = 255;
    } else if (c.literal('F') && c.integer(f) && c.literal('(') && !c.rest.empty()) {
      const char cls = c.rest.front();
      c.rest.remove_prefix(1);
      if (!(c.real(value) && c.literal('F') && c.integer(output_f) && c.literal(')') && c.rest.empty())) return false;
      r.f = f;
      r.kind = cls == 'V' ? 1 : cls == 'U' ? 2 : cls == 'D' ? 3 : 0;
      r.value = static_cast<float>(value);
      r.output_f = output_f;
    } else {
      return false;
    }
    out.push_back(r);
  }
  return true;
}

// One optimising run written as text and as binary: both decode to the
// same records; a step that cut nothing is "(N)" and kind 255; a record
// that differs from the one before only in X carries the flags 0x08 0x00.
TEST_F(OptimisingRun, text_and_binary_cut_data_decode_to_the_same_records) {
  const std::string program = "%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\nY20.05\nG00 Z5.\nM30\n%\n";
  std::vector<CutDataRecord> text_records;
  std::vector<DecodedRecord> binary_records;
  for (const int mode : {1, 3}) {
    define_work({});
    control_point = {0, 0, 30};
    ini_settings.opt_nc = 0;
    ini_settings.cut_data = mode;
    ini_settings.cut_data_name_mode = 0;
    ini_settings.target_cut_data_dir = dir_.path();
    run(program, kCmdCutAndOptimise);
    ASSERT_EQ(run_state.run_end_code, 0);
    if (mode == 1) {
      ASSERT_TRUE(decode_text_cut_data(read_file(dir_.file("CUTDATA.TXT")), text_records));
    } else {
      ASSERT_TRUE(decode_binary_cut_data(read_file(dir_.file("CUTDATA.BIN")), 1, binary_records));
    }
  }
  ASSERT_EQ(text_records.size(), binary_records.size());
  ASSERT_GT(text_records.size(), 100u);
  int nothing_cut = 0, only_x = 0;
  for (std::size_t k = 0; k < text_records.size(); ++k) {
    SCOPED_TRACE(k);
    const CutDataRecord& t = text_records[k];
    const CutDataRecord& b = binary_records[k].record;
    EXPECT_EQ(t.line, b.line);
    EXPECT_EQ(t.motion, b.motion);
    EXPECT_NEAR(t.x, b.x, 1e-5);
    EXPECT_NEAR(t.y, b.y, 1e-5);
    EXPECT_NEAR(t.z, b.z, 1e-5);
    EXPECT_EQ(t.kind, b.kind);
    if (t.kind != 255) {
      EXPECT_EQ(t.f, b.f);
      EXPECT_EQ(t.output_f, b.output_f);
      EXPECT_NEAR(t.value, b.value, 1e-5);
    }
    nothing_cut += t.kind == 255;
    if (k > 0) {
      const CutDataRecord& p = binary_records[k - 1].record;
      const bool same_but_x = b.tool == p.tool && b.line == p.line && b.motion == p.motion && b.y == p.y &&
                              b.z == p.z && b.f == p.f && b.kind == p.kind && b.value == p.value &&
                              b.output_f == p.output_f;
      if (b.x != p.x && same_but_x) {
        ++only_x;
        EXPECT_EQ(binary_records[k].f0, 0x08);
        EXPECT_EQ(binary_records[k].f1, 0x00);
      }
    }
  }
  EXPECT_GT(nothing_cut, 0);
  EXPECT_GT(only_x, 10);
}

// Every line of a limit-point file names a step whose limited quantity
// (the removal rate, or with LIMITSP feed x rate / 60) exceeds the limit,
// and there is one line for each such step the stepping recorded.
TEST_F(OptimisingRun, limit_point_files_list_exactly_the_steps_over_their_limit) {
  struct Case {
    const char* tools;
    const char* file;
    bool by_feed;
    double limit;
  };
  const Case cases[] = {
      {"MAGAZINE 1\nFLAT 6, 20\nLIMITP 5\n", "limitp.txt", false, 5},
      {"MAGAZINE 1\nFLAT 6, 20\nLIMITSP 15\n", "limitsp.txt", true, 15},
  };
  // Each recorded step: its removal rate and the feed it was taken at.
  static std::vector<std::pair<double, double>>* rates = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir here(true);
    write_tables(kControllerTable, c.tools, "ATC TYPE= DIRECT\n");
    define_work({});
    control_point = {0, 0, 30};
    std::vector<std::pair<double, double>> recorded;
    rates = &recorded;
    set_removal_rates_observer_for_test([](double r, double) { rates->emplace_back(r, motion_block.feed); });
    // A full-width slot and a shallower one at another feed: some steps
    // are over the limit, some under.
    run("%\nG90 G54 T1 M06\nG00 X5.05 Y10.05 Z5.\nG01 Z-2. F100\nX25.05\nG00 Z5.\nX5.05 Y30.05\n"
        "G01 Z-0.5 F80\nX25.05\nG00 Z5.\nM30\n%\n",
        kCmdCutAndShow);
    set_removal_rates_observer_for_test(nullptr);
    rates = nullptr;
    EXPECT_EQ(run_state.run_end_code, 0);
    const std::string text = read_file(c.file);
    std::size_t over = 0;
    for (const auto& [r, feed] : recorded) over += (c.by_feed ? feed * r / 60 : r) > c.limit;
    std::size_t lines = 0;
    std::size_t at = 0;
    while ((at = text.find('\n', at)) != std::string::npos) {
      const std::size_t start = text.rfind('\n', at - 1) == std::string::npos ? 0 : text.rfind('\n', at - 1) + 1;
      const std::string line = text.substr(start, at - start);
      ++at;
      const std::size_t colon = line.rfind(':');
      if (line.empty() || line[0] == 'T' || colon == std::string::npos) continue;
      ++lines;
      EXPECT_GT(text_to_double(std::string_view(line).substr(colon + 1)), c.limit) << line;
    }
    EXPECT_GT(lines, 0u);
    EXPECT_LT(lines, recorded.size());
    EXPECT_EQ(lines, over);
  }
}

}  // namespace
