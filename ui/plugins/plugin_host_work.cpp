// The work commands' calls into loaders, savers and modifiers, kvsync's
// offset exchange and kveditor's editor link (see plugin_host.h). A loader
// and a modifier answer into copies: only a sound answer replaces the work.
#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <stdexcept>
#include <cstring>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/state.h"
#include "run/control_point.h"
#include "run/state.h"
#include "plugins/korvan_plugin.h"
#include "platform/ui.h"
#include "ui/commands/menu_commands_internal.h"
#include "ui/plugins/plugin_host_internal.h"
#include "ui/window/progress.h"
#include "work/work_transform.h"
#include "ui/state.h"
#include "platform/ui.h"
#include "core/services.h"
#include "ui/window/menus.h"
#include "core/table_paths.h"
#include "work/basis_model.h"
#include "work/dmf_file.h"
#include "work/work_define.h"
#include "work/state.h"
#include "work/work_undo.h"

namespace {

// A library without a PARAMETER entry has nothing to ask and counts as agreeing. With one, an
// entry that leaves `ok` alone counts as declining, since it starts at 0.
bool consents(void* parameter) {
  if (parameter == nullptr) return true;
  int32_t ok = 0;
  reinterpret_cast<KVLOADPARAMETER_fn>(parameter)(&ok);
  return ok != 0;
}

bool finite_heights(const float* h, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (!std::isfinite(h[k])) return false;
  return true;
}

// The work box as the entries take it.
struct WorkBox {
  double max[3];
  double origin[3];
  double pitch;
};

// The maximum is the last grid point, not one pitch beyond it: 101 points at pitch 0.5 from 0 end
// at 50. The loaders get their counts by turning this round, so both sides must keep to the same
// convention.
WorkBox work_box() {
  const WorkGrid& g = work_grid;
  return {{g.origin_x + (g.nx - 1) * g.pitch, g.origin_y + (g.ny - 1) * g.pitch, g.top_z},
          {g.origin_x, g.origin_y, g.bottom_z},
          g.pitch};
}

// Copies of the work's arrays for an entry that changes them, with guards.
struct WorkCopy {
  GuardedArray<float> heights;
  GuardedArray<unsigned char> attributes;
  GuardedArray<int32_t> tags;
  std::size_t n;
  // The point count is kept in `n` for the loops and copies that follow, so they need not work it
  // out again from counts a plug-in may have changed.
  explicit WorkCopy(std::size_t points) : heights(points), attributes(points), tags(points), n(points) {}
  // Heights must also be finite numbers, while attributes and tags may hold any value as long as
  // the guards are whole.
  bool sound() { return heights.sound() && attributes.sound() && tags.sound() && finite_heights(heights.data(), n); }
};

bool finite_point(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Widened before multiplying, because 50000 by 50000 is 2.5 billion and does not fit an int32_t.
// The counts must not be negative.
std::size_t point_count_of(int32_t nx, int32_t ny) {
  return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
}

}  // namespace

int work_grid_exists_for_plugins() { return work_grid.work_state != kWorkNone ? 1 : 0; }

// Gives 1 when the work has been replaced. Consent, start point, box and heights are gathered
// first, and the grid is written only after alloc_work_grid_beside_current succeeds. A 0 covers a
// refusal by the user as well as a fault, which is reported here.
int load_work_by_plugin(int member, const std::string& path) {
  void* size_entry = plugin_member_entry(kPluginLoader, member, "GETWORKSIZE");
  void* load_entry = plugin_member_entry(kPluginLoader, member, "LOADWORK");
  if (size_entry == nullptr || load_entry == nullptr) return 0;
  if (!consents(plugin_member_entry(kPluginLoader, member, "PARAMETER"))) return 0;
  const std::string& file = plugin_member_file(kPluginLoader, member);
  int32_t rule = 0;
  GuardedArray<double> start(3);
  double* point = start.data();
  // The present control point is what the entry finds, so one that sets just the rule hands on a
  // usable point.
  point[0] = control_point.x;
  point[1] = control_point.y;
  point[2] = control_point.z;
  if (void* e = plugin_member_entry(kPluginLoader, member, "STARTPOINT")) {
    reinterpret_cast<KVLOADSTARTPOINT_fn>(e)(&rule, point);
    // The point's numbers are tested for rule 2 only. A bad answer sets the rule back to 0 and the
    // load goes on, since the work itself does not depend on it.
    if (!start.sound() || (rule == 2 && !finite_point(point))) {
      report_plugin_fault(file, "STARTPOINT answered a start point that is no point");
      rule = 0;
    }
  }
  GuardedArray<double> box_max(3), box_origin(3);
  double* max = box_max.data();
  double* origin = box_origin.data();
  double pitch = 0;
  reinterpret_cast<KVLOADGETWORKSIZE_fn>(size_entry)(path.c_str(), max, origin, &pitch);
  if (!box_max.sound() || !box_origin.sound()) {
    report_plugin_fault(file, "GETWORKSIZE answered a box past its numbers");
    return 0;
  }
  // A negative pitch ends the load without a report. NaN is not below 0 and gets past this line;
  // the test for a positive pitch further down catches it.
  if (pitch < 0) return 0;
  // A pitch of 0 leaves the choice to the program: the box becomes the
  // definition and the pitch is chosen for it, as for a defined work.
  const WorkDefinition definition_before = work_definition;
  // choose_auto_pitch works on the definition and the pitch settings, so their present values are
  // kept for a load that fails later on.
  const double user_pitch = ini_settings.user_pitch, work_pitch = ini_settings.work_pitch,
               move_pitch = ini_settings.move_pitch;
  // Every return with 0 from here on must call this first, or the settings would describe a work
  // that was not loaded.
  auto restore_pitch_choice = [&] {
    work_definition = definition_before;
    ini_settings.user_pitch = user_pitch;
    ini_settings.work_pitch = work_pitch;
    ini_settings.move_pitch = move_pitch;
  };
  // With a box that is not finite the choice is skipped and the pitch stays 0, which the next test
  // refuses.
  if (pitch == 0 && std::isfinite(max[0]) && std::isfinite(max[1]) && std::isfinite(origin[0]) &&
      std::isfinite(origin[1])) {
    work_definition.min_corner = Vec3{origin[0], origin[1], origin[2]};
    work_definition.max_corner = Vec3{max[0], max[1], max[2]};
    choose_auto_pitch();
    pitch = ini_settings.work_pitch;
  }
  // Written as a negation so that NaN is refused along with 0: a comparison with NaN is false.
  if (!(pitch > 0)) {
    restore_pitch_choice();
    report_plugin_fault(file, "GETWORKSIZE answered no pitch the program can choose");
    return 0;
  }
  // Counts are the distance in pitches plus 1 for the first point, with 0.5 more so that the cast
  // rounds. A width of 50 at pitch 0.5 gives 101.5 and so 101 points; a quotient of 99.9999 gives
  // the same. The limits are tested as doubles, before the cast, as a value too large for an
  // int32_t has no defined result. An infinite pitch gives 1.5 and fails the minimum of 2.
  const double w = (max[0] - origin[0]) / pitch + 1.5, h = (max[1] - origin[1]) / pitch + 1.5;
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(max[2]) || !std::isfinite(origin[2]) || w < 2 ||
      h < 2 || w * h > static_cast<double>(kMaxWorkPoints)) {
    restore_pitch_choice();
    report_plugin_fault(file, "GETWORKSIZE answered a box that is no work");
    return 0;
  }
  const int32_t nx = static_cast<int32_t>(w), ny = static_cast<int32_t>(h);
  // The entry gets copies of the counts and the pitch, so that a changed count can be told from
  // the one the arrays were made for.
  int32_t answer_nx = nx, answer_ny = ny;
  double answer_pitch = pitch;
  WorkCopy copy(point_count_of(nx, ny));
  reinterpret_cast<KVLOADLOADWORK_fn>(load_entry)(path.c_str(), &answer_pitch, &answer_nx, &answer_ny,
                                                   copy.heights.data(), copy.attributes.data(), copy.tags.data());
  // Other counts would mean heights laid out in rows of another length, which cannot be matched to
  // this grid. The pitch handed back is not looked at: the one settled before the call stays in
  // force.
  if (answer_nx != nx || answer_ny != ny || !copy.sound()) {
    restore_pitch_choice();
    report_plugin_fault(file, "LOADWORK changed NX or NY, wrote past the work or gave heights that are no numbers");
    return 0;
  }
  // The new grid is made beside the current work, which stays when it
  // cannot be had.
  if (alloc_work_grid_beside_current(nx, ny, pitch) != 1) {
    restore_pitch_choice();
    report_dmf_load_result(kDmfReadNoMemory);
    return 0;
  }
  WorkGrid& g = work_grid;
  g.allocated = true;
  g.pitch_sq = pitch * pitch;
  // The tool is selected again because the selection takes the grid's pitch, which the new grid
  // has just changed.
  select_tool(tool_table.current_tool, 0, g.pitch);
  g.origin_x = origin[0];
  g.origin_y = origin[1];
  g.bottom_z = origin[2];
  float top = -999999.0f;
  // The top is the highest point loaded, not the box's max[2], so it agrees with the heights even
  // when the box was given taller.
  for (std::size_t k = 0; k < copy.n; ++k) top = std::max(top, copy.heights.data()[k]);
  g.top_z = top;
  bool changed = false;
  for (std::size_t k = 0; k < copy.n; ++k) {
    g.current_heights[k] = copy.heights.data()[k];
    g.current_attributes[k] = copy.attributes.data()[k];
    // The tags of the grid may be fewer than its points, so each index is tested before it is
    // written.
    if (k < g.line_tags.size()) g.line_tags[k] = copy.tags.data()[k];
    // One point below the top or one attribute other than 0 makes this a cut work. A block with
    // each height at 20 and attributes of 0 stays a defined one.
    changed = changed || copy.heights.data()[k] != top || copy.attributes.data()[k] != 0;
  }
  g.work_state = changed ? kWorkCut : kWorkDefined;
  // The loader's rule in place of NEW CONTROL POINTD; the run returns there.
  place_control_point_on_work(rule, Vec3{point[0], point[1], point[2]});
  return 1;
}

