// The command-line parser: random option sets written as argument vectors
// and read back into the same options and records (writer against
// reader), a table of the forms and edge cases, the rules after the scan,
// and the numbers it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/text.h"
#include "support/test_support.h"
#include "ui/batch/command_line.h"
#include "ui/run_fixture.h"
#include "ui/state.h"
#include "work/state.h"

namespace {

using Items = std::vector<std::string>;

// Every test reads its results from process-wide records such as command_line_options,
// ini_settings and work_definition, not from a returned object. The resets before and after each
// test keep one command line's leftovers out of the next test.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    run_fixture::reset_run_subsystems();
    reset_work_state();
    // The items name these files without a directory. The parser tries to open an NC path:
    // "nowhere.nc" ends up with an empty nc_path, so each test that expects a kept path needs its
    // file here. The second name is the one rebuilt from the four items "with", "blanks", "in" and
    // "it.nc".
    dir_.write("prog.nc", "%\nO1\nM30\n%\n");
    dir_.write("with blanks in it.nc", "%\nO1\nM30\n%\n");
  }
  void TearDown() override {
    reset_work_state();
    run_fixture::reset_run_subsystems();
  }
  // Resets before parsing, so a loop can call this for many command lines and each starts from the
  // defaults. The checks for a case must run before the next call, which wipes what they read. The
  // result is 0 when the parser had nothing to complain about.
  int parse(const Items& items) {
    run_fixture::reset_run_subsystems();
    reset_work_state();
    return parse_command_line(items);
  }
  TempDir dir_{true};
};

// Numbers are later compared with EXPECT_EQ, so the text must read back to the very same double.
// That matters most for the box's high corner, which is a sum and may need more than two decimals.
std::string num(double v) { return format_shortest(v); }

// ---------------------------------------------------------------------------
// Writer against reader

// One generated option set: what the writer puts on the command line, and
// the options and records the reader must arrive at.
struct Generated {
  // One element per argument, in command-line order and without quoting, so an option and its
  // value may be one element or two.
  Items items;
  CommandLineOptions options;
  // These records start at their defaults and the writer changes just the fields its options
  // touch. Comparing them afterwards therefore also catches an option that writes into a record it
  // has no business with.
  IniSettings ini;
  WorkDefinition box;
  AxisSwing swing;
  WorkOperationSettings operations;  // the move's distance or new corner
  // Zero means that no -F was written; the generated heights start at 1, so the two cannot be
  // confused.
  int32_t font_height = 0;
};

// An aggregate whose first member is the engine, as the test builds it with
// Generator{std::mt19937(4321)}. The sets repeat from run to run with one standard library, though
// another may map the same engine output to other values. Adding or removing a draw anywhere
// shifts the sets that follow.
struct Generator {
  std::mt19937 rng;
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  // Both ends are included, so an index into a table of 15 rows is pick(0, 14). A new row needs
  // the upper bound raised as well, or it is never drawn.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool coin() { return pick(0, 1) == 1; }
  // Two decimals: what a user types; exact through the text either way.
  double typed(double lo, double hi) { return std::round(real(lo, hi) * 100.0) / 100.0; }
};

// A table file: as an item by its ending, or after its option letter
// (with the ending appended by the reader when left off).
void add_table(Generator& g, Generated& out, const char* ending, const char* letter, std::string& path,
               int32_t& given) {
  // The stem starts with a small t, which keeps "-I" joined to the name, as in "-Itable7",
  // distinct from "-IC", the option for the colour file.
  std::string name = "table" + std::to_string(g.pick(1, 99));
  if (g.coin()) {
    name += ending;
    out.items.push_back(name);
  } else {
    // The same table can be written as "table7.INI", as "-I" followed by "table7", or as
    // "-Itable7". All three must end in the path "table7.INI".
    const bool spaced = g.coin();
    const std::string option = std::string("-") + letter;
    if (spaced) {
      out.items.push_back(option);
      out.items.push_back(name);
    } else {
      out.items.push_back(option + name);
    }
    name += ending;
  }
  path = name;
  given = 1;
}

