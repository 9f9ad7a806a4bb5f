// What the block scan steps over of the text this controller does not read:
// told once per kind, at the first line where it stood, in the words the
// user sees; never in a check run; and a code called unknown is one whose
// block reads exactly as the block without it.
#include "nc/step_over_notice.h"

#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "nc/interp.h"
#include "nc/state.h"
#include "nc_test_support.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

std::vector<std::string>* warned = nullptr;

class SteppedOver : public NcProgramTest {
 protected:
  void SetUp() override {
    NcProgramTest::SetUp();
    ini_settings.target_log_dir = dir_.path();
    english_messages = 1;
    nc_reader_hooks.warn_stepped_over = [](const std::string& w) { warned->push_back(w); };
    warned = &warnings_;
    start();
  }
  void TearDown() override {
    warned = nullptr;
    english_messages = 0;
    NcProgramTest::TearDown();
  }
  // A fresh run of "p.nc".
  void start() {
    control_point = {};
    reset_interp_state();
    nc_reader.path = "p.nc";
    warnings_.clear();
  }
  // The lines as a run reads them, numbered from 1.
  void run_lines(const std::vector<std::string>& lines) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
      motion_block.line_number = static_cast<int32_t>(k) + 1;
      modal_state.last_g = 0;
      modal_state.last_m = -1;
      interpret_nc_block(lines[k] + "\n");
    }
  }
  TempDir dir_;
  std::vector<std::string> warnings_;
};

std::string text_of(SteppedOverKind kind) { return stepped_over_text(kind).english; }

// The state an interpreted block leaves, field by field, with its name:
// what any later block or motion could depend on (the per-block last G and
// M codes aside, which every code sets).
std::vector<std::pair<std::string, double>> block_state() {
  const ModalState& m = modal_state;
  const MotionBlock& b = motion_block;
  std::vector<std::pair<std::string, double>> s;
  auto v = [&](const char* name, const Vec3& p) {
    for (int a = 0; a < 3; ++a) s.emplace_back(std::string(name) + "[" + std::to_string(a) + "]", p[a]);
  };
  auto n = [&](const char* name, double x) { s.emplace_back(name, x); };
  n("motion_type", b.motion_type);
  v("target", b.target);
  v("centre", b.centre);
  n("moved", b.moved);
  n("sweep", b.sweep);
  n("plane", m.plane);
  n("incremental", m.incremental);
  n("last_motion_g", m.last_motion_g);
  v("last_programmed", m.last_programmed);
  n("arc_form", m.arc_form);
  n("arc_radius", m.arc_radius);
  n("work_system", m.work_system);
  v("program_origin", m.program_origin);
  v("g92_shift", m.g92_shift);
  n("g52", m.g52);
  n("g53", m.g53);
  n("g92_seen", m.g92_seen);
  n("osp_work_mode", m.osp_work_mode);
  n("ref_kind", m.ref_kind);
  n("ref_index", m.ref_index);
  v("ref_intermediate", m.ref_intermediate);
  n("radius_comp_side", m.radius_comp_side);
  n("radius_comp_value", m.radius_comp_value);
  n("radius_comp_state", m.radius_comp_state);
  n("d_number", m.d_number);
  n("corner_arc", m.corner_arc);
  n("length_comp_sign", m.length_comp_sign);
  n("length_comp_value", m.length_comp_value);
  n("h_number", m.h_number);
  n("g49_pending", m.g49_pending);
  n("requested_tool", m.requested_tool);
  n("spindle_direction", m.spindle_direction);
  n("spindle_speed", m.spindle_speed);
  n("tapping", m.tapping);
  n("feed", m.feed);
  n("modal_feed", m.modal_feed);
  n("cycle_code", m.cycle_code);
  n("cycle_repeat", m.cycle_repeat);
  n("cycle_r_level", m.cycle_r_level);
  n("cycle_bottom", m.cycle_bottom);
  n("cycle_q", m.cycle_q);
  n("cycle_dwell", m.cycle_dwell);
  n("return_level_mode", m.return_level_mode);
  n("osp_g71", m.osp_g71);
  n("heidenhain_cycle", m.heidenhain_cycle);
  n("g04", m.g04);
  n("scaling", m.scaling);
  n("scaling_factor", m.scaling_factor);
  n("mirror", m.mirror);
  n("rotation_state", m.rotation_state);
  n("rotation_levels", m.rotation_levels);
  n("g10", m.g10);
  n("g10_in_block", m.g10_in_block);
  n("g10_l", m.g10_l);
  n("p_number", m.p_number);
  n("g68_in_block", m.g68_in_block);
  n("program_end_state", program_end_state);
  n("nc_error_code", nc_error_code);
  n("level", nc_reader.level);
  return s;
}