// Kinds 6, 7 and 8 stand for the first three loaders and 0 for none; load_reference_model_guarded
// subtracts the 6 again. When two loaders share a suffix the earlier one wins.
int32_t loader_plugin_kind_of(const std::string& name) {
  const PluginFamilyTable& loaders = plugin_table.families[kPluginLoader];
  for (int32_t i = 0; i < loaders.count && i < 3; ++i) {
    const std::string& suffix = loaders.members[static_cast<std::size_t>(i)].suffix;
    if (match_extension_list(suffix.empty() ? 0 : 1, name, suffix) == 1) return 6 + i;
  }
  return 0;
}

namespace {

// Asks a loader for its box and heights as load_work_by_plugin does, but neither PARAMETER nor
// STARTPOINT, and leaves the work alone: the result goes into `heights`, one value for each point
// of the present grid.
int load_reference_model_guarded(int32_t kind, const std::string& path, std::span<float> heights) {
  const int member = kind - 6;
  const WorkGrid& g = work_grid;
  // A work must exist, since its grid decides where heights are wanted, and the span must cover
  // that grid, because the copy at the end does not test its length.
  if (member < 0 || member > 2 || g.work_state == kWorkNone || heights.size() < point_count_of(g.nx, g.ny)) return 0;
  void* size_entry = plugin_member_entry(kPluginLoader, member, "GETWORKSIZE");
  void* load_entry = plugin_member_entry(kPluginLoader, member, "LOADWORK");
  if (size_entry == nullptr || load_entry == nullptr) return 0;
  const std::string& file = plugin_member_file(kPluginLoader, member);
  GuardedArray<double> box_max(3), box_origin(3);
  double* max = box_max.data();
  double* origin = box_origin.data();
  double pitch = 0;
  reinterpret_cast<KVLOADGETWORKSIZE_fn>(size_entry)(path.c_str(), max, origin, &pitch);
  if (!box_max.sound() || !box_origin.sound()) {
    report_plugin_fault(file, "GETWORKSIZE answered a box past its numbers");
    return 0;
  }
  if (pitch < 0) return 0;  // not the plug-in's file
  // An infinite pitch must be stopped here: the counts would come to 1.5 and be raised to 2 below
  // instead of being refused.
  if (!std::isfinite(pitch)) {
    report_plugin_fault(file, "GETWORKSIZE answered a pitch that is no pitch");
    return 0;
  }
  // A model without a pitch of its own takes that of the work; nothing is chosen or stored in the
  // settings.
  if (pitch == 0) pitch = g.pitch;
  const double w = (max[0] - origin[0]) / pitch + 1.5, h = (max[1] - origin[1]) / pitch + 1.5;
  // The product is taken with the counts already raised to 2, so that it measures what will be
  // allocated.
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(origin[0]) || !std::isfinite(origin[1]) ||
      std::max(w, 2.0) * std::max(h, 2.0) > static_cast<double>(kMaxWorkPoints)) {
    report_plugin_fault(file, "GETWORKSIZE answered a box that is no model");
    return 0;
  }
  // A model narrower than one pitch is raised to two points in that direction, where
  // load_work_by_plugin would refuse it.
  const int32_t nx = std::max(static_cast<int32_t>(w), 2), ny = std::max(static_cast<int32_t>(h), 2);
  const WorkBox work = work_box();
  // Compared exactly on purpose: heights can be copied index for index only when both grids have
  // the same points. A small shift of the origin already sends the model through resampling.
  const bool same_box = pitch == g.pitch && origin[0] == g.origin_x && origin[1] == g.origin_y &&
                        max[0] == work.max[0] && max[1] == work.max[1] && nx == g.nx && ny == g.ny;
  int32_t answer_nx = nx, answer_ny = ny;
  double answer_pitch = pitch;
  // The entry writes into guarded copies, so that one writing past its
  // arrays is caught before anything is taken from it.
  WorkCopy copy(point_count_of(nx, ny));
  reinterpret_cast<KVLOADLOADWORK_fn>(load_entry)(path.c_str(), &answer_pitch, &answer_nx, &answer_ny,
                                                   copy.heights.data(), copy.attributes.data(), copy.tags.data());
  if (answer_nx != nx || answer_ny != ny || !copy.sound()) {
    report_plugin_fault(file, "LOADWORK changed NX or NY, wrote past the model or gave heights that are no numbers");
    return 0;
  }
  if (same_box) {
    // Equal counts make copy.n the number of the work's points, which the span was tested for at
    // the start.
    std::copy_n(copy.heights.data(), copy.n, heights.begin());
    return 1;
  }
  const bool progress = ini_settings.progress_bar != 0;
  if (progress) open_progress(0, kProgressCount, g.point_count, std::string(), "Set Z-Value", "Set Z-Value");
  // The model's heights are brought from its own origin and pitch to the points of the work, so
  // the two may differ in size and in spacing.
  resample_height_grid(nx, ny, origin[0], origin[1], pitch, std::span<const float>(copy.heights.data(), copy.n), g.nx,
                       g.ny, g.origin_x, g.origin_y, g.pitch, heights, progress);
  if (progress) close_progress();
  return 1;
}

}  // namespace