// Each option is present or absent on its own coin, so the sets range from none of these options
// to all of them. The expected value is filled in beside the text that asks for it; change both
// together.
void add_common(Generator& g, Generated& out) {
  CommandLineOptions& o = out.options;
  if (g.coin()) add_table(g, out, ".INI", "I", o.ini_file_name, o.ini_given);
  if (g.coin()) add_table(g, out, ".CTL", "C", o.controller_table_path, o.controller_table_given);
  if (g.coin()) add_table(g, out, ".MTL", "M", o.machine_table_path, o.machine_table_given);
  if (g.coin()) {
    // Starts at 1 because 0 is what tool_number holds when the table is given without a tool, as
    // the "-Tatc" case shows.
    const int tool = g.pick(1, 40);
    out.items.push_back("-T");
    out.items.push_back("tools.ttl," + std::to_string(tool));
    o.tool_table_path = "tools.ttl";
    o.tool_table_given = 1;
    o.tool_number = tool;
  }
  if (g.coin()) {
    out.items.push_back("-IC");
    out.items.push_back("colours");
    o.color_file_path = "colours.CTC";
    o.color_file_given = 1;
  }
  if (g.coin()) {
    // The two lower bounds differ on purpose: a work pitch of 0 is refused, as in "-P(0,1)", while
    // a move pitch of 0 is accepted and just a negative one is refused.
    const double work = g.typed(0.01, 5.0), move = g.typed(0.0, 5.0);
    out.items.push_back("-P(" + num(work) + "," + num(move) + ")");
    // The single work value lands in two fields, so "-P(0.5,2)" must leave both work_pitch and
    // user_pitch at 0.5 and move_pitch at 2.
    out.ini.work_pitch = out.ini.user_pitch = work;
    out.ini.move_pitch = move;
    out.ini.auto_pitch = out.ini.auto_move_pitch = 0;
    o.pitches_given = 1;
  }
  if (g.coin()) {
    // Braced initialisers are evaluated from left to right, so the three draws fall to x, y and z
    // in a fixed order. Function arguments would not promise that.
    const Vec3 p{g.typed(-500, 500), g.typed(-500, 500), g.typed(-500, 500)};
    out.items.push_back("-S(" + num(p.x) + "," + num(p.y) + "," + num(p.z) + ")");
    out.ini.control_point = p;
    o.start_point_given = 1;
  }
  if (g.coin()) {
    // A window may start left of or above the origin, hence the negative positions, but a width or
    // height of 0 is refused. The values are whole numbers because "-(1.5,2,3,4)" is refused too.
    const int x = g.pick(-100, 2000), y = g.pick(-100, 2000), w = g.pick(1, 3000), h = g.pick(1, 3000);
    out.items.push_back("-(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                        std::to_string(h) + ")");
    out.ini.window_x = x, out.ini.window_y = y, out.ini.window_width = w, out.ini.window_height = h;
    o.placement_given = 1;
  }
  if (g.coin()) {
    // Covers the whole accepted range: 0 and 201 are among the refused values further down.
    out.font_height = g.pick(1, 200);
    out.items.push_back("-F" + std::to_string(out.font_height));
  }
  if (g.coin()) {
    // Two digits at most, since "-G123" is refused. Without this option the field stays at -1, so
    // 0 is a real processor number and not a sign of absence.
    o.processor_number = g.pick(0, 99);
    out.items.push_back("-g" + std::to_string(o.processor_number));
  }
}

// The model: a file item, "-D name", a flipped or a swung load.
void add_model(Generator& g, Generated& out) {
  CommandLineOptions& o = out.options;
  const int form = g.pick(0, 3);
  const std::string base = "part" + std::to_string(g.pick(1, 9));
  o.model_given = 1;
  if (form == 0) {
    // An ending that is already there must be kept exactly as typed, capitals included. The next
    // form leaves it off, and the reader then adds ".DMF".
    o.model_path = base + (g.coin() ? ".stl" : ".DMFZ");
    out.items.push_back(o.model_path);
  } else if (form == 1) {
    out.items.push_back("-D");
    out.items.push_back(base);
    o.model_path = base + ".DMF";
  } else if (form == 2) {
    const bool x = g.coin();
    std::string flags;
    // The digit at position k belongs to reverse_keep[k], so "101" after "-DPX" must read as {1,
    // 0, 1}. The writer puts down all three digits; the form without them is left to the case
    // table.
    for (int k = 0; k < 3; ++k) {
      const bool keep = g.coin();
      o.reverse_keep[static_cast<std::size_t>(k)] = keep ? 1 : 0;
      flags += keep ? '1' : '0';
    }
    out.items.push_back(std::string("-DP") + (x ? "X" : "Y") + flags);
    out.items.push_back(base + ".dmf");
    o.reverse_load = 1;
    o.reverse_axis = x ? 1 : 2;
    o.model_path = base + ".dmf";
  } else {
    const int axis = g.pick(0, 2);
    const double a = g.typed(-100, 100), b = g.typed(-100, 100), angle = g.typed(-180, 180);
    // Adding the axis number to 'X' gives the letter, so axis 1 writes "-DY(". The model name
    // follows the closing bracket in the same item, unlike the flip, where it is the next item.
    out.items.push_back(std::string("-D") + static_cast<char>('X' + axis) + "(" + num(a) + "," + num(b) + "," +
                        num(angle) + ")" + base + ".dmf");
    o.model_path = base + ".dmf";
    o.swing = 1;
    o.swing_axis = axis;
    o.swing_centre_a = a;
    o.swing_centre_b = b;
    o.swing_angle = angle;
    // The angle is in degrees on the command line, and its sine and cosine are expected in both
    // the options and the swing record. They are computed here independently of the reader.
    o.swing_sine = std::sin(angle * M_PI / 180.0);
    o.swing_cosine = std::cos(angle * M_PI / 180.0);
    out.swing.axis = axis;
    // The two centre values fill the coordinates other than the swing axis, in x, y, z order, and
    // the axis itself gets 0. With axis 1 and the values 10 and 20 the centre is (10, 0, 20).
    out.swing.centre = axis == 0 ? Vec3{0, a, b} : axis == 1 ? Vec3{a, 0, b} : Vec3{a, b, 0};
    out.swing.angle = angle;
    out.swing.sine = o.swing_sine;
    out.swing.cosine = o.swing_cosine;
  }
}