struct Dialect {
  const char* name;
  ControllerDialect dialect;
};
const Dialect kDialects[] = {
    {"generic", {kDialectGeneric, 1, 0, 0, 0, 0}},
    {"OSP", {kDialectOsp, 0, 1, 0, 0, 0}},
    {"HEIDENHAIN", {kDialectHeidenhain, 0, 0, 0, 0, 1}},
};

}  // namespace

// Each kind is told once, at its first line, even when later lines repeat
// it; what the scan reads (a comment, a call's name, a program number, a
// code the dialect knows) is told nothing.
TEST_F(SteppedOver, each_kind_is_told_once_at_its_first_line) {
  struct Case {
    const char* what;
    ControllerDialect dialect;
    std::vector<std::string> lines;
    std::vector<std::pair<int, std::string>> told;  // line, English text
  };
  const ControllerDialect generic{}, osp = kDialects[1].dialect, heidenhain = kDialects[2].dialect;
  const std::vector<Case> cases = {
      {"lower-case words", generic, {"G01 X1. F100", "g1 x10 f100", "G01 X2. y5"}, {{2, text_of(kSteppedLowerCase)}}},
      {"an exponent's letter", generic, {"G01 X1e2 F100"}, {{1, text_of(kSteppedLowerCase)}}},
      {"a parameter set, then used", generic, {"#1=-1.5", "G01 Z#1 F100", "X[#2+1]"}, {{1, text_of(kSteppedParameters)}}},
      {"a parameter in a word", generic, {"G01 X1. F100", "G01 Z#1"}, {{2, text_of(kSteppedParameters)}}},
      {"an expression", generic, {"G01 X[1.+2.] F100"}, {{1, text_of(kSteppedParameters)}}},
      {"a named parameter is no lower-case word", generic, {"G01 Z#<depth> F100", "#<_x>=2."},
       {{1, text_of(kSteppedParameters)}}},
      {"control flow, lower case", generic,
       {"o100 sub", "G01 X1. F100", "o100 endsub", "o101 if [#1 gt 0]", "O102 WHILE [#2 LT 3]", "o<name> call"},
       {{1, text_of(kSteppedControlFlow)}}},
      {"control flow, upper case", generic, {"O101 IF [#1 GT 0]", "g1 x1"},
       {{1, text_of(kSteppedControlFlow)}, {2, text_of(kSteppedLowerCase)}}},
      {"program numbers", generic, {"O0021", "O1000 (DONE)", "O2000 X1."}, {}},
      {"G20 after G21", generic, {"G21", "G20 G90", "G20"}, {{2, text_of(kSteppedInchUnits)}}},
      {"G20 in OSP", osp, {"G20"}, {{1, text_of(kSteppedInchUnits)}}},
      {"a semicolon", generic, {"G00 X1.", ";G00 Z-1.", "; ROUGH"}, {{2, text_of(kSteppedSemicolon)}}},
      {"a semicolon after a word", generic, {"G00 X1. ;G00 Z-1."}, {{1, text_of(kSteppedSemicolon)}}},
      {"a semicolon in HEIDENHAIN", heidenhain, {"; rough pass #1", "G00 X1.", ";G00 Z-1."}, {}},
      {"comments", generic, {"G01 X1. (rough pass #1 [a]; o100 sub) F100", "(g20)"}, {}},
      {"unknown codes, each once", generic,
       {"G95 G01 X1. F100", "G95", "M08", "M123", "M0123", "G91.1", "G5.1", "G01.0 X2.", "G06"},
       {{1, "G95 is not read: this controller does not know it"},
        {4, "M123 is not read: this controller does not know it"},
        {6, "G91.1 is read as G91: this controller does not know G91.1"},
        {7, "G5.1 is not read: this controller does not know it"},
        {9, "G06 is not read: this controller does not know it"}}},
      {"codes of other dialects in OSP", osp, {"G43 H1 Z5.", "G56 H1", "G15 H1", "M52", "G274"},
       {{1, "G43 is not read: this controller does not know it"}}},
      {"codes of other dialects in the generic one", generic, {"G15 H1", "M52", "G54.1 P1", "G50.1 X0"},
       {{1, "G15 is not read: this controller does not know it"}, {2, "M52 is not read: this controller does not know it"}}},
      {"a WAIT M-CODE is read", generic, {"M77"}, {}},
      {"a call's name", generic, {"M98 <sub.nc>"}, {}},
  };
  controller_settings.wait_m_codes = {WaitMCode{77, "w77"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    controller_settings.dialect = c.dialect;
    start();
    run_lines(c.lines);
    std::vector<std::string> want;
    for (const auto& [line, text] : c.told) want.push_back(format_c("p.nc line %d: ", line) + text);
    EXPECT_EQ(warnings_, want);
    // The window's box shows the same, in the language in use.
    EXPECT_EQ(stepped_over_notices.said, want);
  }
}

// The program log names the line as the other notices do, in the language
// in use; the job hears the English.
TEST_F(SteppedOver, the_program_log_hears_it_in_the_language_in_use) {
  english_messages = 0;
  run_lines({"G01 X1. F100", "g1 x2"});
  EXPECT_EQ(warnings_, std::vector<std::string>{"p.nc line 2: " + text_of(kSteppedLowerCase)});
  const std::string japanese = stepped_over_text(kSteppedLowerCase).japanese;
  EXPECT_EQ(stepped_over_notices.said, std::vector<std::string>{"p.nc line 2: " + japanese});
  const std::string log = read_file(dir_.file("korvan.log"));
  EXPECT_NE(log.find("(2) - " + japanese + " (p.nc:2)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(text_of(kSteppedLowerCase)), std::string::npos) << log;
}

// A check run tells nothing; the next run starts afresh and tells again.
TEST_F(SteppedOver, a_check_run_tells_nothing_and_each_run_tells_anew) {
  interpreter_run_context.check_run = 1;
  run_lines({"g1 x2", "G95"});
  EXPECT_TRUE(warnings_.empty());
  EXPECT_TRUE(stepped_over_notices.said.empty());
  interpreter_run_context.check_run = 0;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    start();
    run_lines({"g1 x2", "G95"});
    EXPECT_EQ(warnings_.size(), 2u);
  }
}

// Unknown codes are told one by one up to the bound, then once that more
// were stepped over.
TEST_F(SteppedOver, unknown_codes_are_told_up_to_a_bound) {
  std::vector<std::string> lines;
  for (int k = 0; k < static_cast<int>(kMaxToldCodes) + 5; ++k) lines.push_back("G" + std::to_string(200 + k));
  lines.push_back("G200");
  run_lines(lines);
  ASSERT_EQ(warnings_.size(), kMaxToldCodes + 1);
  EXPECT_EQ(warnings_[0], "p.nc line 1: G200 is not read: this controller does not know it");
  EXPECT_EQ(warnings_.back(), format_c("p.nc line %zu: ", kMaxToldCodes + 1) + text_of(kSteppedFurtherCodes));
}

// The oracle of the code lists: a block with a code the dialect is said not
// to read (G20 among them) reads exactly as the same block without the
// code, in every dialect, for G and M codes 0 to 299.
TEST_F(SteppedOver, a_code_said_unknown_changes_nothing_in_its_block) {
  const std::string words = " X1. Y2. Z3. I1. R4. P5 Q1. H1 D1 L2 K1 F100 S200\n";
  offset_memory.radius[1] = 3;
  offset_memory.length[1] = 7;
  for (const Dialect& d : kDialects) {
    controller_settings.dialect = d.dialect;
    start();
    interpret_nc_block(words);
    const auto plain = block_state();
    int unknown = 0;
    for (char letter : {'G', 'M'}) {
      for (int code = 0; code < 300; ++code) {
        const bool known = letter == 'G' ? dialect_reads_g_code(code, {}) && code != 20 : dialect_reads_m_code(code);
        if (known) continue;
        ++unknown;
        SCOPED_TRACE(std::string(d.name) + " " + letter + std::to_string(code));
        start();
        interpret_nc_block(letter + std::to_string(code) + words);
        EXPECT_EQ(block_state(), plain);
      }
    }
    // The lists leave codes to test in every dialect.
    EXPECT_GT(unknown, 400) << d.name;
  }
}

// The forms that differ between the dialects, and the fractions.
TEST_F(SteppedOver, which_codes_each_dialect_reads) {
  struct Case {
    const char* code;
    int32_t number;
    const char* fraction;
    bool generic, osp, heidenhain;
  };
  const Case cases[] = {
      {"G10", 10, "", true, false, false},   {"G15", 15, "", false, true, false},
      {"G43", 43, "", true, false, false},   {"G56", 56, "", true, true, true},
      {"G68", 68, "", true, true, true},     {"G69", 69, "", true, false, false},
      {"G71", 71, "", true, true, true},     {"G283", 283, "", false, true, false},
      {"G54.1", 54, "1", true, false, false}, {"G50.1", 50, "1", true, false, false},
      {"G06.2", 6, "2", true, true, true},   {"G06", 6, "", false, false, false},
      {"G91.1", 91, "1", false, false, false}, {"G21", 21, "", true, true, true},
      {"G95", 95, "", false, false, false},  {"G132", 132, "", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const bool want[] = {c.generic, c.osp, c.heidenhain};
    for (int k = 0; k < 3; ++k) {
      controller_settings.dialect = kDialects[k].dialect;
      EXPECT_EQ(dialect_reads_g_code(c.number, c.fraction), want[k]) << kDialects[k].name;
    }
  }
}