// Turns running out of memory into a message and the same 0 that a refused model gives.
// length_error is caught too, as the standard containers throw it for a size beyond their limit. A
// model within kMaxWorkPoints can still need more than is free.
int load_reference_model_by_plugin(int32_t kind, const std::string& path, std::span<float> heights) {
  try {
    return load_reference_model_guarded(kind, path, heights);
  } catch (const std::bad_alloc&) {
    show_message_box("Memory over!", "Calculation for Basic Model", kMbOk | kMbTopmost);
    return 0;
  } catch (const std::length_error&) {
    show_message_box("Memory over!", "Calculation for Basic Model", kMbOk | kMbTopmost);
    return 0;
  }
}

// SAVEWORK gives no result back, so 1 says that it was called and not that a file was written.
// PARAMETER comes first, so a user who declines is not asked about the Basis Model.
int save_work_by_plugin(int member, const std::string& path) {
  void* save = plugin_member_entry(kPluginSaver, member, "SAVEWORK");
  if (save == nullptr || work_grid.work_state == kWorkNone) return 0;
  if (!consents(plugin_member_entry(kPluginSaver, member, "PARAMETER"))) return 0;
  // A saver that asks for the Basis Model gets a copy of it, or nothing is
  // saved.
  std::vector<float> basis;
  if (void* e = plugin_member_entry(kPluginSaver, member, "GETBASICMODEL")) {
    const float* model = basis_model_heights_for_grid();
    if (model == nullptr) {
      // A batch run writes to the log, since a message box would wait there for someone to close
      // it.
      if (command_line_options.batch) write_program_log("Basic Model: Please select!\n");
      else show_message_box("Please select!", "Basic Model", kMbOk | kMbIconWarning | kMbTopmost);
      return 0;
    }
    basis.assign(model, model + work_grid.point_count);
    // The vector belongs to the whole function, so the heights handed over here are still there
    // while SAVEWORK runs.
    reinterpret_cast<KVSAVEGETBASICMODEL_fn>(e)(basis.data());
  }
  if (void* e = plugin_member_entry(kPluginSaver, member, "GETSAVELEVEL")) {
    // A copy is passed by address, so the entry can read the level without changing the setting.
    int32_t level = ini_settings.save_level;
    reinterpret_cast<KVSAVEGETSAVELEVEL_fn>(e)(&level);
  }
  WorkGrid& g = work_grid;
  WorkBox box = work_box();
  int32_t nx = g.nx, ny = g.ny;
  // The saver reads the work: it gets a copy, so that it cannot change it.
  WorkCopy copy(static_cast<std::size_t>(g.point_count));
  std::memcpy(copy.heights.data(), g.current_heights.data(), copy.n * sizeof(float));
  std::memcpy(copy.attributes.data(), g.current_attributes.data(), copy.n);
  // Tags are copied only when there is one for each point; a shorter array would be read past its
  // end.
  if (g.line_tags.size() >= copy.n) std::memcpy(copy.tags.data(), g.line_tags.data(), copy.n * sizeof(int32_t));
  reinterpret_cast<KVSAVESAVEWORK_fn>(save)(path.c_str(), box.max, box.origin, &box.pitch, &nx, &ny,
                                            copy.heights.data(), copy.attributes.data(), copy.tags.data());
  return 1;
}

