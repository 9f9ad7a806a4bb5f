// The optimised NC program checked against the program it came from: run
// through korvan again on the same start work it cuts the same part, none
// of its rapids meets material, it goes no deeper than the original ever
// took the tool, it holds no sub-program call or return (the bodies stand
// in it where they ran) and a reference return stays one. A stricter
// reading than korvan's, as another controller's interpreter makes it,
// finds every motion after the modal words it depends on and no feed move
// without a feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "output/state.h"
#include "ui/window/main_window.h"
#include "ui/run_fixture.h"
#include "view/motion_paths.h"

namespace {

using namespace run_fixture;

// The words of one line of a program of single-letter addresses.
struct Word {
  char address;
  double value;
};

std::vector<std::vector<Word>> read_lines(const std::string& text) {
  std::vector<std::vector<Word>> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(i, end - i);
    i = end + 1;
    std::vector<Word> words;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const char c = line[k];
      if (c < 'A' || c > 'Z') continue;
      double v = 0;
      std::from_chars(line.data() + k + 1, line.data() + line.size(), v);  // locale-free, as the writer
      words.push_back({c, v});
    }
    lines.push_back(std::move(words));
  }
  return lines;
}

// Where each rapid of the program ends (absolute words from `start`, the
// length offset of G43 H n, `h_values[n]`, added to Z as the run adds it);
// a reference return moves nothing that the program states.
std::vector<Vec3> rapid_ends(const std::string& text, Vec3 at, const std::vector<double>& h_values) {
  std::vector<Vec3> ends;
  int g = -1;
  int length_sign = 0;
  double length = 0;  // what the machine adds to Z words
  for (const std::vector<Word>& words : read_lines(text)) {
    bool moved = false, returns = false;
    for (const Word& w : words) {
      if (w.address == 'G' && (w.value == 28 || w.value == 30)) returns = true;
      else if (w.address == 'G' && w.value <= 3) g = static_cast<int>(w.value);
      else if (w.address == 'G' && (w.value == 43 || w.value == 44)) length_sign = w.value == 43 ? 1 : -1;
      else if (w.address == 'G' && w.value == 49) length_sign = 0, length = 0;
      if (w.address == 'H') {
        const auto h = static_cast<std::size_t>(w.value);
        length = h < h_values.size() ? length_sign * h_values[h] : 0;
      }
      if (w.address >= 'X' && w.address <= 'Z') {
        at[w.address - 'X'] = w.value + (w.address == 'Z' ? length : 0);
        moved = true;
      }
    }
    if (moved && !returns && g == 0) ends.push_back(at);
  }
  return ends;
}

