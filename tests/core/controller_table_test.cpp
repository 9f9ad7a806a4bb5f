// The controller table reader: defaults and kept fields, every key group,
// the offset memory lines, the end of the read and the derived plane codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/controller_table.h"
#include "core/state.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace {

// Feeds small table texts to the controller table reader through real files and checks what lands
// in two global records, the settings and the offset memory. A test puts the path into
// table_file_state, calls read_controller_table, then looks at the globals through these const
// references. Writes go through controller_settings and offset_memory themselves, mostly to plant
// values a read must clear. Because some fields survive a read, the starting state matters:
// read_fresh resets it first, while read_again builds on whatever earlier reads left.
const ControllerSettings& cs = controller_settings;
const OffsetMemory& om = offset_memory;

// Fields that a read keeps, such as the name and the R tolerance, would otherwise carry over from
// the test before. Hooks go as well, so a test that installs hooks must do so after this call.
void start_fresh() {
  reset_core_state();
  reset_core_hooks();
}

// Every field of the settings as text, so that two states compare whole.
std::string describe(const ControllerSettings& s) {
  // The stream prints numbers with its default six significant digits, so two values that differ
  // further down compare equal here. The list of fields is kept by hand: a new setting takes part
  // in the comparison once it is added below.
  std::ostringstream o;
  auto list = [&o](const auto& values) {
    // The unary plus promotes char and uint8_t elements to int. Without it an axis sign or a skip
    // flag of 0 held in such a type would go out as a raw byte, not as a readable number.
    for (const auto& v : values) o << +v << ',';
    o << ';';
  };
  o << s.name << ';';
  list(s.name_text_color);
  list(s.name_back_color);
  o << s.unit << ';' << s.min_motion_length << ';' << s.unit_scale << ';' << s.unit_deg << ';'
    << s.decimal_point << ';' << s.dialect.code << s.dialect.generic << s.dialect.osp << s.dialect.mazak
    << s.dialect.siemens << s.dialect.heidenhain << ';' << s.pre_read << ';' << s.only_g40 << ';'
    << s.check_over_offset << s.check_reverse_arc << s.check_radius_offset_stop << s.check_radius_offset_list
    << s.check_radius_offset_penki << s.check_radius_offset_on << ';' << s.smooth_angle << ';'
    << s.concave_arc_feed << ';' << s.initial_plane << ';' << s.return_level << ';' << s.g73_d << ';' << s.g83_d
    << ';';
  list(s.cycle_clearance);
  o << s.cycle_l0_ignore << s.cycle_k0_ignore << ';' << s.check_f0 << ';' << s.r_tolerance << ';' << s.code_check
    << ';' << s.check_char << ';' << s.feedrate << ';' << s.g92_mode << s.g49_mode << s.g00_mode << s.g00_path
    << ';';
  list(s.scale_effect);
  list(s.scale);
  o << s.rotation_angle << ';';
  list(s.axis_letter);
  list(s.centre_letter);
  list(s.char_letter);
  list(s.axis_sign);
  for (const std::string& l : s.panel_label) o << l << ',';
  list(s.plane_code);
  list(s.xy_axes);
  list(s.block_skip);
  for (const std::string& t : s.stop_strings) o << t << ',';
  o << ';' << s.stop_option << ';';
  for (const WaitMCode& w : s.wait_m_codes) o << w.m_code << '=' << w.file_name << ',';
  o << ';';
  for (const ReplacePair& r : s.replace_pairs) o << r.from << '>' << r.to << ',';
  o << ';' << s.eor << ';' << s.d_code_auto << s.h_code_auto << ';' << s.offset_memory_type << ';'
    << s.run_type_memory << s.rigid_tap;
  return o.str();
}

// Reads `text` as the controller table from a folder of its own, keeping the
// state of earlier reads.
int read_again(const std::string& text) {
  // The path stays set in table_file_state after the return, and the next call here replaces it.
  // The result is the reader's own status; most callers drop it and judge by the fields instead.
  TempDir dir;
  table_file_state.controller_table.path = dir.write("test.ctl", text);
  return read_controller_table();
}

// Reads `text` from the program-start state.
int read_fresh(const std::string& text) {
  // This removes installed hooks too. A test that watches hooks therefore calls start_fresh, sets
  // them, and goes on with read_again.
  start_fresh();
  return read_again(text);
}

}  // namespace

// --- the read's frame

TEST(read_controller_table, missing_table_keeps_defaults_and_reports_minus_one) {
  start_fresh();
  TempDir dir;
  table_file_state.controller_table.path = dir.file("absent.ctl");
  // Both planted values differ from the defaults, so finding 1000 and 0 afterwards shows that the
  // reset comes before the attempt to open the file. With untouched state the checks would pass
  // even if the failed read did nothing.
  controller_settings.unit = 100;  // left by an earlier table
  offset_memory.radius[5] = 2.0f;
  EXPECT_EQ(read_controller_table(), kControllerTableFailed);
  EXPECT_EQ(table_file_state.controller_table.status, kTableMissing);
  EXPECT_EQ(cs.unit, 1000);
  EXPECT_DOUBLE_EQ(cs.min_motion_length, 0.0005);
  EXPECT_EQ(om.radius[5], 0.0f);
  EXPECT_EQ(cs.plane_code, (std::array<int32_t, 3>{17, 18, 19}));
}

// The stored time is compared with a fresh query of the same path. The check against 0 is needed
// beside it, since two failed queries could also agree with each other.
TEST(read_controller_table, read_sets_status_and_last_write_time) {
  start_fresh();
  TempDir dir;
  const std::string path = dir.write("t.ctl", "UNIT=1/100\n");
  table_file_state.controller_table.path = path;
  EXPECT_EQ(read_controller_table(), kControllerTableDone);
  EXPECT_EQ(table_file_state.controller_table.status, kTableRead);
  EXPECT_EQ(table_file_state.controller_table.last_write_time, file_last_write_time(path));
  EXPECT_NE(table_file_state.controller_table.last_write_time, 0);
}

// The folder holds the upper case name alone, so on a file system that tells case apart the read
// works only if the lookup ignores case. The unit of 100 proves that the contents were read, as a
// missing table leaves 1000.
TEST(read_controller_table, name_found_with_other_letter_case) {
  start_fresh();
  TempDir dir;
  dir.write("HANUC.CTL", "UNIT=1/100\n");
  table_file_state.controller_table.path = dir.file("hanuc.ctl");
  EXPECT_EQ(read_controller_table(), kControllerTableDone);
  EXPECT_EQ(cs.unit, 100);
}