void add_output(Generator& g, Generated& out) {
  struct Kind {
    const char* written;
    const char* kept;
    int kind;
  };
  // The part after the comma selects the format and must not remain in the path: "out.stl,b" is
  // kept as "out.stl" with kind 3, and ",B2" gives kind 4. Without an ending the name gains
  // ".DMF". Letter case in the ending is kept but does not change the kind.
  static const Kind kinds[] = {{"out", "out.DMF", 1},          {"out.dmfz", "out.dmfz", 1},
                               {"out.STL", "out.STL", 2},      {"out.stl,b", "out.stl", 3},
                               {"out.stl,B2", "out.stl", 4},   {"out.wrl", "out.wrl", 5},
                               {"out.WRL,z", "out.WRL", 6}};
  const Kind& k = kinds[g.pick(0, 6)];
  out.items.push_back(g.coin() ? std::string("-O") + k.written : "-o");
  // The last item tells which way the coin fell. The joined form can never equal "-o", because it
  // starts with a capital O and has a name after it, so the separate name is added exactly when it
  // is needed.
  if (out.items.back() == "-o") out.items.push_back(k.written);
  out.options.output_model_path = k.kept;
  out.options.output_kind = k.kind;
}

// A run job: the NC program, a run level with its suffixes, a report, the
// output model, a model or a work box.
Generated generate_run_job(Generator& g) {
  // The options are chosen so that the rules after the scan drop none of them, since the reader
  // must return exactly what was written. The program file has to exist, and the run level has to
  // allow an output model.
  Generated out;
  CommandLineOptions& o = out.options;
  add_common(g, out);
  o.nc_given = 1;
  o.nc_path = "prog.nc";
  out.items.push_back("prog.nc");
  struct Level {
    const char* suffix;
    int level, fast, no_open, plugin;
  };
  // Levels start at 2 because an output with a lower run level is dropped. The plug-in suffix s
  // appears on levels 4 and 5 alone, as "-X3s1" is refused. The letters may come in either order,
  // and s without a digit means plug-in 1. The n suffix sets no_open_check_result up to level 4
  // and no_open_limit_files from level 5.
  static const Level levels[] = {
      {"", 2, 0, 0, 0},   {"", 3, 0, 0, 0},   {"fn", 3, 1, 1, 0}, {"NF", 3, 1, 1, 0}, {"f", 4, 1, 0, 0},
      {"s2n", 4, 0, 1, 2}, {"ns3", 4, 0, 1, 3}, {"sn", 4, 0, 1, 1}, {"s", 4, 0, 0, 1}, {"", 5, 0, 0, 0},
      {"fn", 5, 1, 1, 0}, {"s1", 5, 0, 0, 1}, {"n", 6, 0, 1, 0},  {"f", 6, 1, 0, 0},  {"", 7, 0, 0, 0}};
  const Level& l = levels[g.pick(0, 14)];
  out.items.push_back(std::string(g.coin() ? "-X" : "-x") + std::to_string(l.level) + l.suffix);
  o.run_level = l.level;
  o.fast_run = l.fast;
  o.simulation_plugin = l.plugin;
  (l.level <= 4 ? o.no_open_check_result : o.no_open_limit_files) = l.no_open;
  // Level 5 already asks for an error exit code but is not a batch run; batch starts at level 6. A
  // report in mode 6 turns batch on at lower levels too, which is why it is set again below.
  o.error_exit_code = l.level >= 5 ? 1 : 0;
  o.batch = l.level >= 6 ? 1 : 0;
  const int report = g.pick(0, 3);
  if (report == 1) out.items.push_back("-V"), o.report_mode = 1;
  if (report == 2) out.items.push_back("-va"), o.report_mode = 1, o.report_after_run = 1;
  if (report == 3) out.items.push_back("-V6"), o.report_mode = 6, o.batch = 1;
  if (g.coin()) add_output(g, out);
  // A model and a work box are alternatives here, because both are written with -D. About half the
  // jobs get a model, a quarter a box and a quarter neither.
  if (g.coin()) {
    add_model(g, out);
  } else if (g.coin()) {
    const Vec3 lo{g.typed(-100, 0), g.typed(-100, 0), g.typed(-100, 0)};
    // Each side is at least 1 long, so the high corner stays above the low one. The command line
    // gives the high corner first, and a box such as "-D(0,100,30,100,0,0)", whose first x is
    // below its second, is refused.
    const Vec3 hi{lo.x + g.typed(1, 200), lo.y + g.typed(1, 200), lo.z + g.typed(1, 200)};
    out.items.push_back("-D(" + num(hi.x) + "," + num(hi.y) + "," + num(hi.z) + "," + num(lo.x) + "," + num(lo.y) +
                        "," + num(lo.z) + ")");
    out.box.min_corner = lo;
    out.box.max_corner = hi;
    o.work_box_given = 1;
  }
  return out;
}