// What a stricter interpreter than korvan's, as another controller has
// it, stops at in a program of single-letter words: a motion whose block
// does not know its distance mode, plane, unit, radius offset, cycle
// state, work system or (since the last tool change) length offset; a
// feed motion without a feed in force; an F0 word; a code it does not
// know. Each reason once, at its first line; empty when the program runs
// to its end.
std::vector<std::string> second_interpreter_stops(const std::string& text) {
  std::vector<std::string> stops;
  std::set<std::string> reasons;
  // The code in force of each modal group; 0 while the program has not
  // said it. Motion -1: none (at the start, after G80).
  int distance = 0, plane = 0, unit = 0, radius = 0, cycle = 0, work = 0, length = 0, motion = -1;
  double feed = 0;
  int n = 0;
  for (const std::vector<Word>& words : read_lines(text)) {
    ++n;
    auto stop = [&](const std::string& why) {
      if (reasons.insert(why).second) stops.push_back("line " + std::to_string(n) + ": " + why);
    };
    bool axes = false, reference = false, declares = false;
    for (const Word& w : words) {
      const long tenths = std::lround(w.value * 10);  // G54.1 is 541
      switch (w.address) {
        case 'G':
          if (tenths % 10 == 0 && tenths >= 0 && tenths <= 30) motion = static_cast<int>(tenths / 10);
          else if (tenths == 170 || tenths == 180 || tenths == 190) plane = static_cast<int>(tenths);
          else if (tenths == 200 || tenths == 210) unit = static_cast<int>(tenths);
          else if (tenths == 400 || tenths == 410 || tenths == 420) radius = static_cast<int>(tenths);
          else if (tenths == 430 || tenths == 440 || tenths == 490) length = static_cast<int>(tenths);
          else if ((tenths >= 540 && tenths <= 590 && tenths % 10 == 0) || tenths == 541)
            work = static_cast<int>(tenths);
          else if (tenths == 800) cycle = 800, motion = -1;
          else if (tenths == 900 || tenths == 910) distance = static_cast<int>(tenths);
          else if (tenths == 280 || tenths == 300) reference = true;
          else if (tenths == 920) declares = true;
          else stop("G" + std::to_string(w.value) + " is not known");
          break;
        case 'F':
          if (!(w.value > 0)) stop("an F0 word");
          feed = w.value;
          break;
        case 'T': length = 0; break;  // the new tool's offset is not the old one's
        case 'M':
          if (w.value == 6) length = 0;
          break;
        case 'X': case 'Y': case 'Z': axes = true; break;
        default: break;
      }
    }
    if (!(axes && !declares) && !reference) continue;
    if (distance != 900) stop("a motion without G90 in force");
    if (plane == 0) stop("a motion before its plane");
    if (unit == 0) stop("a motion before its unit");
    if (radius != 400) stop("a motion without G40 in force");
    if (cycle != 800) stop("a motion before G80");
    if (work == 0) stop("a motion before its work system");
    if (length == 0) stop("a motion before the length offset of its tool");
    if (reference) continue;
    if (motion < 0) stop("axis words without a motion code");
    if (motion >= 1 && !(feed > 0)) stop("a feed motion with no feed in force");
  }
  return stops;
}

std::vector<int> m_codes(const std::string& text) {
  std::vector<int> codes;
  for (const std::vector<Word>& words : read_lines(text))
    for (const Word& w : words)
      if (w.address == 'M') codes.push_back(static_cast<int>(w.value));
  return codes;
}

bool has_reference_return(const std::string& text) {
  for (const std::vector<Word>& words : read_lines(text))
    for (const Word& w : words)
      if (w.address == 'G' && w.value == 28) return true;
  return false;
}

// The lowest point any motion of a run ends at (program z).
double deepest_z = 0;
void note_motion_depth() { deepest_z = std::min(deepest_z, motion_block.end.z); }

void optimise_escaping_air_moves() {
  ini_settings.opt_nc = 1;  // YES: no editor at the end
  ini_settings.opt_nc_name_mode = 0;
  ini_settings.target_opt_nc_dir = "";
  ini_settings.opt_cut = 1;     // OPTIMIZE
  ini_settings.opt_aircut = 1;  // ESCAPE
  ini_settings.checks.interference = 1;  // a rapid into material ends the run with its alarm
  ini_settings.display.path_start = 1;
  ini_settings.display.path_result = 1;
  set_motion_path_observer_for_test(note_motion_depth);
}

// The work as a run starts on it, to start the second run on the same.
struct StartWork {
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  std::vector<int32_t> line_tags;
  int32_t work_state = 0;
  Vec3 control_point;
};

StartWork keep_start_work() {
  return {heights(), attributes(), line_tags(), work_grid.work_state, control_point};
}

void restore_start_work(const StartWork& w) {
  std::copy(w.heights.begin(), w.heights.end(), work_grid.current_heights.begin());
  std::copy(w.attributes.begin(), w.attributes.end(), work_grid.current_attributes.begin());
  std::copy(w.line_tags.begin(), w.line_tags.end(), work_grid.line_tags.begin());
  work_grid.work_state = w.work_state;
  control_point = w.control_point;
}