// Gives 1 only when the modifier reported success and its answer became the work. The entry works
// on copies, so each earlier return leaves the heights, attributes and tags of the grid as they
// were.
int modify_work_by_plugin(int member) {
  void* mod = plugin_member_entry(kPluginModifier, member, "MODWORK");
  if (mod == nullptr || work_grid.work_state == kWorkNone) return 0;
  if (!consents(plugin_member_entry(kPluginModifier, member, "PARAMETER"))) return 0;
  const std::string& file = plugin_member_file(kPluginModifier, member);
  // A modifier that wants the Basis Model gets a copy of it, loaded first
  // when it is named but not in memory.
  void* basis_entry = plugin_member_entry(kPluginModifier, member, "GETBASICMODEL");
  const float* basis = nullptr;
  if (basis_entry != nullptr) {
    // The model is loaded when one is named, and the menu entry that goes with it is enabled after
    // the load.
    if (!ini_settings.basis_model_name.empty() && ensure_basis_model_loaded() == 1)
      if (UiMenuEntry* e = find_menu_item(main_window.menu, 32893)) e->enabled = 1;
    basis = basis_model_heights_for_grid();
    if (basis != nullptr) {
      std::vector<float> handed(basis, basis + work_grid.point_count);
      reinterpret_cast<KVMODGETBASICMODEL_fn>(basis_entry)(handed.data());
    }
  }
  // The snapshot must hold the work as it was, so it is taken before take_modified_work can change
  // the grid.
  save_undo_snapshot();
  if (basis_entry != nullptr && basis == nullptr) {
    if (command_line_options.batch != 0)
      write_log_line("Basic Model: Please select!\n");
    else
      show_message_box("Please select!", "Basic Model", kMbOk | kMbTopmost);
    return 0;
  }
  WorkGrid& g = work_grid;
  WorkBox box = work_box();
  // `ok` starts at 0, so a modifier that does not set it is taken as having changed nothing.
  int32_t nx = g.nx, ny = g.ny, ok = 0;
  WorkCopy copy(static_cast<std::size_t>(g.point_count));
  std::memcpy(copy.heights.data(), g.current_heights.data(), copy.n * sizeof(float));
  std::memcpy(copy.attributes.data(), g.current_attributes.data(), copy.n);
  if (g.line_tags.size() >= copy.n) std::memcpy(copy.tags.data(), g.line_tags.data(), copy.n * sizeof(int32_t));
  reinterpret_cast<KVMODMODWORK_fn>(mod)(box.max, box.origin, &box.pitch, &nx, &ny, copy.heights.data(),
                                         copy.attributes.data(), copy.tags.data(), &ok);
  const bool box_finite = std::isfinite(box.max[0]) && std::isfinite(box.max[1]) && std::isfinite(box.max[2]);
  // Tested before `ok`, so that writing past the arrays is reported even when the modifier says it
  // did nothing. The origin, pitch and counts are left to take_modified_work.
  if (!copy.sound() || !box_finite) {
    report_plugin_fault(file, "MODWORK wrote past the work or gave heights or a box that are no numbers");
    return 0;
  }
  if (ok == 0) return 0;
  // The answer may change the counts, but only within the arrays it was given.
  const int taken = take_modified_work(nx, ny, box.pitch, box.origin, std::span<const float>(copy.heights.data(), copy.n),
                                       std::span<const uint8_t>(copy.attributes.data(), copy.n),
                                       std::span<const int32_t>(copy.tags.data(), copy.n));
  // Only an answer refused for its numbers is put down to the plug-in; another outcome that is not
  // "done" ends without a report here.
  if (taken == kWorkOperationRefused) {
    report_plugin_fault(file, "MODWORK answered counts beyond the points it was given, or a pitch or an origin that is not a number");
    return 0;
  }
  if (taken != kWorkOperationDone) return 0;
  g.work_state = kWorkCut;
  return 1;
}

