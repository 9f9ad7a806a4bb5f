// Every dialog the program builds, by its maker, for the tests that walk
// them all: each variant its arguments give once.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui.h"
#include "ui/dialogs/information_dialogs.h"
#include "ui/dialogs/settings_dialogs.h"
#include "ui/dialogs/work_dialogs.h"

// One entry of the walk. The name serves to label failures, and make builds a new Dialog at each
// call, so a test can change its copy without touching another's.
struct DialogMaker {
  const char* name;
  // Nothing is built while the list is put together; a dialog is made only when this is called, so
  // a test can set up the program's state first.
  std::function<Dialog()> make;
};
// Add a new dialog here, or the tests that walk this list will not see it. A maker whose argument
// changes the dialog has one entry per variant, as the offsets with 0 and 1. The function is
// inline because several test sources may include this header.
inline std::vector<DialogMaker> every_program_dialog() {
  return {
      {"version", [] { return make_version_dialog(); }},
      {"control origin popup", [] { return make_control_origin_popup(); }},
      {"block skip", [] { return make_block_skip_dialog(); }},
      {"auto resize", [] { return make_auto_resize_dialog(); }},
      {"expand rate", [] { return make_expand_rate_dialog(); }},
      {"hand tools", [] { return make_hand_tool_dialog(); }},
      {"start-up state", [] { return make_startup_state_dialog(); }},
      {"discolouration", [] { return make_discolour_dialog(); }},
      {"colours", [] { return make_colours_dialog(); }},
      {"optimise", [] { return make_optimise_dialog(); }},
      {"radius offsets", [] { return make_tool_offsets_dialog(0); }},
      {"length offsets", [] { return make_tool_offsets_dialog(1); }},
      {"work coordinates", [] { return make_work_coordinates_dialog(); }},
      {"two points", [] { return make_two_point_dialog(); }},
      {"origin", [] { return make_origin_dialog(); }},
      {"pitch", [] { return make_pitch_dialog(); }},
      {"control point", [] { return make_control_point_dialog(); }},
      {"rotate or mirror", [] { return make_rotate_mirror_dialog(); }},
      {"move", [] { return make_move_dialog(); }},
      {"reverse of a DMF", [] { return make_reverse_dialog(kModelKindDmf); }},
      {"reverse of an STL", [] { return make_reverse_dialog(kModelKindStlText); }},
      {"offset", [] { return make_offset_dialog(); }},
      {"XYZ cut", [] { return make_xyz_cut_dialog(); }},
      {"thinning", [] { return make_thinning_dialog(); }},
      {"swing of a DMF", [] { return make_swing_dialog(kModelKindDmf); }},
      {"swing of an STL", [] { return make_swing_dialog(kModelKindStlText); }},
      {"removal volume", [] { return make_removal_volume_dialog(); }},
      {"strip pen", [] {
         // Static, so the variable is still there after the lambda has returned its dialog. It is
         // one variable for all calls, set to 0 only once.
         static int pen = 0;
         return make_strip_pen_dialog(pen);
       }},
      {"difference paint", [] { return make_difference_paint_dialog(); }},
      {"merge", [] { return make_merge_dialog(); }},
      {"emphasis", [] { return make_emphasis_dialog(); }},
  };
}