// Runs `program` optimised from `start`, then its optimised program on the
// same start work, and checks the second against the first.
void expect_optimised_program_as_safe(const std::string& program, const std::string& folder,
                                      const StartWork& start, bool returns,
                                      const std::vector<double>& h_values = {}) {
  const std::size_t shown = headless_ui().shown.size();
  deepest_z = 1e9;
  set_nc_file_path(program);
  // Outside batch mode the run asks its outputs first: taken as they stand.
  if (!command_line_options.batch) headless_ui().scripted_dialogs.push_back({"optimise", kIdOk, {}, {}});
  handle_run_command(kCmdCutAndOptimise);
  ASSERT_EQ(run_state.run_end_code, 0);
  ASSERT_EQ(nc_error_code, kNcNoError) << nc_error_name(nc_error_code);
  const std::vector<float> original = heights();
  const double original_deepest = deepest_z;
  const std::string text = read_file(folder + "/OPTNC.NC");
  ASSERT_FALSE(text.empty());
  SCOPED_TRACE(text);

  for (int m : m_codes(text)) EXPECT_TRUE(m != 98 && m != 99 && m != 198) << "M" << m;
  EXPECT_EQ(has_reference_return(text), returns);
  for (const Vec3& end : rapid_ends(text, start.control_point, h_values))
    EXPECT_GE(end.z, original_deepest - 0.1) << "a rapid to " << end.x << " " << end.y << " " << end.z;
  for (const std::string& stop : second_interpreter_stops(text)) ADD_FAILURE() << stop;

  const std::string again = folder + "/again.nc";
  {
    std::FILE* f = std::fopen(again.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  restore_start_work(start);
  set_nc_file_path(again);
  handle_run_command(kCmdCutAndShow);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(nc_error_code, kNcNoError) << nc_error_name(nc_error_code);
  for (std::size_t k = shown; k < headless_ui().shown.size(); ++k)
    ADD_FAILURE() << headless_ui().shown[k].caption << ": " << headless_ui().shown[k].text;
  const WorkDifference d = compare_works(original, heights(), static_cast<float>(work_grid.top_z), 1e-4);
  EXPECT_LE(d.max_dz, work_grid.pitch + 1e-4) << d.points_off << " points differ";
  EXPECT_GT(d.points_cut, 0);
}

// The sample as the window meets it: its INI, tables, stock and start point.
class OptimisedSample : public HeadlessUiTest {
 protected:
  void SetUp() override {
    HeadlessUiTest::SetUp();
    for (const auto& entry : std::filesystem::directory_iterator(KORVAN_SAMPLES_DIR))
      if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir_.file(entry.path().filename().string()));
    reset_run_subsystems();
    start_up_program();
    command_line_options.batch = 1;  // no optimisation dialog, no INI written back
  }
  void TearDown() override {
    stop_cut_threads();
    shut_down_program();
    reset_run_state();
    reset_ui_state();
    HeadlessUiTest::TearDown();
  }
  TempDir dir_{true};
};

TEST_F(OptimisedSample, runs_again_to_the_same_part_and_no_more_dangerously) {
  ASSERT_EQ(select_nc_program(dir_.file("bracket.nc")), 1);
  optimise_escaping_air_moves();
  expect_optimised_program_as_safe(dir_.file("bracket.nc"), dir_.path(), keep_start_work(), true);
}

// Programs of the test tables: program zero at the work's top, x -10..50,
// y -20..50 in program coordinates; the run starts beside the work.
class OptimisedProgram : public RunLoop {};

TEST_F(OptimisedProgram, runs_again_to_the_same_part_and_no_more_dangerously) {
  struct Case {
    const char* name;
    const char* program;
    bool returns;
    Vec3 start{-20, -30, 30};  // program coordinates, beside the work
    const char* table_lines = "";  // added to the controller table
    std::vector<double> h_values = {};
    int aircut = 1;  // OPT-AIRCUT: ESCAPE, 0 NO
  };
  // Where the work's top is program z 0: a first rapid at that height
  // touches the work before any feed is given.
  constexpr Vec3 kAtTheTop{-20, -30, 0};
  const Case cases[] = {
      {.name = "a first move to zero, sub-programs with canned cycles, reference returns",
       .program = "%\nO1\nG90 G54 T1 M06\nS3000 M03\nG00 X0. Y0. Z5.\nG01 Z-2. F100\nX20.\nG00 Z5.\nM98 P100\n"
                  "G91 G28 Z0.\nG90 G00 X30. Y30.\nM98 P100\nG91 G28 X0. Y0.\nG90 G00 X5. Y40. Z5.\n"
                  "G99 G83 Z-6. R1. Q2. F80\nX15.\nG80\nG00 Z20.\nM30\n"
                  "O100\nG99 G81 X40. Y10. Z-4. R1. F80\nX45.\nG98 Y15.\nG80\nM99\n%\n",
       .returns = true},
      {.name = "incremental bodies called twice, an arc, a return at the end",
       .program = "%\nO2\nG90 G54 T2 M06\nG00 X0. Y20. Z10.\nM98 P200\nG00 X0. Y35.\nM98 P200\nG00 Z20.\n"
                  "G28 G91 Z0.\nM30\nO200\nG91 G00 Z-8.\nG01 Z-3. F120\nX20.\nG03 X0. Y6. R3.\nG01 X-20.\nG00 Z11.\n"
                  "G90\nM99\n%\n",
       .returns = true},
      {.name = "a rapid along the work's top before the first feed",
       .program = "%\nT1 M6\nG00 X10. Y10.\nG01 Z-1. F300\nX50.\nG00 Z10.\nM30\n%\n",
       .returns = false,
       .start = kAtTheTop},
      {.name = "air moves kept as feed moves before the first feed",
       .program = "%\nT1 M6\nG00 X10. Y10. Z5.\nG01 Z-1. F300\nX50.\nG00 Z10.\nX0. Y30.\nG01 Z-1.\nX20.\nM30\n%\n",
       .returns = false,
       .aircut = 0},
      // CAM output of the usual form: a set-up line, the first rapid at the
      // work's top before the length offset, raster passes; then another
      // work system and a second tool that keeps the first one's offset for
      // its first move.
      {.name = "CAM raster passes with two tools, their length offsets and two work systems",
       .program = "%\nG00 G17 G21 G40 G49 G80 G90\nT1 M6\nG00 X-5. Y-15. M03\nG43 H1 Z2. M8\nG01 Z-4. F300\n"
                  "X5.\nY-14.5\nX-5.\nY-14.\nX5.\nG00 Z2.\nM05\nG55\nT2 M6\nG00 X-20. Y0. M03\nG43 H2 Z2.\n"
                  "G01 Z-1. F250\nX0.\nY1.\nX-20.\nG00 Z10.\nM05\nM30\n%\n",
       .returns = false,
       .start = kAtTheTop,
       .table_lines = "MEMORY H01= 2.000000,0.000000\nMEMORY H02= -1.500000,0.000000\n"
                      "MEMORY G55= (30.000000,20.000000,-5.000000)\n",
       .h_values = {0, 2.0, -1.5}},
      {.name = "the first motion incremental, arcs in the XZ plane",
       .program = "%\nG91 G18 T3 M06\nG00 X25. Y40. Z-28.\nG01 Z-3. F100\nG03 X10. Z0. I5. K0.\n"
                  "G02 X-10. Z0. I-5. K0.\nG90 G00 Z10.\nM30\n%\n",
       .returns = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_tables((std::string(kControllerTable) + c.table_lines).c_str(), kToolTable, "ATC TYPE= DIRECT\n");
    define_work({});
    control_point = c.start;
    optimise_escaping_air_moves();
    ini_settings.opt_aircut = c.aircut;
    ini_settings.target_opt_nc_dir = dir_.path();
    const StartWork start = keep_start_work();
    expect_optimised_program_as_safe(dir_.write("prog.nc", c.program), dir_.path(), start, c.returns, c.h_values);
  }
}

}  // namespace