int sync_plugin_loaded() { return plugin_table.singles[kPluginSync].handle != nullptr ? 1 : 0; }

// `name` is both input and output: the entry finds the present name in the buffer and may leave
// it. Name and enabled flag are taken together after the guards pass, so a refused answer changes
// neither.
int sync_get_machine_name(std::string& name) {
  void* e = single_plugin_entry(kPluginSync, "GETNAME");
  if (e == nullptr) return 0;
  GuardedText text(KV_TEXT_SIZE, name);
  int32_t enabled = 0;
  reinterpret_cast<KVSYNCGETNAME_fn>(e)(text.data(), &enabled);
  if (!text.sound()) {
    report_plugin_fault(plugin_table.singles[kPluginSync].file_name, "GETNAME answered past its 256 bytes");
    return 0;
  }
  name = text.str();
  plugin_table.sync_enabled = enabled != 0 ? 1 : 0;
  return 1;
}

namespace {

// The offsets as the exchange takes them: entries 1..999 and WK1..WK200.
struct OffsetBuffers {
  // Index 0 of these arrays is offset 1, because the exchange has no entry 0.
  GuardedArray<float> d{KV_OFFSET_COUNT}, dw{KV_OFFSET_COUNT}, h{KV_OFFSET_COUNT}, hw{KV_OFFSET_COUNT};
  GuardedArray<float> work{KV_WORK_OFFSETS * 3};
  void load() {
    const OffsetMemory& o = offset_memory;
    for (int k = 0; k < KV_OFFSET_COUNT; ++k) {
      // Shifts between the two numberings: offset 12 is at index 11 here. For the work offsets,
      // WK3 starts at index 6, so its second axis is at 7.
      const std::size_t i = static_cast<std::size_t>(k) + 1;
      d.data()[k] = o.radius[i];
      dw.data()[k] = o.radius_wear[i];
      h.data()[k] = o.length[i];
      hw.data()[k] = o.length_wear[i];
    }
    for (int k = 0; k < KV_WORK_OFFSETS; ++k)
      for (int a = 0; a < 3; ++a)
        work.data()[k * 3 + a] = static_cast<float>(o.work[static_cast<std::size_t>(k) + 1][a]);
  }
  bool sound() {
    return d.sound() && dw.sound() && h.sound() && hw.sound() && work.sound() &&
           finite_heights(d.data(), KV_OFFSET_COUNT) && finite_heights(dw.data(), KV_OFFSET_COUNT) &&
           finite_heights(h.data(), KV_OFFSET_COUNT) && finite_heights(hw.data(), KV_OFFSET_COUNT) &&
           finite_heights(work.data(), KV_WORK_OFFSETS * 3);
  }
  // The reverse of load, to be called only after sound() has passed. Entry 0 of the program's
  // tables is neither sent nor written.
  void store() {
    OffsetMemory& o = offset_memory;
    for (int k = 0; k < KV_OFFSET_COUNT; ++k) {
      const std::size_t i = static_cast<std::size_t>(k) + 1;
      o.radius[i] = d.data()[k];
      o.radius_wear[i] = dw.data()[k];
      o.length[i] = h.data()[k];
      o.length_wear[i] = hw.data()[k];
    }
    for (int k = 0; k < KV_WORK_OFFSETS; ++k)
      for (int a = 0; a < 3; ++a) o.work[static_cast<std::size_t>(k) + 1][a] = work.data()[k * 3 + a];
  }
  // Shows the flat array as rows of three, the form in which the entries take the work offsets; `k
  // * 3 + a` above is the same layout.
  float (*work_rows())[3] { return reinterpret_cast<float (*)[3]>(work.data()); }
};

}  // namespace