// A batch operation on a model, saved to the output model.
Generated generate_operation(Generator& g) {
  // An operation always gets a model and an output: without an output a merge is dropped and its
  // job fails. There is no NC program here, so run_level keeps its default.
  Generated out;
  CommandLineOptions& o = out.options;
  add_common(g, out);
  add_model(g, out);
  add_output(g, out);
  o.batch = 1;
  // Eight equally likely draws for seven branches: 6 and 7 both reach the default, giving
  // difference painting, the form with the most parts, twice the share of the others.
  switch (g.pick(0, 7)) {
    case 0: {
      // The kind is the digit plus 0 for N, 10 for Z or 20 for H, and a missing digit counts as 1.
      // The value goes into its own item because a joined one could be taken for that digit:
      // "-XON25" reads as kind 2 with the value 5.
      static const std::pair<const char*, int> kinds[] = {{"N", 1}, {"N2", 2}, {"n3", 3}, {"Z", 11},
                                                          {"Z2", 12}, {"H", 21}, {"H2", 22}, {"h3", 23}};
      const auto& k = kinds[g.pick(0, 7)];
      const double v = g.typed(-20, 20);
      out.items.push_back(std::string("-XO") + k.first);
      out.items.push_back(num(v));
      o.offset_kind = k.second;
      // The record holds a float, so the wanted value is narrowed the same way; otherwise a value
      // such as 0.1 would fail the exact comparison.
      out.ini.offset_value = static_cast<float>(v);
      break;
    }
    case 1: {
      const bool high = g.coin();
      out.items.push_back(high ? "-XAH" : "-XAL");
      out.items.push_back("other");
      o.merge_priority = high ? 1 : -1;
      o.merge_model_name = "other.DMF";
      break;
    }
    case 2: {
      const bool by = g.coin();
      const Vec3 d{g.typed(-50, 50), g.typed(-50, 50), g.typed(-50, 50)};
      out.items.push_back(std::string(by ? "-XMS(" : "-XMO(") + num(d.x) + "," + num(d.y) + "," + num(d.z) + ")");
      // "-XMS" gives a distance to move by and "-XMO" the place to move to. Just one of the two
      // record fields is set and both are compared later, so a value put in the wrong one is
      // noticed.
      o.move_mode = by ? 1 : 2;
      o.move_values = d;
      (by ? out.operations.move_distance : out.operations.move_target) = d;
      break;
    }
    case 3:
      o.rotate_mode = g.pick(1, 5);
      out.items.push_back("-XR" + std::to_string(o.rotate_mode));
      break;
    case 4:
      o.paint_kind = g.pick(1, 2);
      out.items.push_back(o.paint_kind == 1 ? "-XPP" : "-XPC");
      break;
    case 5:
      // Pen 8 stands for all pens and can be written just as "A": "-XPAC" is accepted but "-XP8C"
      // is refused.
      o.strip_pen = g.pick(1, 8);
      out.items.push_back(o.strip_pen == 8 ? "-XPAC" : "-XP" + std::to_string(o.strip_pen) + "C");
      break;
    default: {
      DifferencePaintSettings& d = out.ini.difference;
      std::string text = "-XD";
      // The sign belongs to the area and not to the margin, which is drawn from 0 upwards.
      // "-XD-0.25" therefore means area -1 with margin 0.25, and no sign means the same as a plus.
      d.area = g.coin() ? -1 : 1;
      if (d.area < 0) text += "-";
      else if (g.coin()) text += "+";
      d.margin = g.typed(0, 2);
      text += num(d.margin);
      // Anything after the margin follows the direction letter, as a pen's
      // digits would otherwise continue the margin.
      d.direction = g.pick(0, 1);
      d.pen_mode = g.pick(0, 1);
      d.pen = d.pen_mode ? g.pick(1, 7) : 1;
      d.unmark_others = g.coin() ? 1 : 0;
      d.spread_radius = g.coin() ? g.typed(0.01, 3) : 0.0;
      // A pen digit switches pen_mode on, while "p" and nothing both mean mode 0. Area -1, margin
      // 0.25, direction 1, pen 7, the others left marked and a radius of 1.5 give
      // "-XD-0.25n7k,1.5".
      std::string after = d.pen_mode ? std::to_string(d.pen) : g.coin() ? "p" : "";
      if (!d.unmark_others) after += "k";
      if (d.spread_radius != 0.0) after += "," + num(d.spread_radius);
      if (d.direction == 1) text += "n";
      else if (!after.empty() || g.coin()) text += "h";
      text += after;
      out.items.push_back(text);
      o.difference_paint = 1;
    }
  }
  return out;
}

