// The tool table and arbor files: the shapes, lengths, holders, shifts,
// pens, removal limits and optimiser feeds of the tools in the magazine.
#pragma once

#include <string>

#include "core/hook_unset.h"
#include "core/state.h"

// What the reader asks of the subsystems above it; each wired at start-up (core/hook_unset.h).
struct ToolTableHooks {
  // The tool of the last limit or interference contact is forgotten.
  void (*forget_contact_tool)() = unset_hook<"tool_table_hooks.forget_contact_tool">;
  // The drawn tool model is prepared (not in batch mode).
  void (*alloc_tool_model)() = unset_hook<"tool_table_hooks.alloc_tool_model">;
  // The height of tool n's corner-arc centre above its tip, as tool
  // selection derives it.
  double (*corner_centre_height)(int n) = unset_hook<"tool_table_hooks.corner_centre_height">;
  // select_tool(n, renew_display, pitch); a negative pitch asks for the
  // grid pitch.
  void (*select_tool)(int n, int renew_display, double pitch) = unset_hook<"tool_table_hooks.select_tool">;
  // The tool window goes back to its first page.
  void (*first_tool_window_page)() = unset_hook<"tool_table_hooks.first_tool_window_page">;
  // Tools of a whole-file plug-in definition are no longer in force.
  void (*clear_plugin_tools)() = unset_hook<"tool_table_hooks.clear_plugin_tools">;
};
extern ToolTableHooks tool_table_hooks;

// The largest length, diameter, radius or shift a tool or its holder may
// have, mm: 10 m, beyond the reach of any machine. A table value beyond it
// (or not finite) is a broken table, never a tool.
inline constexpr double kMaxToolDimension = 10000.0;

// Resets every tool and reads the table named by table_file_state.tool_table,
// then selects the current tool. A tool with a value that is not finite or
// beyond kMaxToolDimension is left undefined, and one message box names
// every such tool and value. Returns 1 when the table was read, 0 when it
// did not open (status -1, every tool undefined).
int read_tool_table();
// Tests only: while set, read_tool_table calls `reader` in place of reading
// the table and answers what it answers; nullptr (the default) reads.
void set_tool_table_reader_for_test(int (*reader)());

// Reads one arbor file into `record` (reset first). A name without a folder
// is completed in place with the tool table's folder. With `header` set the
// file's time and status go to table_file_state.header_arbor. Returns 1
// when a holder line was found.
int read_arbor_file(std::string& name, ArborRecord& record, bool header = false);

// Bounds an upper diameter between the flank's lower value and the cap the
// effective length allows. Lengths in mm, angles in degrees.
void compute_upper_diameter(float d, float r, float a1, float a2, float h, float& upper);

// The inner offset of a radius mill.
double compute_radius_mill_offset(double d, double r, double f);

// value = value * d * d * pi / 400: a percentage of the cross-section area
// of diameter d, in mm2.
void scale_by_circle_area(float& value, float d);

// 1 when the number at the start of `text` is followed by '%' before the
// next ',' (or the end), else 0.
int has_percent_before_comma(const std::string& text, int32_t pos);
