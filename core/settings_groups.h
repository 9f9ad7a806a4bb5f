// Settings records that the INI file fills and other subsystems own: the
// check levels, the display switches, the difference paint and hand-tool
// parameters, the display colours, the work definition and what the
// command line gave before the INI was read. Each field holds what the INI
// key gives; the owning subsystems add their run-time fields here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/geometry_types.h"

// A colour as Windows keeps it: red in the low byte, then green, then blue.
using ColorRef = uint32_t;
constexpr ColorRef make_color(int red, int green, int blue) {
  return static_cast<ColorRef>(red & 0xFF) | (static_cast<ColorRef>(green & 0xFF) << 8) |
         (static_cast<ColorRef>(blue & 0xFF) << 16);
}
constexpr int color_red(ColorRef c) { return static_cast<int>(c & 0xFF); }
constexpr int color_green(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int color_blue(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }

// The check levels a run applies to each stamp.
struct CheckSettings {
  int32_t interference = 1;  // rapid check: 0 off, 1 end the run, 2 pause
  int32_t arbor_check = 3;   // 0 NO, 1 OUTPUT, 2 CUT, 3 YES (end the run), 4 STOP (pause)
  int32_t height_check = 0;  // blade length: 0 NO, 1 OUTPUT, 2 end the run, 3 STOP (pause)
  int32_t chip_check = 0;    // chip width: 0 NO, 1 OUTPUT, 2 end the run, 3 STOP (pause)
  int32_t spindle_check = 0; // 0 off, 1 end the run, 2 pause
  double spindle_min = 0.0;  // rev/min; min and max both 0: no speed range
  double spindle_max = 0.0;  // rev/min
  double rapid_feedrate = 999999999.0;  // mm/min: a feed at or above it counts as rapid
  int32_t any_pause = 0;     // 1 when some check above is set to pause a run
  friend bool operator==(const CheckSettings&, const CheckSettings&) = default;
};

// The display switches of the view and the run loops. SOUND, TOOL DISPLAY
// and PROGRESS BAR are kept in IniSettings itself (sound, tool_display,
// progress_bar).
struct DisplayOptions {
  int32_t optimize_drawing = 2;       // display step: 2 YES (thinned), 1 NO_OLD, 0 NO
  int32_t optimize_drawing_kept = 2;  // the main window's copy, restored by its commands
  int32_t mesh_mode = 0;              // 1: the work drawn as a mesh
  int32_t color_mode = 0;             // 0 by tool pen, 1 by cut direction
  int32_t construction_point = 0;     // 1: path construction points drawn
  int32_t boundary_box = 1;           // 1: boundary box drawn during view drags
  int32_t basic_axis = 1;             // 1: axes and start mark drawn
  int32_t path_start = 0;             // 1: path drawn while cutting
  int32_t path_result = 1;            // 1: path drawn with the result
  int32_t difference_mode = 0;        // difference lines: 0 on demand, 1 with every full drawing
  friend bool operator==(const DisplayOptions&, const DisplayOptions&) = default;
};

// Difference paint against the Basis Model.
struct DifferencePaintSettings {
  int32_t area = 1;             // 1 PLUS (work above the model), -1 MINUS
  double margin = 0.01;         // mm: deviations up to this are not marked
  int32_t direction = 0;        // 0 HEIGHT (vertical), 1 NORMAL (along the surface normal)
  int32_t pen_mode = 0;         // 0 the paint mark (Penki), 1 a pen colour
  int32_t pen = 1;              // 1..7, the pen of pen mode
  int32_t unmark_others = 1;    // 1: points found not different lose their mark or pen
  double spread_radius = 0.0;   // mm, DIFFERENCE OFFSET
  friend bool operator==(const DifferencePaintSettings&, const DifferencePaintSettings&) = default;
};

// The hand tools of the mouse strokes; lengths in mm.
struct HandToolSettings {
  float welding_height = 0.5f;  // a weld raises by this
  float welding_width = 5.0f;   // weld disc diameter
  int32_t welding_pen = 0;      // pen of welded points, 0..7 (0: none)
  float grinder_depth = 1.0f;   // the grinder lowers by this
  float grinder_width = 3.0f;   // grinder square width
  int32_t grinder_pen = 0;      // 0..7
  float paper_depth = 0.1f;     // the paper lowers by this
  float paper_width = 1.0f;     // paper square width
  int32_t paper_pen = 0;        // 0..7
  float brush_width = 1.0f;     // paint square width
  float hera_width = 1.0f;      // peel (spatula) square width
  float grinder_level = 999999.0f;  // kGrinderLevelUnset between strokes
  friend bool operator==(const HandToolSettings&, const HandToolSettings&) = default;
};
inline constexpr float kGrinderLevelUnset = 999999.0f;

// The 24 display colours. The active set (IniSettings::colors) is drawn
// with; the staging set is filled by the colour dialog and colour files.
struct ColorSet {
  ColorRef work = make_color(127, 127, 255);
  std::array<ColorRef, 7> pen{make_color(0, 255, 0),     make_color(255, 255, 0),
                              make_color(192, 192, 192), make_color(191, 191, 0),
                              make_color(191, 0, 191),   make_color(0, 191, 191),
                              make_color(255, 0, 127)};  // pens 1..7 at 0..6
  ColorRef up_cut = make_color(106, 181, 181);
  ColorRef down_cut = make_color(0, 127, 255);
  ColorRef vertical_cut = make_color(127, 0, 255);
  ColorRef penki = make_color(255, 127, 0);  // the paint mark
  ColorRef tool_top = make_color(255, 0, 128);
  ColorRef tool_side = make_color(128, 128, 192);
  ColorRef arbor = make_color(0, 128, 0);
  ColorRef attachment = make_color(0, 128, 128);
  ColorRef top_path = make_color(255, 0, 0);
  ColorRef control_path = make_color(255, 128, 0);
  ColorRef cut_path = make_color(255, 0, 255);
  ColorRef construction = make_color(255, 255, 0);
  ColorRef plus = make_color(255, 255, 0);
  ColorRef minus = make_color(255, 0, 0);
  ColorRef background = make_color(255, 255, 255);
  ColorRef work2 = make_color(255, 128, 255);  // second work colour
  friend bool operator==(const ColorSet&, const ColorSet&) = default;
};
extern ColorSet staging_colors;
void reset_staging_colors();

// One axis of the definition around the work origin.
enum WorkSide : int32_t { kSideLow = -1, kSideCentre = 0, kSideHigh = 1 };
struct WorkAxisDefinition {
  int32_t side = kSideLow;   // -1 LEFT/FRONT/BOTTOM, 1 RIGHT/BACK/TOP, 0 centre
  double size = 0.0;         // mm
  double first_margin = 0.0;   // mm, at the left, front or bottom end
  double second_margin = 0.0;  // mm, at the right, back or top end
  friend bool operator==(const WorkAxisDefinition&, const WorkAxisDefinition&) = default;
};

// How the next work is defined: a box from two corners and, per axis, the
// definition around the work origin.
struct WorkDefinition {
  Vec3 min_corner{0.0, 0.0, 0.0};      // mm
  Vec3 max_corner{100.0, 100.0, 30.0}; // mm
  std::array<WorkAxisDefinition, 3> axis{WorkAxisDefinition{kSideLow, 100.0, 0.0, 0.0},
                                         WorkAxisDefinition{kSideLow, 200.0, 0.0, 0.0},
                                         WorkAxisDefinition{kSideLow, 50.0, 0.0, 0.0}};
  friend bool operator==(const WorkDefinition&, const WorkDefinition&) = default;
};
extern WorkDefinition work_definition;
void reset_work_definition();

// What the command line gave; it is parsed before the INI is read. Values
// the command line gives for keys the INI reader then skips (work box,
// control point, pitches, offset value, difference paint, window placement,
// spindle range) are stored by the parser straight into their records; the
// reader leaves those fields as it finds them. Table names and the Basis
// Model are taken from here.
struct CommandLineOptions {
  std::string ini_file_name = "korvan.ini";  // a name with '/' or '\' is a path as given
  int32_t ini_given = 0;
  std::string color_file_path;               // colour file to apply at start-up
  int32_t color_file_given = 0;
  std::string tool_table_path;
  int32_t tool_table_given = 0;
  int32_t tool_number = 0;                   // tool to start with, after the tool table; 0 none
  std::string controller_table_path;
  int32_t controller_table_given = 0;
  std::string machine_table_path;
  int32_t machine_table_given = 0;
  int32_t work_box_given = 0;                // INITIAL SIZE and INITIAL SIZE2 skipped
  std::string basis_model_name;              // non-empty: BASIC MODEL and BASIC DMF skipped
  int32_t start_point_given = 0;             // CONTROL POINT skipped
  int32_t pitches_given = 0;                 // PITCH(WORK) and PITCH(MOVE) skipped
  int32_t offset_kind = 0;                   // batch offset requested: OFFSET VALUE skipped
  int32_t difference_paint = 0;              // batch difference paint: DIFFERENCE AREA..OFFSET skipped
  int32_t placement_given = 0;               // [Save] X, Y, HEIGHT, WIDE, SCREENS skipped
  int32_t spindle_range_given = 0;           // the SPINDLE CHECK range is kept
  int32_t batch = 0;                         // batch mode: nothing is shown
  std::string nc_path;                       // the NC program given; empty: none
  int32_t nc_given = 0;
  // The run the command line asks for: -1 none, 0 to 7 (5 to 7 unattended).
  // The first run after start-up clears it, so only that run is unattended.
  int32_t run_level = -1;
  int32_t no_open_check_result = 0;          // the check result file is not opened at the run's end
  int32_t no_open_limit_files = 0;           // nor the limit-point and second interference files
  int32_t error_exit_code = 0;               // an aborted or failed run sets exit_code
  int32_t exit_code = 0;                     // the process exit code: 0, or -1 after a failed unattended run
};
extern CommandLineOptions command_line_options;
void reset_command_line_options();