void expect_same_options(const CommandLineOptions& a, const CommandLineOptions& b, const std::string& line) {
  SCOPED_TRACE(line);
// A macro, so that a failure prints the name of the field. A new option field has to be added to
// the list below by hand, or a difference in it goes unnoticed.
#define KORVAN_SAME(field) EXPECT_EQ(a.field, b.field) << #field
  KORVAN_SAME(ini_file_name); KORVAN_SAME(ini_given); KORVAN_SAME(color_file_path);
  KORVAN_SAME(color_file_given); KORVAN_SAME(tool_table_path); KORVAN_SAME(tool_table_given);
  KORVAN_SAME(tool_number); KORVAN_SAME(controller_table_path); KORVAN_SAME(controller_table_given);
  KORVAN_SAME(machine_table_path); KORVAN_SAME(machine_table_given); KORVAN_SAME(work_box_given);
  KORVAN_SAME(basis_model_name); KORVAN_SAME(start_point_given); KORVAN_SAME(pitches_given);
  KORVAN_SAME(offset_kind); KORVAN_SAME(difference_paint); KORVAN_SAME(placement_given); KORVAN_SAME(batch);
  KORVAN_SAME(nc_path); KORVAN_SAME(nc_given); KORVAN_SAME(run_level); KORVAN_SAME(no_open_check_result);
  KORVAN_SAME(no_open_limit_files); KORVAN_SAME(error_exit_code); KORVAN_SAME(exit_code);
  KORVAN_SAME(model_path); KORVAN_SAME(model_given); KORVAN_SAME(merge_model_name); KORVAN_SAME(reverse_load);
  KORVAN_SAME(reverse_axis); KORVAN_SAME(reverse_keep); KORVAN_SAME(swing); KORVAN_SAME(swing_axis);
  KORVAN_SAME(swing_centre_a); KORVAN_SAME(swing_centre_b); KORVAN_SAME(swing_angle);
  KORVAN_SAME(output_model_path); KORVAN_SAME(output_kind); KORVAN_SAME(processor_number);
  KORVAN_SAME(fast_run); KORVAN_SAME(simulation_plugin); KORVAN_SAME(report_mode); KORVAN_SAME(report_after_run);
  KORVAN_SAME(merge_priority); KORVAN_SAME(move_mode); KORVAN_SAME(move_values); KORVAN_SAME(rotate_mode);
  KORVAN_SAME(paint_kind); KORVAN_SAME(strip_pen); KORVAN_SAME(modifier_slot); KORVAN_SAME(problems);
#undef KORVAN_SAME
  // Both sides work these out from the angle, so the last bits may differ. The other numbers are
  // only carried through text and must match exactly.
  EXPECT_NEAR(a.swing_sine, b.swing_sine, 1e-12);
  EXPECT_NEAR(a.swing_cosine, b.swing_cosine, 1e-12);
}

// The brackets show where one argument ends and the next begins, which blanks alone would hide:
// "-T" and "tools.ttl,5" as two items print as "[-T] [tools.ttl,5]".
std::string joined(const Items& items) {
  std::string line;
  for (const std::string& i : items) line += "[" + i + "] ";
  return line;
}

TEST_F(CommandLine, generated_option_sets_read_back_into_the_same_options_and_records) {
  Generator g{std::mt19937(4321)};
  for (int n = 0; n < 400; ++n) {
    // Every third set is a model operation: 133 of the 400, against 267 run jobs.
    Generated want = n % 3 == 2 ? generate_operation(g) : generate_run_job(g);
    // What the writer leaves alone comes from a fresh reset.
    IniSettings ini_wanted = want.ini;
    const int problems = parse(want.items);
    const std::string line = joined(want.items);
    EXPECT_EQ(problems, 0) << line;
    expect_same_options(command_line_options, want.options, line);
    // Each generated set leaves something to do at start-up, a program to open or a model to work
    // on, so this is 1 throughout. The rules test has the command lines that leave it at 0.
    EXPECT_EQ(main_window.startup_action_pending, 1) << line;
    EXPECT_EQ(main_window.font_height_given, want.font_height) << line;
    EXPECT_EQ(work_definition.min_corner, want.box.min_corner) << line;
    EXPECT_EQ(work_definition.max_corner, want.box.max_corner) << line;
    const IniSettings& s = ini_settings;
    EXPECT_EQ(s.work_pitch, ini_wanted.work_pitch) << line;
    EXPECT_EQ(s.user_pitch, ini_wanted.user_pitch) << line;
    EXPECT_EQ(s.move_pitch, ini_wanted.move_pitch) << line;
    EXPECT_EQ(s.control_point, ini_wanted.control_point) << line;
    EXPECT_EQ(s.window_x, ini_wanted.window_x) << line;
    EXPECT_EQ(s.window_y, ini_wanted.window_y) << line;
    EXPECT_EQ(s.window_width, ini_wanted.window_width) << line;
    EXPECT_EQ(s.window_height, ini_wanted.window_height) << line;
    EXPECT_EQ(s.offset_value, ini_wanted.offset_value) << line;
    EXPECT_EQ(s.difference, ini_wanted.difference) << line;
    EXPECT_EQ(axis_swing.axis, want.swing.axis) << line;
    EXPECT_EQ(axis_swing.centre, want.swing.centre) << line;
    EXPECT_EQ(axis_swing.angle, want.swing.angle) << line;
    EXPECT_NEAR(axis_swing.sine, want.swing.sine, 1e-12) << line;
    EXPECT_NEAR(axis_swing.cosine, want.swing.cosine, 1e-12) << line;
    EXPECT_EQ(work_operation_settings.move_distance, want.operations.move_distance) << line;
    EXPECT_EQ(work_operation_settings.move_target, want.operations.move_target) << line;
    // The checks above do not stop the test by themselves. Ending at the first bad set keeps the
    // log to one command line instead of repeating the same fault in hundreds.
    if (HasFailure()) break;
  }
}

// ---------------------------------------------------------------------------
// The forms and edge cases

struct FormCase {
  const char* what;
  Items items;
  // The lambdas receive the options but many also read global records such as ini_settings, so
  // each must run straight after its own command line was parsed.
  std::function<void(const CommandLineOptions&)> check;
};