// The first table moves many settings off their defaults and the second holds a single EOR line.
// Whatever then still has its first value was kept, and whatever is back at its default was reset.
// A setting added to the reader belongs in one of the two groups below.
TEST(read_controller_table, every_field_but_the_kept_ones_is_reset_before_a_read) {
  read_fresh(
      "NAME(MAX20)= FIRST\n"
      "R-TOLERANCE= 0.01\n"
      "SMOOTH ANGLE= 5\n"
      "G73_D= 3\n"
      "G83_D= 4\n"
      "UNIT= 1/100\n"
      "PRODUCT= OSP\n"
      "REPLACE 'A' 'B'\n"
      "CHECK CHAR \"ABC\"\n"
      "OPTIONAL BLOCK SKIP= 3\n"
      "STOP CHARACTER= M00\n"
      "X-CODE= Y\n"
      "TOOL OFFSET MEMORY= A\n"
      "MEMORY D05= 1.5\n"
      "MEMORY H05= 2.5\n"
      "MEMORY F100= 500\n"
      "MEMORY WK7= (1,2,3)\n"
      "MEMORY REF-PT2= (4,5,6)\n"
      "DECIMAL POINT= YES\n"
      "NAME COLOR= 1,2,3,4,5,6\n"
      "CHECK RADIUS OFFSET= STOP\n"
      "CYCLE(L0)= IGNORE\n"
      "G81 CLEARANCE= 1\n"
      "SCALE EFFECT(X)= OFF\n"
      "CHAR(Z)= W\n"
      "EOR= #\n");
  // No line of the table above sets the work shift, so it is planted directly to show that the
  // second read clears it.
  offset_memory.work_shift[3] = Vec3{1, 1, 1};
  // These two stop the test if the first read did not take. Otherwise the reset checks further
  // down would pass on defaults that had not changed.
  ASSERT_EQ(cs.r_tolerance, 0.01f);
  ASSERT_EQ(cs.unit, 100);

  read_again("EOR= %\n");
  // kept
  EXPECT_EQ(cs.name, "FIRST");
  EXPECT_EQ(cs.r_tolerance, 0.01f);
  EXPECT_EQ(cs.smooth_angle, 5.0f);
  EXPECT_EQ(cs.g73_d, 3.0f);
  EXPECT_EQ(cs.g83_d, 4.0f);
  EXPECT_EQ(om.feed[100], 500.0f);
  // The coordinates of a reference point outlive the read but its defined mark does not. Code that
  // uses a point has to look at the mark, because old coordinates remain behind a 0.
  EXPECT_EQ(om.ref_point[1].x, 4.0f);
  EXPECT_EQ(om.ref_point[1].z, 6.0f);
  // reset
  EXPECT_EQ(om.ref_point[1].defined, 0);
  EXPECT_EQ(cs.unit, 1000);
  EXPECT_EQ(cs.dialect.generic, 1);
  EXPECT_EQ(cs.dialect.osp, 0);
  EXPECT_EQ(om.selected_work, 1);
  EXPECT_TRUE(cs.replace_pairs.empty());
  EXPECT_TRUE(cs.check_char.empty());
  EXPECT_EQ(cs.block_skip[3], 0);
  EXPECT_EQ(cs.block_skip[0], 0);
  EXPECT_TRUE(cs.stop_strings.empty());
  EXPECT_EQ(cs.axis_letter, (std::array<char, 3>{'X', 'Y', 'Z'}));
  EXPECT_EQ(cs.offset_memory_type, kOffsetMemoryC);
  EXPECT_EQ(om.type, kOffsetMemoryC);
  EXPECT_EQ(om.radius[5], 0.0f);
  EXPECT_EQ(om.length[5], 0.0f);
  EXPECT_EQ(om.work[7].x, 0.0);
  EXPECT_EQ(om.work_shift[3].x, 0.0);
  EXPECT_EQ(cs.eor, '%');
  {
    // Apart from the kept fields, the state is that of a first read.
    const ControllerSettings after = controller_settings;
    // The state was copied into a value before this call because cs refers to the live record,
    // which this read overwrites.
    read_fresh("EOR= %\n");
    // The expected state is a first read of the same text with the five kept settings patched in.
    // A setting that is neither reset nor patched here shows up as a difference in the text,
    // without a check of its own.
    ControllerSettings expected = controller_settings;
    expected.name = "FIRST";
    expected.r_tolerance = 0.01f;
    expected.smooth_angle = 5.0f;
    expected.g73_d = 3.0f;
    expected.g83_d = 4.0f;
    EXPECT_EQ(describe(after), describe(expected));
  }
}

// Here the values come from the program start state and not from the reset inside a read, which
// leaves these five alone. The R tolerance starts at 1000000, far above the 0.01 the other tests
// put in.
TEST(read_controller_table, kept_fields_start_from_program_defaults) {
  read_fresh("UNIT=1/1000\n");
  EXPECT_EQ(cs.r_tolerance, 1000000.0f);
  EXPECT_EQ(cs.smooth_angle, 2.0f);
  EXPECT_EQ(cs.g73_d, 1.0f);
  EXPECT_EQ(cs.g83_d, 1.0f);
  EXPECT_EQ(cs.name, "");
}

// The counters are static because the hooks are lambdas without captures, which can reach static
// locals but not ordinary ones.
TEST(read_controller_table, hooks_run_at_their_points) {
  static int free_calls, clear_calls, alloc_calls, plane_calls;
  static int32_t code_seen;
  // Static locals keep their values when the test is run again in the same process, so they are
  // set to zero by hand.
  free_calls = clear_calls = alloc_calls = plane_calls = 0;
  code_seen = 0;
  start_fresh();
  controller_table_hooks.free_nc_buffers = [] { ++free_calls; };
  controller_table_hooks.clear_interpreter_flags = [] { ++clear_calls; };
  controller_table_hooks.alloc_subprogram_index = [] { ++alloc_calls; };
  // The plane codes are derived before the interpreter takes its plane.
  controller_table_hooks.set_plane_axes = [] {
    ++plane_calls;
    code_seen = controller_settings.plane_code[0];
  };
  // Exchanging X and Y turns plane code 17 into -17. The plane hook records the code it sees, so a
  // hook run before the derivation would record something other than -17. RUN TYPE= MEMORY is what
  // brings in the subprogram index call.
  read_again("X-CODE= Y\nY-CODE= X\nRUN TYPE= MEMORY\n");
  EXPECT_EQ(free_calls, 1);
  EXPECT_EQ(clear_calls, 1);
  EXPECT_EQ(alloc_calls, 1);
  EXPECT_EQ(plane_calls, 1);
  EXPECT_EQ(code_seen, -17);
  EXPECT_EQ(cs.run_type_memory, 1);

  // A missing table still resets, but the read ends before the plane.
  TempDir dir;
  // The free and clear counts go from 1 to 2 although nothing can be read, which places those
  // hooks before the file is opened. The plane and index counts stay at 1.
  table_file_state.controller_table.path = dir.file("none.ctl");
  read_controller_table();
  EXPECT_EQ(free_calls, 2);
  EXPECT_EQ(clear_calls, 2);
  EXPECT_EQ(plane_calls, 1);
  EXPECT_EQ(alloc_calls, 1);

  read_again("RUN TYPE= DISK\n");
  EXPECT_EQ(alloc_calls, 1);
  EXPECT_EQ(cs.run_type_memory, 0);
  // The lambdas would otherwise stay installed and count during later tests that do not reset the
  // hooks.
  controller_table_hooks = ControllerTableHooks{};
}

// The name takes the rest of its line, so a CR left on it would show up as an extra character. The
// last line has no line end and must still be handled.
TEST(read_controller_table, crlf_lines_and_a_last_line_without_line_end) {
  read_fresh("NAME(MAX20)= Mill 1\r\nUNIT= 1/100\r\nEOR= %");
  EXPECT_EQ(cs.name, "Mill 1");
  EXPECT_EQ(cs.unit, 100);
  EXPECT_EQ(cs.eor, '%');
}

TEST(read_controller_table, long_physical_line_continues_as_next_line) {
  // 1023 bytes fill the line buffer; the rest is read as a line of its own.
  read_fresh(std::string(1023, ';') + "UNIT= 1/100\n");
  EXPECT_EQ(cs.unit, 100);
  // With 1022 semicolons the U is the 1023rd byte and ends the first piece. The next piece begins
  // with NIT= 1/100, matches no key, and the unit stays 1000. Together with the case above this
  // fixes the cut to the exact byte.
  read_fresh(std::string(1022, ';') + "UNIT= 1/100\n");
  EXPECT_EQ(cs.unit, 1000);
}