// The buffers are loaded with the present offsets first, so those the entry does not touch come
// back unchanged. The answer is stored whatever `c` says; that value only tells the caller about a
// change, and `changed` is not written when 0 is returned.
int sync_get_offsets(int& changed) {
  void* e = single_plugin_entry(kPluginSync, "GET");
  if (e == nullptr) return 0;
  OffsetBuffers b;
  b.load();
  int32_t c = 0;
  reinterpret_cast<KVSYNCGET_fn>(e)(b.d.data(), b.dw.data(), b.h.data(), b.hw.data(), b.work_rows(), &c);
  if (!b.sound()) {
    report_plugin_fault(plugin_table.singles[kPluginSync].file_name, "GET answered offsets past their arrays");
    return 0;
  }
  b.store();
  changed = c;
  return 1;
}

// Sends copies one way: nothing is stored afterwards, so what the entry does to the arrays does
// not reach the program's offsets. A 1 says that PUT was called.
int sync_put_offsets() {
  void* e = single_plugin_entry(kPluginSync, "PUT");
  if (e == nullptr) return 0;
  OffsetBuffers b;
  b.load();
  int32_t c = 0;
  reinterpret_cast<KVSYNCPUT_fn>(e)(b.d.data(), b.dw.data(), b.h.data(), b.hw.data(), b.work_rows(), &c);
  return 1;
}