TEST_F(CommandLine, forms_and_edge_cases) {
  const std::vector<FormCase> cases = {
      {"fast and no check result, either order", {"prog.nc", "-X3fn"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.run_level, 3); EXPECT_EQ(o.fast_run, 1);
                                         EXPECT_EQ(o.no_open_check_result, 1); }},
      {"nf", {"prog.nc", "-X3nf"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.fast_run, 1); EXPECT_EQ(o.no_open_check_result, 1); }},
      {"a bare s is plug-in 1", {"prog.nc", "-X4s"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.run_level, 4); EXPECT_EQ(o.simulation_plugin, 1);
                                         EXPECT_EQ(o.batch, 0); }},
      {"ns2", {"prog.nc", "-X4ns2"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.simulation_plugin, 2); EXPECT_EQ(o.no_open_check_result, 1); }},
      {"s2n", {"prog.nc", "-X4s2n"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.simulation_plugin, 2); EXPECT_EQ(o.no_open_check_result, 1); }},
      {"level 5: exit code flag, the limit files not opened, no batch", {"prog.nc", "-X5n"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.run_level, 5); EXPECT_EQ(o.error_exit_code, 1);
                                         EXPECT_EQ(o.no_open_limit_files, 1); EXPECT_EQ(o.no_open_check_result, 0);
                                         EXPECT_EQ(o.batch, 0); }},
      {"level 6 and 7 are batch", {"prog.nc", "-X7"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.run_level, 7); EXPECT_EQ(o.batch, 1); }},
      {"the level in the next item", {"prog.nc", "-X", "6"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.run_level, 6); EXPECT_EQ(o.batch, 1); }},
      {"offset N2 with its value in the item", {"m.dmf", "-XON25", "-Oout"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.offset_kind, 2); EXPECT_EQ(ini_settings.offset_value, 5.0f); }},
      {"offset N with a value starting with 2 in the next item", {"m.dmf", "-XON", "2.5", "-Oout"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.offset_kind, 1); EXPECT_EQ(ini_settings.offset_value, 2.5f); }},
      {"difference paint with every part", {"m.dmf", "-XD-0.25n07k,1.5", "-Oout"},
       [](const CommandLineOptions& o) {
         // The text "-XD-0.25n07k,1.5" splits into the area sign, the margin 0.25, the direction
         // n, pen 07 read as 7, the k that clears unmark_others, and the radius after the comma.
         EXPECT_EQ(o.difference_paint, 1);
         const DifferencePaintSettings& d = ini_settings.difference;
         EXPECT_EQ(d.area, -1); EXPECT_EQ(d.margin, 0.25); EXPECT_EQ(d.direction, 1); EXPECT_EQ(d.pen_mode, 1);
         EXPECT_EQ(d.pen, 7); EXPECT_EQ(d.unmark_others, 0); EXPECT_EQ(d.spread_radius, 1.5); }},
      {"difference paint with only the margin", {"m.dmf", "-XD0.1", "-Oout"},
       [](const CommandLineOptions&) {
         const DifferencePaintSettings& d = ini_settings.difference;
         EXPECT_EQ(d.area, 1); EXPECT_EQ(d.margin, 0.1); EXPECT_EQ(d.direction, 0); EXPECT_EQ(d.pen_mode, 0);
         EXPECT_EQ(d.unmark_others, 1); EXPECT_EQ(d.spread_radius, 0.0); }},
      {"binary big-endian STL", {"m.dmf", "-O", "name.STL,b2"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.output_kind, 4); EXPECT_EQ(o.output_model_path, "name.STL");
                                         EXPECT_EQ(o.batch, 1); }},
      {"the work box from (0,0,0) to (100,100,30)", {"prog.nc", "-D(100,100,30,0,0,0)"},
       [](const CommandLineOptions& o) {
         // A bracket directly after -D means a box and not a model name, so model_given has to
         // stay 0. The first three numbers are the high corner.
         EXPECT_EQ(o.work_box_given, 1); EXPECT_EQ(o.model_given, 0);
         EXPECT_EQ(work_definition.min_corner, (Vec3{0, 0, 0}));
         EXPECT_EQ(work_definition.max_corner, (Vec3{100, 100, 30})); }},
      {"a flip with keep flags", {"-DPX101", "m.dmf"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.reverse_axis, 1); EXPECT_EQ(o.model_path, "m.dmf");
                                         EXPECT_EQ(o.reverse_keep, (std::array<int32_t, 3>{1, 0, 1})); }},
      {"a flip without keep flags", {"-DPY", "m"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.reverse_axis, 2); EXPECT_EQ(o.model_path, "m.DMF");
                                         EXPECT_EQ(o.reverse_keep, (std::array<int32_t, 3>{0, 0, 0})); }},
      {"a swing about Y with its sine and cosine", {"-DY(10,20,45)m.dmf"},
       [](const CommandLineOptions& o) {
         EXPECT_EQ(o.swing_axis, 1); EXPECT_EQ(axis_swing.centre, (Vec3{10, 0, 20}));
         EXPECT_NEAR(o.swing_sine, std::sqrt(0.5), 1e-15); EXPECT_NEAR(o.swing_cosine, std::sqrt(0.5), 1e-15); }},
      {"a swing without values turns by 90 degrees", {"-DZ", "m.stl"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.swing_axis, 2); EXPECT_EQ(o.swing_angle, 90.0);
                                         EXPECT_NEAR(o.swing_sine, 1.0, 1e-15); }},
      {"-D X1.dmf names the model X1.dmf and is no swing", {"-D", "X1.dmf"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.model_path, "X1.dmf"); EXPECT_EQ(o.swing, 0); }},
      {"the tool table with the tool to start with", {"-T", "atc.ttl,5"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.tool_table_path, "atc.ttl"); EXPECT_EQ(o.tool_number, 5); }},
      {"the tool table without its ending", {"-Tatc"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.tool_table_path, "atc.TTL"); EXPECT_EQ(o.tool_number, 0); }},
      {"the colour file", {"-IC", "colours.ctc"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.color_file_path, "colours.ctc"); EXPECT_EQ(o.color_file_given, 1);
                                         // Checks that "-IC" is not taken for "-I" with a settings
                                         // file called C.
                                         EXPECT_EQ(o.ini_given, 0); }},
      {"an NC path with blanks in several items", {"with", "blanks", "in", "it.nc", "-X2"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.nc_path, "with blanks in it.nc"); EXPECT_EQ(o.run_level, 2); }},
      {"an NC path that never opens is emptied, its flag kept", {"nowhere.nc", "-X6"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.nc_path, ""); EXPECT_EQ(o.nc_given, 1);
                                         EXPECT_EQ(o.run_level, 6); }},
      {"the only file of a kind that counts is the first", {"a.ini", "b.ini", "x.ttl", "y.TTL"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.ini_file_name, "a.ini"); EXPECT_EQ(o.tool_table_path, "x.ttl"); }},
      {"a .lnk item is examined by its own name", {"prog.lnk"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.nc_given, 1); EXPECT_EQ(o.nc_path, ""); }},
      {"a report without a run ends by itself", {"prog.nc", "-V5"},
       [](const CommandLineOptions& o) { EXPECT_EQ(o.report_mode, 5); EXPECT_EQ(o.run_level, -1);
                                         // This call reads the global options, so it speaks for
                                         // the command line just parsed. A run level of -1 means
                                         // that no run was asked for.
                                         EXPECT_TRUE(command_line_job_ends_by_itself()); }},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    parse(c.items);
    EXPECT_TRUE(command_line_options.problems.empty()) << joined(command_line_options.problems);
    c.check(command_line_options);
  }
}