// --- name and colours

TEST(read_controller_table, name_is_the_rest_of_the_line) {
  // Blanks before the name are skipped but those after it are kept, so the two trailing blanks are
  // part of the value. Further down, a key without = or without a line end gives an empty name and
  // must not run past the line.
  read_fresh("NAME(MAX20)=  HANUC 0i-M  \n");
  EXPECT_EQ(cs.name, "HANUC 0i-M  ");
  read_fresh("name(max20) = lower\n");
  EXPECT_EQ(cs.name, "lower");
  read_fresh("NAME(MAX20)\n");
  EXPECT_EQ(cs.name, "");
  read_fresh("NAME(MAX20)");
  EXPECT_EQ(cs.name, "");
}

TEST(read_controller_table, name_bytes_are_copied_and_cut_at_255) {
  // The bytes are compared as they stand: the reader must neither convert them nor stop at values
  // above 0x7f.
  const std::string cp932 = "\x83\x7d\x83\x56\x83\x93";  // CP932 text, not UTF-8
  read_fresh("NAME(MAX20)= " + cp932 + "\n");
  EXPECT_EQ(cs.name, cp932);
  read_fresh("NAME(MAX20)= " + std::string(300, 'N') + "\n");
  EXPECT_EQ(cs.name, std::string(255, 'N'));
}

// The name is a kept field, so this checks that keeping it does not block or append to a new one.
TEST(read_controller_table, a_later_name_replaces_the_kept_one) {
  read_fresh("NAME(MAX20)= ONE\n");
  read_again("NAME(MAX20)= TWO\n");
  EXPECT_EQ(cs.name, "TWO");
}

TEST(read_controller_table, name_color_six_truncated_numbers) {
  // The first three numbers go to the text colour and the next three to the background. Fractions
  // are cut, not rounded, so 128.9 gives 128, and numbers missing at the end count as 0.
  read_fresh("NAME COLOR= 0, 128.9, 255, 10, 20, 30\n");
  EXPECT_EQ(cs.name_text_color, (std::array<int32_t, 3>{0, 128, 255}));
  EXPECT_EQ(cs.name_back_color, (std::array<int32_t, 3>{10, 20, 30}));
  EXPECT_EQ(cs.name, "");  // "NAME COLOR" is not the name
  read_fresh("NAME COLOR= 1, 2\n");
  EXPECT_EQ(cs.name_text_color, (std::array<int32_t, 3>{1, 2, 0}));
  EXPECT_EQ(cs.name_back_color, (std::array<int32_t, 3>{0, 0, 0}));
  // Converting a double outside the range of int32_t is undefined in C++, so the reader has to
  // clamp before it converts.
  read_fresh("NAME COLOR= 1e300, -1e300, 5\n");  // saturates, no overflow
  EXPECT_EQ(cs.name_text_color[0], INT32_MAX);
  EXPECT_EQ(cs.name_text_color[1], INT32_MIN);
}

// --- units and the decimal point

TEST(read_controller_table, unit_forms) {
  // The shortest motion follows from the unit as half a step: 0.5/100 is 0.005 and 0.5/10000 is
  // 0.00005. Fractions and decimals are two spellings of the same listed units, and a value
  // outside the list leaves the default of 1000 with 0.0005.
  struct Case {
    const char* line;
    int32_t unit;
    double min_motion;
  };
  const Case cases[] = {
      {"UNIT= 1/100\n", 100, 0.005},
      {"UNIT= 0.01\n", 100, 0.005},
      {"UNIT .01\n", 100, 0.005},
      {"UNIT= 0.001\n", 1000, 0.0005},
      {"UNIT= 1/1000\n", 1000, 0.0005},
      {"UNIT= 1/10000\n", 10000, 0.00005},  // before 1/1000, its prefix
      {"UNIT= 0.0001\n", 10000, 0.00005},
      {"UNIT=.0001\n", 10000, 0.00005},
      {"unit = 1/100\n", 100, 0.005},
      {"UNIT= 0.5\n", 1000, 0.0005},   // unlisted value
      {"UNIT= FINE\n", 1000, 0.0005},  // no number
      {"UNIT (SCALE)= 1/100\n", 1000, 0.0005},  // a parenthesis after the blank: not the unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    read_fresh(c.line);
    EXPECT_EQ(cs.unit, c.unit);
    EXPECT_DOUBLE_EQ(cs.min_motion_length, c.min_motion);
  }
}

TEST(read_controller_table, unit_prefix_scale_and_deg_before_unit) {
  // Both keys begin with UNIT, so the longer ones must be tried first. In the other order these
  // lines would be taken as the plain unit and change it.
  read_fresh("UNIT(SCALE)= 1/100000\nUNIT(DEG)= .00001\n");
  EXPECT_EQ(cs.unit_scale, 100000);
  EXPECT_EQ(cs.unit_deg, 100000);
  EXPECT_EQ(cs.unit, 1000);  // neither line reached UNIT
  read_fresh("UNIT(SCALE)= 1/100\nUNIT(DEG)= 0.001\n");
  EXPECT_EQ(cs.unit_scale, 1000);  // unlisted: default stays
  EXPECT_EQ(cs.unit_deg, 1000);
  EXPECT_EQ(cs.unit, 1000);
  read_fresh("UNIT(SCALE)= 0.00001\n");
  EXPECT_EQ(cs.unit_scale, 100000);
}