// `found` is written only when the entry exists, so a caller must look at the return value before
// using it.
int editor_find_window(const std::string& nc_path, int& found) {
  void* e = single_plugin_entry(kPluginEditor, "FINDWINDOW");
  if (e == nullptr) return 0;
  int32_t f = 0;
  reinterpret_cast<KVEDITORFINDWINDOW_fn>(e)(nc_path.c_str(), &f);
  found = f;
  return 1;
}

// `operation` is the name of the entry, which must have the one-buffer form cast to here. The text
// goes in as the entry's input and is replaced by its answer; on a 0 the caller's text is as
// before.
int editor_replace_text(const char* operation, std::string& text) {
  void* e = single_plugin_entry(kPluginEditor, operation);
  if (e == nullptr) return 0;
  GuardedText buffer(KV_TEXT_SIZE, text);
  reinterpret_cast<KVEDITOREXECPROGRAM_fn>(e)(buffer.data());
  if (!buffer.sound()) {
    report_plugin_fault(plugin_table.singles[kPluginEditor].file_name,
                        std::string(operation) + " answered past its 256 bytes");
    return 0;
  }
  text = buffer.str();
  return 1;
}

int editor_to_top() {
  void* e = single_plugin_entry(kPluginEditor, "TOP");
  if (e == nullptr) return 0;
  reinterpret_cast<KVEDITORTOP_fn>(e)();
  return 1;
}

namespace {

// The progress form when present, else the line form.
int call_line_entry(const char* by_progress, const char* by_line, int line, int progress) {
  int32_t value = progress;
  if (void* e = single_plugin_entry(kPluginEditor, by_progress)) {
    reinterpret_cast<KVEDITORDOWN2_fn>(e)(&value);
    return 1;
  }
  // The entry is given the address of `value`, so the variable is set again to the line for the
  // older form. A 0 means that the editor plug-in has neither entry.
  value = line;
  if (void* e = single_plugin_entry(kPluginEditor, by_line)) {
    reinterpret_cast<KVEDITORDOWN_fn>(e)(&value);
    return 1;
  }
  return 0;
}

}  // namespace

int editor_down(int line, int progress) { return call_line_entry("DOWN2", "DOWN", line, progress); }
int editor_jump(int line, int progress) { return call_line_entry("JUMP2", "JUMP", line, progress); }

int editor_exit() {
  void* e = single_plugin_entry(kPluginEditor, "EXIT");
  if (e == nullptr) return 0;
  reinterpret_cast<KVEDITOREXIT_fn>(e)();
  return 1;
}