// The rules after the scan, each with a command line that shows it.
TEST_F(CommandLine, rules_after_the_scan) {
  struct RuleCase {
    const char* what;
    Items items;
    // The rows fill these by position and all are int, so two swapped values would still compile.
    // A run_level of -1 stands for no run, and pending is the expected startup_action_pending.
    int run_level, nc_given, batch, output_kind, report_mode, pending;
  };
  // Dropping one thing need not undo another: "-X6" without a program loses its run level, yet
  // batch stays 1. The item after "-XAL" or "-XAH" is the merge partner, so with "-XAL", "m.dmf"
  // there is no model to merge into, while "o.dmf", "m.dmf" supplies both.
  const std::vector<RuleCase> cases = {
      {"no NC program, no run", {"-X6"}, -1, 0, 1, 0, 0, 0},
      {"a merge without an output model is dropped with the NC program", {"prog.nc", "-XAL", "m.dmf"},
       -1, 0, 1, 0, 0, 0},
      {"a merge with model and output drops the NC program", {"prog.nc", "-XAH", "o.dmf", "m.dmf", "-Oout.dmf"},
       -1, 0, 1, 1, 0, 1},
      {"an output without a run and with an NC program is dropped", {"prog.nc", "-Oout.stl"}, -1, 1, 0, 0, 0, 1},
      {"an output with only a model converts in batch mode", {"m.dmf", "-Oout.stl,b"}, -1, 0, 1, 3, 0, 1},
      {"an output without model or program is dropped", {"-Oout.stl"}, -1, 0, 0, 0, 0, 0},
      {"an output with a run below 2 is dropped", {"prog.nc", "-X1", "-Oout.stl"}, 1, 1, 0, 0, 0, 1},
      {"a run of level 1 reports in mode 1", {"prog.nc", "-X1", "-V6"}, 1, 1, 0, 0, 1, 1},
      {"report mode 6 is batch", {"prog.nc", "-V6"}, -1, 1, 1, 0, 6, 1},
      {"an output with a run of level 2 stays", {"prog.nc", "-X2", "-Oout.wrl,z"}, 2, 1, 0, 6, 0, 1},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    parse(c.items);
    const CommandLineOptions& o = command_line_options;
    EXPECT_EQ(o.run_level, c.run_level);
    EXPECT_EQ(o.nc_given, c.nc_given);
    EXPECT_EQ(o.batch, c.batch);
    EXPECT_EQ(o.output_kind, c.output_kind);
    EXPECT_EQ(o.report_mode, c.report_mode);
    EXPECT_EQ(main_window.startup_action_pending, c.pending);
  }
  // The dropped operation is said, and its job fails.
  parse({"prog.nc", "-XAL", "m.dmf"});
  EXPECT_EQ(command_line_options.exit_code, -1);
  EXPECT_EQ(command_line_options.merge_priority, 0);
  ASSERT_EQ(command_line_options.problems.size(), 1u);
}