TEST(read_controller_table, decimal_point_words) {
  // NORMAL begins with NO, so testing NO first would swallow it. An unlisted word and a missing
  // one both end as kDecimalPointOther, not as one of the named modes.
  struct Case {
    const char* line;
    int32_t mode;
  };
  const Case cases[] = {
      {"DECIMAL POINT= NORMAL\n", kDecimalPointNormal},  // before NO, its prefix
      {"DECIMAL POINT= NO\n", kDecimalPointNo},
      {"DECIMAL POINT = YES\n", kDecimalPointYes},
      {"decimal point=yes\n", kDecimalPointYes},
      {"DECIMAL POINT= CALC\n", kDecimalPointOther},
      {"DECIMAL POINT\n", kDecimalPointOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    read_fresh(c.line);
    EXPECT_EQ(cs.decimal_point, c.mode);
  }
}

// --- dialect and origin

TEST(read_controller_table, product_dialects) {
  // The code alone does not tell the dialects apart: MAZAK and SIEMENS have the generic code but a
  // generic flag of 0, and only their own flag marks them. OSP is the one case here that starts
  // with work offset 0 selected instead of 1.
  struct Case {
    const char* line;
    ControllerDialect dialect;
    int32_t selected_work;
  };
  const Case cases[] = {
      {"PRODUCT= OSP\n", {kDialectOsp, 0, 1, 0, 0, 0}, 0},
      {"PRODUCT= MAZAK\n", {kDialectGeneric, 0, 0, 1, 0, 0}, 1},
      {"PRODUCT= SIEMENS\n", {kDialectGeneric, 0, 0, 0, 1, 0}, 1},
      {"PRODUCT= HEIDENHAIN\n", {kDialectHeidenhain, 0, 0, 0, 0, 1}, 1},
      {"PRODUCT= HANUC\n", {kDialectGeneric, 1, 0, 0, 0, 0}, 1},
      {"product = osp\n", {kDialectOsp, 0, 1, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    read_fresh(c.line);
    EXPECT_EQ(cs.dialect.code, c.dialect.code);
    EXPECT_EQ(cs.dialect.generic, c.dialect.generic);
    EXPECT_EQ(cs.dialect.osp, c.dialect.osp);
    EXPECT_EQ(cs.dialect.mazak, c.dialect.mazak);
    EXPECT_EQ(cs.dialect.siemens, c.dialect.siemens);
    EXPECT_EQ(cs.dialect.heidenhain, c.dialect.heidenhain);
    EXPECT_EQ(om.selected_work, c.selected_work);
  }
}

TEST(read_controller_table, active_origin_per_dialect) {
  // The same two offsets are read under three dialects. The generic one adds them, so X is 1 + 10
  // = 11. OSP starts with entry 0 selected, and EXOFS is that entry, which fits an origin of
  // 1,2,3.
  const std::string offsets = "MEMORY EXOFS= (1,2,3)\nMEMORY G54= (10,20,30)\n";
  read_fresh(offsets);
  EXPECT_DOUBLE_EQ(om.active_origin.x, 11.0);
  EXPECT_DOUBLE_EQ(om.active_origin.y, 22.0);
  EXPECT_DOUBLE_EQ(om.active_origin.z, 33.0);
  read_fresh("PRODUCT= OSP\n" + offsets);  // EXOFS alone
  EXPECT_DOUBLE_EQ(om.active_origin.x, 1.0);
  EXPECT_DOUBLE_EQ(om.active_origin.y, 2.0);
  EXPECT_DOUBLE_EQ(om.active_origin.z, 3.0);
  read_fresh("PRODUCT= MAZAK\n" + offsets);  // G54 alone
  EXPECT_DOUBLE_EQ(om.active_origin.x, 10.0);
  EXPECT_DOUBLE_EQ(om.active_origin.z, 30.0);
}

// --- word settings

TEST(read_controller_table, word_settings) {
  using Field = int32_t ControllerSettings::*;
  // A pointer to member lets one list cover many int32_t settings. A setting of another type needs
  // a test of its own.
  struct Case {
    const char* line;
    Field field;
    int32_t expected;
  };
  using S = ControllerSettings;
  // Several words are the start of others: ASYNC also matches the beginning of ASYNC2, so the
  // numbered form has to be told apart before the bare word counts as ASYNC1. For the check
  // switches, some expected zeros are also what an unread line would leave.
  const Case cases[] = {
      {"ONLY G40= OFFSET\n", &S::only_g40, 1},
      {"ONLY G40= RESET\n", &S::only_g40, 2},
      {"ONLY G40= KEEP\n", &S::only_g40, 1},  // unlisted: default
      {"INITIAL PLANE= XY\n", &S::initial_plane, 17},
      {"INITIAL PLANE= ZX\n", &S::initial_plane, 18},
      {"INITIAL PLANE= G18\n", &S::initial_plane, 18},
      {"INITIAL PLANE= YZ\n", &S::initial_plane, 19},
      {"INITIAL PLANE= G19\n", &S::initial_plane, 19},
      {"RETURN LEVEL= R\n", &S::return_level, 0},
      {"RETURN LEVEL= G99\n", &S::return_level, 0},
      {"RETURN LEVEL= G98\n", &S::return_level, 1},
      {"CHECK F0= YES\n", &S::check_f0, 1},
      {"CHECK F0= NO\n", &S::check_f0, 0},
      {"CODE CHECK= YES\n", &S::code_check, 1},
      {"CHECK REVERSE ARC= YES\n", &S::check_reverse_arc, 1},
      {"CHECK OVER OFFSET= yes\n", &S::check_over_offset, 1},
      {"FEEDRATE= INDIRECT\n", &S::feedrate, kFeedIndirect},
      {"FEEDRATE= AUTO1\n", &S::feedrate, kFeedAuto1},
      {"FEEDRATE= AUTO2\n", &S::feedrate, kFeedAuto2},
      {"G92MODE= MOVE\n", &S::g92_mode, 1},
      {"G49MODE= KEEP\n", &S::g49_mode, 1},
      {"G00MODE= ASYNC\n", &S::g00_mode, kG00Async1},
      {"G00MODE= ASYNC1\n", &S::g00_mode, kG00Async1},
      {"G00MODE= ASYNC2\n", &S::g00_mode, kG00Async2},
      {"G00MODE= UNKNOWN\n", &S::g00_mode, kG00Unknown},
      {"G00PATH= LINE\n", &S::g00_path, 1},
      {"CONCAVE-ARC FEED= KEEP\n", &S::concave_arc_feed, 0},
      {"CONCAVE-ARC FEED= SLOW\n", &S::concave_arc_feed, 1},
      {"STOP OPTION= NORMAL\n", &S::stop_option, kStopNormal},
      {"STOP OPTION= M01\n", &S::stop_option, kStopM01},
      {"STOP OPTION= SINGLE\n", &S::stop_option, kStopSingle},
      {"STOP OPTION= DEFINE\n", &S::stop_option, kStopDefine},
      {"CYCLE(L0)= IGNORE\n", &S::cycle_l0_ignore, 1},
      {"CYCLE(K0)= IGNORE\n", &S::cycle_k0_ignore, 1},
      {"D-CODE VALUE= AUTO\n", &S::d_code_auto, 1},
      {"H-CODE VALUE= AUTO\n", &S::h_code_auto, 1},
      {"RIGID TAP= ON\n", &S::rigid_tap, 1},
      {"RIGID TAP= OFF\n", &S::rigid_tap, 0},
      {"PRE READ= 5\n", &S::pre_read, 5},
      {"PRE READ= NEW\n", &S::pre_read, 10},
      {"PRE READ= NEW 3\n", &S::pre_read, 3},  // a digit wins over the word
      {"PRE READ= OLD\n", &S::pre_read, 0},
      {"PRE READ= 99999999999\n", &S::pre_read, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    read_fresh(c.line);
    // Member access binds tighter than the pointer-to-member operator, so this reads as
    // cs.*(c.field) and needs no parentheses.
    EXPECT_EQ(cs.*c.field, c.expected);
  }
}

TEST(read_controller_table, number_settings) {
  read_fresh(
      "R-TOLERANCE= 0.01\n"
      "SMOOTH ANGLE= 4.5\n"
      "SCALE(X)= 2\n"
      "SCALE(Y)= 0.5\n"
      "SCALE(Z)= -1\n"
      "ROTATION ANGLE= 30\n");
  // The setting is a float, so it is compared with the float literal. The double 0.01 is a
  // different number and would not compare equal.
  EXPECT_EQ(cs.r_tolerance, 0.01f);
  EXPECT_EQ(cs.smooth_angle, 4.5f);
  EXPECT_EQ(cs.scale, (std::array<double, 3>{2.0, 0.5, -1.0}));
  EXPECT_DOUBLE_EQ(cs.rotation_angle, 30.0);
}

TEST(read_controller_table, cycle_d_sets_both_and_g73_d_is_not_a_clearance) {
  read_fresh("CYCLE(D)= 2.5\n");
  EXPECT_EQ(cs.g73_d, 2.5f);
  EXPECT_EQ(cs.g83_d, 2.5f);
  read_fresh("G73_D= 3\nG83_D= 4\n");
  EXPECT_EQ(cs.g73_d, 3.0f);
  EXPECT_EQ(cs.g83_d, 4.0f);
  // G73_D begins like a G73 CLEARANCE line. The zeros show that the depth keys did not also land
  // in the clearance list.
  for (double c : cs.cycle_clearance) EXPECT_EQ(c, 0.0);
}

TEST(read_controller_table, cycle_clearance_lines) {
  read_fresh(
      "G73 CLEARANCE= 2.5\n"
      "G81 CLEARANCE = 1\n"
      "g89 clearance= 3\n"
      "G70 CLEARANCE= 7\n"
      "G7X CLEARANCE= 9\n"  // no digit
      "G83CLEARANCE= 9\n"   // no blank before the word
      "G84 CLEAR= 9\n");
  // The index is the G number less 70: G73 goes to 3, G81 to 11 and G89 to 19, so twenty entries
  // cover G70 to G89. Comparing the whole array also shows that the three malformed lines left
  // their 9 nowhere.
  std::array<double, 20> expected{};
  expected[3] = 2.5;
  expected[11] = 1.0;
  expected[19] = 3.0;
  expected[0] = 7.0;
  EXPECT_EQ(cs.cycle_clearance, expected);
}

// --- compensation, checks and offset memory type

TEST(read_controller_table, check_radius_offset_words) {
  // Words are joined by a plus sign, and a word after a bare blank is not read. LIST and OPEN
  // share one field, 1 and 2, and LIST+OPEN ends as 2. The on flag is set in the cases where a
  // word was recognised and stays 0 for NONE.
  struct Case {
    const char* line;
    int32_t stop, list, penki, on;
  };
  const Case cases[] = {
      {"CHECK RADIUS OFFSET= LIST+STOP\n", 1, 1, 0, 1},
      {"CHECK RADIUS OFFSET= OPEN\n", 0, 2, 0, 1},
      {"CHECK RADIUS OFFSET= PENKI + STOP\n", 1, 0, 1, 1},
      {"CHECK RADIUS OFFSET= STOP LIST\n", 1, 0, 0, 1},  // no '+': the line ends
      {"CHECK RADIUS OFFSET= XSTOP\n", 1, 0, 0, 1},      // an unmatched character is passed
      {"CHECK RADIUS OFFSET= NONE\n", 0, 0, 0, 0},
      {"check radius offset= list+open\n", 0, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    read_fresh(c.line);
    EXPECT_EQ(cs.check_radius_offset_stop, c.stop);
    EXPECT_EQ(cs.check_radius_offset_list, c.list);
    EXPECT_EQ(cs.check_radius_offset_penki, c.penki);
    EXPECT_EQ(cs.check_radius_offset_on, c.on);
  }
}

// The quotes mark the text and are not part of it. With the closing quote or both missing the
// string stays empty, so half of a list is not taken as the set of characters.
TEST(read_controller_table, check_char_needs_a_pair_of_quotes) {
  read_fresh("CHECK CHAR= \"GXYZ0123456789.-\"\n");
  EXPECT_EQ(cs.check_char, "GXYZ0123456789.-");
  read_fresh("CHECK CHAR= \"GXYZ\n");
  EXPECT_EQ(cs.check_char, "");
  read_fresh("CHECK CHAR= GXYZ\n");
  EXPECT_EQ(cs.check_char, "");
}

TEST(read_controller_table, offset_memory_type_in_both_records) {
  // The type is held in the settings and again in the offset memory, and the two must not drift
  // apart. G10MODE is a second key for the same value. C is the default, so the rows that expect
  // it show lines that are ignored as well as the real C line.
  struct Case {
    const char* line;
    int32_t type;
  };
  const Case cases[] = {
      {"TOOL OFFSET MEMORY= A\n", kOffsetMemoryA},
      {"TOOL OFFSET MEMORY = B\n", kOffsetMemoryB},
      {"TOOL OFFSET MEMORY=C\n", kOffsetMemoryC},
      {"TOOL OFFSET MEMORY= a\n", kOffsetMemoryC},  // upper case only
      {"TOOL OFFSET MEMORY= D\n", kOffsetMemoryC},
      {"G10MODE= FANUC-A\n", kOffsetMemoryA},
      {"G10MODE= FANUC-B\n", kOffsetMemoryB},
      {"G10MODE= OTHER\n", kOffsetMemoryC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    read_fresh(c.line);
    EXPECT_EQ(cs.offset_memory_type, c.type);
    EXPECT_EQ(om.type, c.type);
  }
}

// --- replacements

TEST(read_controller_table, replace_forms) {
  read_fresh(
      "REPLACE 'G91' 'G90'\n"
      "REPLACE \"M06\" \"\"\n"          // a deletion
      "REPLACE \"it's\" \"x\"\n"        // the first quote decides the quote character
      "REPLACE '' 'X'\n"                // empty search text: ignored
      "REPLACE 'A' 'B\n"                // three quotes: ignored
      "REPLACE\n"
      "replace 'a b' ' c '\n");
  // The size is asserted before the entries are indexed, since reading past the end of a vector is
  // undefined. Seven lines leave four pairs, stored in table order, and blanks inside the quotes
  // belong to the text.
  ASSERT_EQ(cs.replace_pairs.size(), 4u);
  EXPECT_EQ(cs.replace_pairs[0].from, "G91");
  EXPECT_EQ(cs.replace_pairs[0].to, "G90");
  EXPECT_EQ(cs.replace_pairs[1].from, "M06");
  EXPECT_EQ(cs.replace_pairs[1].to, "");
  EXPECT_EQ(cs.replace_pairs[2].from, "it's");
  EXPECT_EQ(cs.replace_pairs[2].to, "x");
  EXPECT_EQ(cs.replace_pairs[3].from, "a b");
  EXPECT_EQ(cs.replace_pairs[3].to, " c ");
}

// The list holds 30 pairs. F30 as the last one shows that the surplus line is dropped and does not
// push out or overwrite an earlier pair.
TEST(read_controller_table, replace_31st_line_is_ignored) {
  std::string text;
  for (int i = 1; i <= 31; ++i) text += "REPLACE 'F" + std::to_string(i) + "' 'T'\n";
  read_fresh(text);
  ASSERT_EQ(cs.replace_pairs.size(), 30u);
  EXPECT_EQ(cs.replace_pairs.back().from, "F30");
}

TEST(read_controller_table, free_replace_table_empties_the_pairs) {
  read_fresh("REPLACE 'A' 'B'\n");
  ASSERT_EQ(cs.replace_pairs.size(), 1u);
  free_replace_table();
  EXPECT_TRUE(cs.replace_pairs.empty());
}

TEST(read_controller_table, free_controller_buffers_calls_the_interpreter) {
  static int calls;
  calls = 0;
  start_fresh();
  // After start_fresh the hook is unset, so the function has to test it before the call. The final
  // count of 1 comes from the second call alone.
  free_controller_buffers();  // no hook: nothing happens
  controller_table_hooks.free_nc_buffers = [] { ++calls; };
  free_controller_buffers();
  EXPECT_EQ(calls, 1);
  controller_table_hooks = ControllerTableHooks{};
}

// --- stops

TEST(read_controller_table, optional_block_skip_levels) {
  // Index 0 says whether some level was chosen, and 1 to 9 are the levels. Here 12 is out of range
  // and 9.9 is cut to 9, which leaves entries 0, 1, 3 and 9 set.
  read_fresh("OPTIONAL BLOCK SKIP= 1, 3, 12, 9.9\n");
  std::array<uint8_t, 10> expected{1, 1, 0, 1, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(cs.block_skip, expected);

  read_fresh("OPTIONAL BLOCK SKIP= 0, -4\n");  // below 1 counts as 1
  EXPECT_EQ(cs.block_skip, (std::array<uint8_t, 10>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

  read_fresh("OPTIONAL BLOCK SKIP= 10, 1e300\n");  // above 9: ignored, no any-level flag
  EXPECT_EQ(cs.block_skip, (std::array<uint8_t, 10>{}));

  // An empty item between two commas must be passed over. If it counted as 0 it would be raised to
  // level 1.
  read_fresh("OPTIONAL BLOCK SKIP= 2,,5,");  // empty items, last line without line end
  EXPECT_EQ(cs.block_skip[2], 1);
  EXPECT_EQ(cs.block_skip[5], 1);
}

TEST(read_controller_table, stop_character_strings) {
  // Commas, blanks and tabs all separate the strings, and a string is cut at ten characters, so
  // ABCDEFGHIJKLMN keeps its part up to J. The rest is dropped and does not become a string of its
  // own.
  read_fresh("STOP CHARACTER= M00, M30\tABCDEFGHIJKLMN  (STOP)\n");
  EXPECT_EQ(cs.stop_strings, (std::vector<std::string>{"M00", "M30", "ABCDEFGHIJ", "(STOP)"}));
  read_fresh("STOP CHARACTER M00\n");  // no '='
  EXPECT_TRUE(cs.stop_strings.empty());

  // Of the 25 strings S0 to S24 the first twenty are kept, so the last one is S19.
  std::string many = "STOP CHARACTER=";
  for (int i = 0; i < 25; ++i) many += " S" + std::to_string(i);
  read_fresh(many + "\n");
  ASSERT_EQ(cs.stop_strings.size(), 20u);
  EXPECT_EQ(cs.stop_strings.back(), "S19");
}

TEST(read_controller_table, wait_m_code_entries) {
  TempDir here(true);  // handshake files are looked for in the current folder
  // A number opens an entry and a name that follows it belongs to that entry. 101 has no name
  // after it and gets the default waitfile.
  read_fresh("WAIT M-CODE = 100, done1, 101\n");
  ASSERT_EQ(cs.wait_m_codes.size(), 2u);
  EXPECT_EQ(cs.wait_m_codes[0].m_code, 100);
  EXPECT_EQ(cs.wait_m_codes[0].file_name, "done1");
  EXPECT_EQ(cs.wait_m_codes[1].m_code, 101);
  EXPECT_EQ(cs.wait_m_codes[1].file_name, "waitfile");

  read_fresh("WAIT M-CODE= early, 7, ABCDEFGHIJKLMNOPQ  \n");
  ASSERT_EQ(cs.wait_m_codes.size(), 1u);  // a name before any code is ignored
  EXPECT_EQ(cs.wait_m_codes[0].m_code, 7);
  EXPECT_EQ(cs.wait_m_codes[0].file_name, "ABCDEFGHIJKLMN");  // 14 characters

  // The codes run from 201 to 212 and ten fit, so 211 and 212 are ignored. The name at the end
  // belongs to 212 and must go with it; attached to the last stored entry it would give code 210
  // the wrong file.
  std::string twelve = "WAIT M-CODE=";
  for (int i = 1; i <= 12; ++i) twelve += " " + std::to_string(200 + i) + ",";
  read_fresh(twelve + " late\n");
  ASSERT_EQ(cs.wait_m_codes.size(), 10u);
  EXPECT_EQ(cs.wait_m_codes[9].m_code, 210);
  EXPECT_EQ(cs.wait_m_codes[9].file_name, "waitfile");  // "late" followed an ignored code

  read_fresh("WAIT M-CODE= 99999999999, 1e300\n");
  ASSERT_EQ(cs.wait_m_codes.size(), 2u);
  EXPECT_EQ(cs.wait_m_codes[0].m_code, INT32_MAX);
  EXPECT_EQ(cs.wait_m_codes[1].m_code, INT32_MAX);
}

// Reading a table with a WAIT M-CODE line deletes files in the current folder. A test that reads
// such a line therefore has to make a temporary folder current first, as this one does.
TEST(read_controller_table, stale_handshake_files_in_the_current_folder_are_deleted) {
  TempDir here(true);
  here.write("done1", "x");
  here.write("waitfile", "x");
  here.write("keep", "x");
  std::filesystem::create_directory(here.file("sub"));
  here.write("sub/h", "x");
  // The codes pair up as 100 with done1, 101 with the default waitfile, 102 with sub/h and 103
  // with a name holding one backslash. The default name is deleted like a written one, and keep
  // survives because no entry names it.
  read_fresh("WAIT M-CODE= 100, done1, 101, 102, sub/h, 103, sub\\h\n");
  EXPECT_FALSE(file_exists(here.file("done1")));
  EXPECT_FALSE(file_exists(here.file("waitfile")));
  EXPECT_TRUE(file_exists(here.file("keep")));
  EXPECT_TRUE(file_exists(here.file("sub/h")));  // names with a folder are left alone
}

TEST(read_controller_table, eor_character) {
  // The character is the first one after the equals sign that is not a blank. If the line ends
  // before one is found the value stays a blank, so a line end must not be taken as the character.
  struct Case {
    const char* line;
    char eor;
  };
  const Case cases[] = {
      {"EOR= %\n", '%'},
      {"EOR =   #\n", '#'},
      {"EOR %\n", ' '},  // without '=' the key is ignored
      {"EOR=   \n", ' '},
      {"EOR=", ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    read_fresh(c.line);
    EXPECT_EQ(cs.eor, c.eor);
  }
}

// --- scaling and axes

TEST(read_controller_table, scale_effect_per_axis) {
  // An axis without a line keeps its default of 1. The ON line for Z therefore changes nothing and
  // shows that the word is not mistaken for OFF.
  read_fresh("SCALE EFFECT(X)= OFF\nSCALE EFFECT(Z) = ON\n");
  EXPECT_EQ(cs.scale_effect, (std::array<int32_t, 3>{0, 1, 1}));
  read_fresh("SCALE EFFECT(Y)=off\nSCALE EFFECT(z)= OFF\n");  // the axis letter is upper case only
  EXPECT_EQ(cs.scale_effect, (std::array<int32_t, 3>{1, 0, 1}));
}

TEST(read_controller_table, char_sets_slot_letter_and_panel_label) {
  // One line changes three fields: the axis letter, the char letter and the panel label, which is
  // a tab and the letter. The second line has no equals sign and still counts, unlike an EOR line.
  read_fresh("CHAR(X)= U\nCHAR(Z) W\n");
  EXPECT_EQ(cs.axis_letter, (std::array<char, 3>{'U', 'Y', 'W'}));
  EXPECT_EQ(cs.char_letter, (std::array<char, 3>{'U', 'Y', 'W'}));
  EXPECT_EQ(cs.panel_label[0], "\tU");
  EXPECT_EQ(cs.panel_label[1], "\tY");
  EXPECT_EQ(cs.panel_label[2], "\tW");
  // The new letters do not reach the plane codes. They keep their defaults even though U and W are
  // no longer X and Z.
  EXPECT_EQ(cs.plane_code, (std::array<int32_t, 3>{17, 18, 19}));
  read_fresh("CHAR(Y)=\n");  // no letter: unchanged
  EXPECT_EQ(cs.axis_letter[1], 'Y');
}

TEST(read_controller_table, axis_codes_exchange_letters_and_signs) {
  // The slot named on the right takes the letter on the left: the first line puts X into slot 1,
  // the second puts Y into slot 0. The centre letters I, J and K move along with them. It takes
  // both lines to exchange two axes.
  read_fresh("X-CODE= Y\nY-CODE= X\n");
  EXPECT_EQ(cs.axis_letter, (std::array<char, 3>{'Y', 'X', 'Z'}));
  EXPECT_EQ(cs.centre_letter, (std::array<char, 3>{'J', 'I', 'K'}));
  EXPECT_EQ(cs.plane_code[0], -17);
  EXPECT_EQ(cs.xy_axes, (std::array<int32_t, 3>{0, 1, 2}));

  read_fresh("X-CODE= -X\n");
  EXPECT_EQ(cs.axis_sign, (std::array<int32_t, 3>{1, 0, 0}));
  // Reversing X alone flips the two planes that contain it, 17 and 18. The plane of Y and Z keeps
  // its sign.
  EXPECT_EQ(cs.plane_code, (std::array<int32_t, 3>{-17, -18, 19}));

  read_fresh("Z-CODE= -Z\nZ-CODE= Z\n");  // each line clears the sign first
  EXPECT_EQ(cs.axis_sign, (std::array<int32_t, 3>{0, 0, 0}));

  read_fresh("X-CODE= Z\n");  // slot 2 takes X; slot 0 keeps its letter
  EXPECT_EQ(cs.axis_letter, (std::array<char, 3>{'X', 'Y', 'X'}));
  EXPECT_EQ(cs.centre_letter, (std::array<char, 3>{'I', 'J', 'I'}));
}

TEST(derive_plane_codes, codes_and_xy_triple) {
  // The three codes stand for slots 0 and 1, slots 2 and 0, and slots 1 and 2, taken in that
  // order. Letters X,Z,Y make the first pair X,Z, which is plane Z,X turned round, so its code is
  // -18. A sign of 1 on a slot flips the two planes it is part of, and with 1,1,1 the two flips of
  // a plane cancel.
  struct Case {
    std::array<char, 3> letters;
    std::array<int32_t, 3> signs;
    std::array<int32_t, 3> codes;
    std::array<int32_t, 3> xy;
  };
  // The XY triple names the slot pair whose code is 17 or -17, in the order of that pair, and then
  // the remaining slot. For X,Z,Y that pair is slots 2 and 0, which gives 2,0,1.
  const Case cases[] = {
      {{'X', 'Y', 'Z'}, {0, 0, 0}, {17, 18, 19}, {0, 1, 2}},
      {{'Y', 'X', 'Z'}, {0, 0, 0}, {-17, -19, -18}, {0, 1, 2}},
      {{'Z', 'X', 'Y'}, {0, 0, 0}, {18, 19, 17}, {1, 2, 0}},
      {{'X', 'Z', 'Y'}, {0, 0, 0}, {-18, -17, -19}, {2, 0, 1}},
      {{'X', 'Y', 'Z'}, {1, 0, 0}, {-17, -18, 19}, {0, 1, 2}},
      {{'X', 'Y', 'Z'}, {0, 1, 0}, {-17, 18, -19}, {0, 1, 2}},
      {{'X', 'Y', 'Z'}, {0, 0, 1}, {17, -18, -19}, {0, 1, 2}},
      {{'X', 'Y', 'Z'}, {1, 1, 1}, {17, 18, 19}, {0, 1, 2}},
      {{'U', 'V', 'W'}, {0, 0, 0}, {-19, -19, -19}, {7, 8, 9}},  // no X-Y plane: triple kept
  };
  for (const Case& c : cases) {
    // The array has no closing null byte, so the length must be passed to the string.
    SCOPED_TRACE(std::string(c.letters.data(), 3));
    start_fresh();
    controller_settings.axis_letter = c.letters;
    controller_settings.axis_sign = c.signs;
    // The numbers 7, 8 and 9 are not slots. Finding them afterwards shows that the triple was left
    // alone, while in the other rows they must have been replaced.
    controller_settings.xy_axes = {7, 8, 9};
    derive_plane_codes();
    EXPECT_EQ(cs.plane_code, c.codes);
    EXPECT_EQ(cs.xy_axes, c.xy);
  }
}

// --- offset memory

TEST(read_controller_table, memory_lines) {
  read_fresh(
      "MEMORY D05= 1.5 0.02\n"
      "MEMORY D06= 1.500000,0.020000\n"
      "MEMORY D07= 1.5\t0.02\n"
      "MEMORY D08 = 2.5\n"
      "memory d09=3\n"
      "MEMORY H12= 100.25,-0.5\n"
      "MEMORY F100= 500\n"
      "MEMORY EXOFS= (1.5,2.5,3.5)\n"
      "MEMORY WK123= (1.0,2.0,3.0)\n"
      "MEMORY G54= (-10,-20,-30)\n"
      "MEMORY G59= (4,5,6)\n"
      "MEMORY REF-PT2= (7,8,9)\n"
      "MEMORY REF-PTX= (1,1,1)\n");  // any other character: REF-PT1
  // A blank, a comma and a tab between value and wear must all give the same two numbers.
  for (int d : {5, 6, 7}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(om.radius[d], 1.5f);
    EXPECT_EQ(om.radius_wear[d], 0.02f);
  }
  EXPECT_EQ(om.radius[8], 2.5f);
  EXPECT_EQ(om.radius_wear[8], 0.0f);
  EXPECT_EQ(om.radius[9], 3.0f);
  EXPECT_EQ(om.length[12], 100.25f);
  EXPECT_EQ(om.length_wear[12], -0.5f);
  EXPECT_EQ(om.feed[100], 500.0f);
  // EXOFS, G54 to G59 and the WK lines share one array. EXOFS is entry 0, G54 to G59 are entries 1
  // to 6, and WK123 is entry 123, so G54 and WK1 mean the same place.
  EXPECT_DOUBLE_EQ(om.work[0].y, 2.5);
  EXPECT_DOUBLE_EQ(om.work[123].x, 1.0);
  EXPECT_DOUBLE_EQ(om.work[123].y, 2.0);
  EXPECT_DOUBLE_EQ(om.work[123].z, 3.0);
  EXPECT_DOUBLE_EQ(om.work[1].z, -30.0);
  EXPECT_DOUBLE_EQ(om.work[6].x, 4.0);
  EXPECT_EQ(om.ref_point[1].defined, 1);
  EXPECT_EQ(om.ref_point[1].y, 8.0f);
  // Reference points are stored one below their number, so REF-PT2 is index 1. The line with X
  // falls back to point 1 and fills index 0, and index 2 shows that a point without a line stays
  // undefined.
  EXPECT_EQ(om.ref_point[0].defined, 1);
  EXPECT_EQ(om.ref_point[0].x, 1.0f);
  EXPECT_EQ(om.ref_point[2].defined, 0);
}

TEST(read_controller_table, memory_entries_outside_their_arrays_are_ignored) {
  read_fresh(
      "MEMORY D1000= 5\n"
      "MEMORY D-1= 5\n"
      "MEMORY H99999999999= 5\n"
      "MEMORY F1e10= 5\n"
      "MEMORY WK201= (1,2,3)\n"
      "MEMORY WK-3= (1,2,3)\n"
      "MEMORY G53= (1,2,3)\n"
      "MEMORY G510= (1,2,3)\n"
      "D1000=5\n");
  // The loops cover whole arrays because a wrong conversion could wrap or clamp a bad number into
  // a legal entry such as 0 or 999. Checking a few chosen entries would miss that.
  for (float v : om.radius) EXPECT_EQ(v, 0.0f);
  for (float v : om.length) EXPECT_EQ(v, 0.0f);
  for (float v : om.feed) EXPECT_EQ(v, 0.0f);
  for (const Vec3& w : om.work) EXPECT_TRUE(w.x == 0.0 && w.y == 0.0 && w.z == 0.0);
}

TEST(read_controller_table, short_offset_lines) {
  read_fresh(
      "D5=1.25\n"
      "H12 = 3 0.5\n"
      "F100=500\n"
      "d7=2\n"
      "D 8=1\n"                 // the digit must follow the letter
      "F=5\n"
      "DECIMAL POINT= YES\n"    // never a D line
      "H-CODE VALUE= AUTO\n"
      "FEEDRATE= INDIRECT\n");
  EXPECT_EQ(om.radius[5], 1.25f);
  EXPECT_EQ(om.length[12], 3.0f);
  EXPECT_EQ(om.length_wear[12], 0.5f);
  EXPECT_EQ(om.feed[100], 500.0f);
  EXPECT_EQ(om.radius[7], 2.0f);
  EXPECT_EQ(om.radius[8], 0.0f);
  // Entry 0 is where a word such as DECIMAL, or F= with no digit, would land if its missing number
  // were read as 0.
  EXPECT_EQ(om.radius[0], 0.0f);
  EXPECT_EQ(om.feed[0], 0.0f);
  EXPECT_EQ(cs.decimal_point, kDecimalPointYes);
  EXPECT_EQ(cs.h_code_auto, 1);
  EXPECT_EQ(cs.feedrate, kFeedIndirect);
}

TEST(classify_memory_line, kinds_entries_and_ranges) {
  struct Case {
    const char* line;
    int kind;
    int32_t entry;
    bool in_range;
  };
  // The entry is the number as written on the line and not the array index: G54 reports 4 although
  // its offset is stored at index 1. A line out of range still reports its kind and number, so a
  // caller must check in_range before it uses the entry.
  const Case cases[] = {
      {"MEMORY D05= 1\n", kMemoryD, 5, true},
      {"MEMORY = H999= 1\n", kMemoryH, 999, true},
      {"MEMORY F0= 1\n", kMemoryF, 0, true},
      {"MEMORY EXOFS= (1,2,3)\n", kMemoryExofs, 0, true},
      {"MEMORY WK200= (1,2,3)\n", kMemoryWk, 200, true},
      {"MEMORY WK201= (1,2,3)\n", kMemoryWk, 201, false},
      {"MEMORY G54= (1,2,3)\n", kMemoryG5, 4, true},
      {"MEMORY G53= (1,2,3)\n", kMemoryG5, 3, false},
      {"MEMORY REF-PT4= (1,2,3)\n", kMemoryRefPt, 4, true},
      {"MEMORY REF-PT5= (1,2,3)\n", kMemoryRefPt, 1, true},
      {"MEMORY XYZ= 1\n", kMemoryNone, 0, false},
      {"D05= 1\n", kMemoryNone, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const MemoryLine m = classify_memory_line(c.line);
    EXPECT_EQ(m.kind, c.kind);
    // For a line that is no memory line the kind is the whole answer. The other two fields are not
    // compared, so callers should not rely on them.
    if (c.kind == kMemoryNone) continue;
    EXPECT_EQ(m.entry, c.entry);
    EXPECT_EQ(m.in_range, c.in_range);
  }
  // The two classifiers divide the forms between them: the memory one refuses D05= 1 and this one
  // takes it. A lone D checks that nothing is read past the end of a one-character line.
  EXPECT_EQ(classify_short_offset_line("D05= 1\n").kind, kMemoryD);
  EXPECT_EQ(classify_short_offset_line("DECIMAL POINT\n").kind, kMemoryNone);
  EXPECT_EQ(classify_short_offset_line("D").kind, kMemoryNone);
}

// --- the sample table

TEST(read_controller_table, sample_table) {
  TempDir here(true);
  start_fresh();
  table_file_state.controller_table.path = sample_path("hanuc.ctl");
  ASSERT_EQ(read_controller_table(), kControllerTableDone);
  // The checks from here on pin values that are written in the sample table, so an edit to that
  // file may need the same edit here.
  EXPECT_EQ(cs.name, "HANUC 3-AXIS MC");
  EXPECT_EQ(cs.dialect.generic, 1);
  EXPECT_EQ(cs.unit, 1000);
  EXPECT_EQ(cs.decimal_point, kDecimalPointYes);
  EXPECT_EQ(cs.code_check, 0);
  EXPECT_EQ(cs.check_radius_offset_on, 1);
  ASSERT_EQ(cs.replace_pairs.size(), 3u);
  EXPECT_EQ(cs.replace_pairs[0].from, "G05.1Q1");
  EXPECT_EQ(cs.replace_pairs[0].to, "");
  EXPECT_EQ(cs.replace_pairs[2].to, "M06 ");
  EXPECT_EQ(cs.block_skip, (std::array<uint8_t, 10>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(cs.stop_option, kStopNormal);
  EXPECT_EQ(cs.stop_strings, (std::vector<std::string>{"M00", "M01"}));
  EXPECT_EQ(cs.eor, '%');
  EXPECT_DOUBLE_EQ(cs.cycle_clearance[3], 0.5);
  EXPECT_DOUBLE_EQ(cs.cycle_clearance[13], 1.0);
  // The table asks for the memory run type with no hook installed, so the read also has to finish
  // when there is nothing to call for the subprogram index.
  EXPECT_EQ(cs.run_type_memory, 1);
  EXPECT_EQ(cs.offset_memory_type, kOffsetMemoryC);
  EXPECT_EQ(cs.r_tolerance, 0.01f);
  EXPECT_EQ(om.radius[2], 3.0f);
  EXPECT_EQ(om.radius_wear[2], 0.01f);
  EXPECT_EQ(om.radius_wear[11], -0.02f);
  EXPECT_EQ(om.length[1], 0.0f);
  EXPECT_EQ(om.length_wear[2], 0.05f);
  EXPECT_EQ(om.feed[2], 1200.0f);
  EXPECT_DOUBLE_EQ(om.work[1].x, -250.0);
  EXPECT_DOUBLE_EQ(om.work[3].z, -250.0);
  EXPECT_DOUBLE_EQ(om.active_origin.y, -150.0);
  EXPECT_EQ(om.ref_point[1].defined, 1);
  EXPECT_EQ(om.ref_point[1].x, -500.0f);
  EXPECT_TRUE(cs.wait_m_codes.empty());
}

TEST(read_controller_table, sample_comment_lines_match_no_key) {
  // Reading only the sample's notes must leave every default in place.
  const std::string sample = read_file(sample_path("hanuc.ctl"));
  // An empty sample would make the test pass without checking a note. It would also stand for a
  // sample path that could not be read.
  ASSERT_FALSE(sample.empty());
  std::string notes;
  std::size_t start = 0;
  while (start < sample.size()) {
    std::size_t end = sample.find('\n', start);
    // When the last line has no line end, the end is set to its last byte. The length end - start
    // + 1 then still covers the whole line, and the next start equals the size, which ends the
    // loop.
    if (end == std::string::npos) end = sample.size() - 1;
    if (sample[start] == ';') notes += sample.substr(start, end - start + 1);
    start = end + 1;
  }
  ASSERT_FALSE(notes.empty());
  // Reading an empty table gives the baseline. It is kept as text because the next read overwrites
  // the live settings.
  read_fresh("");
  const std::string empty_read = describe(controller_settings);
  read_fresh(notes);
  EXPECT_EQ(describe(controller_settings), empty_read);
  // The description covers the settings but not the offset memory, so the arrays are checked
  // apart. A note mistaken for an offset line would show up here.
  for (float v : om.radius) EXPECT_EQ(v, 0.0f);
  for (float v : om.length) EXPECT_EQ(v, 0.0f);
  for (float v : om.feed) EXPECT_EQ(v, 0.0f);
}