// Bad numbers and unknown letters change nothing and are named; the rest
// of the command line is still read.
TEST_F(CommandLine, refused_values_change_nothing_and_are_named) {
  struct BadCase {
    Items items;
    // Counts just values that could not be used. An unknown option or letter, such as "-Q" or the
    // x in "-S(1,2,3)x", is still listed in problems but leaves this at 0.
    int bad_values;
  };
  // The rows cover too few and too many numbers, a missing closing bracket, corners in the wrong
  // order, a number too large for a double, nan, fractions where whole numbers are needed, and
  // values just past a limit.
  const std::vector<BadCase> cases = {
      {{"-D(100,100,30,0,0"}, 1},       {{"-D(100,100,30,0,0,0,7)"}, 1}, {{"-D(0,100,30,100,0,0)"}, 1},
      {{"-D(100,1e999,30,0,0,0)"}, 1},  {{"-P(0,1)"}, 1},                {{"-P(1,-0.5)"}, 1},
      {{"-P(nan,1)"}, 1},               {{"-S(1,2)"}, 1},                {{"-F"}, 1},
      {{"-F", "0"}, 1},                   {{"-F201"}, 1},                  {{"-G123"}, 1},
      {{"-(1,2,3)"}, 1},                {{"-(1,2,0,4)"}, 1},             {{"-(1.5,2,3,4)"}, 1},
      {{"-XMS(1,2)"}, 1},               {{"-XR6"}, 1},                   {{"-XP8C"}, 1},
      {{"-XD0.1q"}, 1},                 {{"-XD0.1n9"}, 1},               {{"-XO", "-Oout"}, 1},
      {{"-XONx"}, 1},                    {{"-Q"}, 0},                     {{"-X3s1"}, 0},
      {{"-V7"}, 0},                     {{"-S(1,2,3)x"}, 0},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(joined(c.items));
    Items items = c.items;
    // The good items come after the bad one, so they are read just if the scan carries on. For a
    // lone "-F" this also proves that the missing number does not swallow "prog.nc".
    items.push_back("prog.nc");
    items.push_back("-X2");
    parse(items);
    const CommandLineOptions& o = command_line_options;
    EXPECT_EQ(o.bad_values, c.bad_values);
    EXPECT_FALSE(o.problems.empty());
    // The rest is read.
    EXPECT_EQ(o.nc_path, "prog.nc");
    EXPECT_EQ(o.run_level, 2);
    // This item holds a complete point before the stray letter, so the start point is not required
    // to stay unset for it.
    if (c.items[0] != "-S(1,2,3)x") {
      EXPECT_EQ(o.start_point_given, 0);
    }
    EXPECT_EQ(o.work_box_given, 0);
    EXPECT_EQ(o.pitches_given, 0);
    EXPECT_EQ(o.placement_given, 0);
    EXPECT_EQ(main_window.font_height_given, 0);
    EXPECT_EQ(o.processor_number, -1);
    // Compares the whole record, so a refused box must not leave a part behind: in
    // "-D(100,1e999,30,0,0,0)" the leading 100 is readable but must not be stored.
    EXPECT_EQ(work_definition, WorkDefinition{});
    EXPECT_EQ(ini_settings.difference, DifferencePaintSettings{});
  }
}

// A loader or saver plug-in with an empty suffix claims no file; one with
// a list claims its endings.
TEST_F(CommandLine, plugin_suffixes_claim_model_and_output_names) {
  // An empty command line brings the state to its defaults before the plug-in tables are filled by
  // hand. The later steps call the parser's functions directly, so these resets do not run again
  // over the filled tables.
  parse({});
  PluginFamilyTable& loaders = plugin_table.families[kPluginLoader];
  PluginFamilyTable& savers = plugin_table.families[kPluginSaver];
  loaders.count = 2;
  loaders.members[0].suffix = "";
  // Endings are separated by semicolons and matched without regard to case: "part.igs" fits "IGS"
  // and "part.DXF" fits "dxf".
  loaders.members[1].suffix = "dxf;IGS";
  savers.count = 2;
  savers.members[0].suffix = "";
  savers.members[1].suffix = "ply";
  EXPECT_EQ(take_command_line_model("part.igs"), "part.igs");
  // No loader claims "obj", and the empty suffix of member 0 must not match it either. The name
  // then counts as having no known ending and gets ".DMF" added after the one it has.
  EXPECT_EQ(take_command_line_model("part.obj"), "part.obj.DMF");
  std::string path;
  // The kind for a saver is the base value plus its index in the table, here member 1. A claimed
  // name is passed on unchanged through path.
  EXPECT_EQ(take_output_model("out.ply", path), kOutputSaverPlugin1 + 1);
  EXPECT_EQ(path, "out.ply");
  EXPECT_EQ(take_output_model("out.obj", path), kOutputDmf);
  EXPECT_EQ(path, "out.obj.DMF");
  // The model on the command line too: an item the loader claims is a model.
  command_line_options = CommandLineOptions{};
  parse_command_line({"part.DXF"});
  EXPECT_EQ(command_line_options.model_given, 1);
  EXPECT_EQ(command_line_options.nc_given, 0);
}

}  // namespace
