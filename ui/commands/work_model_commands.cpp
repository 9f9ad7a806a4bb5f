// The work model commands (see work_model_commands.h): the order of a
// load's steps around the readers of work/, the choice of the file kind,
// the dialogs, the messages, the menu states and the view afterwards.
// Every refusal before the new grid exists leaves the previous work.
#include "ui/commands/work_model_commands.h"

#include <cctype>
#include <new>
#include <span>
#include <vector>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "cutting/state.h"
#include "nc/interp.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "run/control_point.h"
#include "ui/batch/batch_driver.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/commands/menu_commands_internal.h"
#include "ui/window/menus.h"
#include "ui/plugins/plugin_host.h"
#include "ui/plugins/plugin_host_internal.h"
#include "ui/window/progress.h"
#include "run/run_loop.h"
#include "ui/window/command_panel.h"
#include "ui/state.h"
#include "ui/dialogs/work_model_dialogs.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/state.h"
#include "view/stl_wireframe.h"
#include "view/work_drawing.h"
#include "work/basis_model.h"
#include "work/difference_paint.h"
#include "work/dmf_file.h"
#include "work/model_export.h"
#include "work/model_swing.h"
#include "work/state.h"
#include "work/stl_file.h"
#include "work/work_define.h"
#include "work/work_transform.h"
#include "work/work_undo.h"

namespace {

constexpr int kCmdLoadFlip = 32785;
constexpr int kCmdDifferencePaint = 32893;

constexpr MessagePair kProgramSideAsk{"プログラム側ディレクトリのものでもよいですか？",
                                      "Is the one of the program side folder acceptable?"};
constexpr MessagePair kWorkMissing{"被切削材データが存在しません", "The Work data does not exist."};
constexpr MessagePair kWorkMissingLog{" - 被切削材データが存在しません\n", " - The Work data does not exist.\n"};
constexpr MessagePair kProgramSideNotUsed{" - プログラム側ディレクトリのものは使いません\n",
                                          " - The one of the program side folder was not used.\n"};
constexpr MessagePair kCheckingDifference{"差分計算中", "Checking of Difference"};

bool unattended() { return command_line_options.batch != 0 || command_line_options.run_level >= 5; }

bool ends_with_any_case(const std::string& name, const char* ending) {
  const std::string e(ending);
  if (e.size() > name.size()) return false;
  for (std::size_t i = 0; i < e.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[name.size() - e.size() + i])) !=
        std::toupper(static_cast<unsigned char>(e[i])))
      return false;
  return true;
}

// A failure said where the user sees it: the program log in batch mode,
// else a top-most box. The file's name always goes with it.
void say_failure(const std::string& text, const std::string& caption) {
  if (command_line_options.batch) write_program_log(caption + ": " + text + "\n");
  else show_message_box(text, caption, kMbOk | kMbIconError | kMbTopmost);
}

std::string model_folder() {
  const IniSettings& ini = ini_settings;
  if (!ini.current_dmf_dir.empty()) return ini.current_dmf_dir;
  if (!ini.target_dmf_dir.empty()) return ini.target_dmf_dir;
  return startup_paths.startup_directory;
}

void set_difference_paint_enabled(int enabled) {
  if (UiMenuEntry* item = find_menu_item(main_window.menu, kCmdDifferencePaint)) item->enabled = enabled;
  show_menu_bar(main_window.menu);
}

// A swung or flipped work no longer matches any model.
void forget_basis_model() {
  ini_settings.basis_model_name.clear();
  ini_settings.basis_model_path.clear();
  basis_model.named_by_settings = 0;
  free_basis_model_buffer();
  set_difference_paint_enabled(0);
}

// The whole view projected again and painted (not in batch mode).
void repaint_whole_view() {
  if (command_line_options.batch) return;
  show_whole_work();
}

// A relative path is taken in the model folder; never through a shell.
std::string in_model_folder(const std::string& path) {
  return path.empty() || path[0] == '/' ? path : join_path(model_folder(), path);
}

// A path of the command line: as given (relative to the model folder),
// else beside the program (asked interactively, refused unattended).
bool find_command_line_model(std::string& path) {
  const std::string given = in_model_folder(path);
  if (file_exists(given)) {
    path = given;
    return true;
  }
  const std::string beside = join_path(startup_paths.program_folder, get_file_name_part(path, 1));
  if (file_exists(beside)) {
    if (unattended()) {
      write_program_log(beside + pick_text(kProgramSideNotUsed));
    } else {
      if (show_message_box(beside, pick_text(kProgramSideAsk), kMbYesNo | kMbIconQuestion | kMbTopmost) != kIdYes)
        return false;
      path = beside;
      return true;
    }
  }
  if (unattended()) write_program_log(path + pick_text(kWorkMissingLog));
  else show_message_box(path, pick_text(kWorkMissing), kMbOk | kMbIconError | kMbTopmost);
  return false;
}

// The loader plug-in's load: the plug-in's own rules give the work state
// and its control point.
int load_by_loader_plugin(int32_t kind, const std::string& path) {
  if (load_work_by_plugin(kind - 6, path) != 1) return 0;
  work_definition.max_corner.z = work_grid.top_z;
  init_fresh_work();
  int loaded = 1;
  if (axis_swing.request) {
    const int rc = swing_current_work();
    if (rc == kSwungNoImage) {
      say_failure("Write Error", "Disk Over?");  // the unswung work stays
    } else if (rc != kDmfReadOk) {
      report_dmf_load_result(rc);
    }
    // A job that ends by itself was asked for the swung work: the unswung
    // one is not saved in its place.
    if (rc != kDmfReadOk && batch_job.unattended) {
      fail_batch_job("the model " + path + " could not be swung: " + dmf_stream.error);
      loaded = 0;
    }
  }
  set_program_origin();
  return loaded;
}

// A height field (a DMF, or a loader plug-in's model swung through one)
// turns about X or Y only: a Z swing of one is refused, naming the file,
// rather than done as another swing.
bool refuse_z_swing_of_height_field(int32_t kind, const std::string& path) {
  if (!axis_swing.request || axis_swing.axis == kSwingAxisX || axis_swing.axis == kSwingAxisY) return false;
  if (kind != kModelDmf && !(kind >= 6 && kind <= 8)) return false;
  const std::string why = "a DMF or loader plug-in model turns about X or Y only, not about Z";
  say_failure(path + "\n" + why, "Swing");
  if (batch_job.unattended) fail_batch_job("the model " + path + " cannot be swung: " + why);
  return true;
}

// The readers filter before their snapshot; the load snapshots first and
// filters after (an undo returns to the file as read), so the filters are
// held off while a reader runs.
struct FiltersHeld {
  int32_t stl = ini_settings.stl_filter, bottom = ini_settings.bottom_filter;
  FiltersHeld() { ini_settings.stl_filter = ini_settings.bottom_filter = 0; }
  ~FiltersHeld() {
    ini_settings.stl_filter = stl;
    ini_settings.bottom_filter = bottom;
  }
  FiltersHeld(const FiltersHeld&) = delete;
  FiltersHeld& operator=(const FiltersHeld&) = delete;
};

// The file read by its kind; 1 when the work is the file's.
int read_model_by_kind(int32_t kind, const std::string& path) {
  const FiltersHeld held;
  if (kind == kModelDmf) {
    const int rc = axis_swing.request ? load_swung_dmf_work(path) : load_dmf_work(path);
    if (rc != kDmfReadOk) {
      report_dmf_load_result(rc);
      if (command_line_options.batch) write_program_log(path + ": " + dmf_result_name(rc) + "\n");
    }
    return rc == kDmfReadOk ? 1 : 0;
  }
  if (kind >= 6 && kind <= 8) return load_by_loader_plugin(kind, path);
  const int rc = load_stl_work(path, kind);
  if (rc != kStlLoadOk) report_stl_load_result(rc, path);
  return rc == kStlLoadOk ? 1 : 0;
}

// The STL CHECK preview of the facets just loaded.
void draw_stl_preview(const std::string& path, int32_t kind) {
  draw_stl_wireframe([&](const std::function<void(const FacetVertices&)>& each) {
    return visit_stl_facets(path, kind, [&](const StlFacet& f) {
      FacetVertices v;
      for (int i = 0; i < 3; ++i) v[i] = Vec3{f.vertex[i][0], f.vertex[i][1], f.vertex[i][2]};
      each(v);
    });
  });
}

// What every load does once the work is the file's.
void finish_load(const std::string& path, int32_t kind, int flip, bool plugin) {
  if (flip) {
    flip_work(work_operation_settings.flip_direction);
    play_if_sound_on("press.wav");
  }
  // The control point by NEW CONTROL POINTD; the run returns there.
  if (!work_model_commands.control_point_fixed && !plugin)
    place_control_point_on_work(ini_settings.new_control_point_load, ini_settings.specified_point_load);
  work_model_commands.control_point_fixed = 0;
  work_grid.mark_state = kMarkNone;
  save_undo_snapshot();
  // BOTTOM FILTER for a DMF, STL FILTER for every other kind.
  if (kind == kModelDmf) {
    if (ini_settings.bottom_filter != 0) apply_bottom_filter();
  } else if (ini_settings.stl_filter != 0) {
    fill_single_point_gaps();
  }
  forget_traced_points();
  set_program_origin();
  if (!command_line_options.batch) {
    refit_and_show_whole_work();
    if (kind != kModelDmf && kind < 6 && !axis_swing.request && stl_check_applies(path, flip)) {
      draw_stl_preview(path, kind);
    }
    repaint_whole_view();
    if (!flip) play_if_sound_on("workset.wav");
    update_menu_checks(main_window.menu);
  }
  work_model_commands.model_path = path;
}

// The command line's swing and flip of its model, taken by the load of its
// path (no dialog opens): the swing's axis, centre and angle (its cosine
// and sine as the dialog's are kept), the flip's direction and keep flags.
// One load takes them.
int take_command_line_transforms() {
  CommandLineOptions& cl = command_line_options;
  if (cl.swing) {
    AxisSwing& swing = axis_swing;
    swing.request = 1;
    swing.axis = cl.swing_axis;
    const double a = cl.swing_centre_a, b = cl.swing_centre_b;
    swing.centre = swing.axis == kSwingAxisX ? Vec3{0.0, a, b} : swing.axis == kSwingAxisY ? Vec3{a, 0.0, b} : Vec3{a, b, 0.0};
    set_swing_angle(cl.swing_angle);
  }
  int flip = 0;
  if (cl.reverse_load) {
    WorkOperationSettings& wos = work_operation_settings;
    wos.flip_direction = cl.reverse_axis == 2 ? kFlipY : kFlipX;
    wos.keep_paint = cl.reverse_keep[0] != 0;
    wos.keep_pen_colour = cl.reverse_keep[1] != 0;
    wos.keep_cut_direction = cl.reverse_keep[2] != 0;
    flip = 1;
  }
  cl.swing = 0;
  cl.reverse_load = 0;
  return flip;
}

// The load command in its three forms; the swing request is set here and
// cleared by its caller whatever way the load ends.
int run_load_command(int id) {
  WorkModelCommandState& wmc = work_model_commands;
  wmc.last_result = 0;
  axis_swing.request = id == 32850 ? 1 : 0;
  int flip = id == kCmdLoadFlip ? 1 : 0;
  bool from_command_line = false;
  std::string path = take_given_path(&from_command_line);
  const bool given = !path.empty() || from_command_line;
  if (!given) {
    ModelFileChoice choice;
    const int purpose = axis_swing.request ? kChooseModelSwing : flip ? kChooseModelReverse : kChooseModelPlain;
    if (!choose_model_file_to_open(kOpenWorkModel, purpose, model_folder(), choice)) return 0;
    path = choice.path;
    const int32_t kind = work_model_kind_by_name(path);
    if (axis_swing.request || flip) {
      const int ok = axis_swing.request ? swing_proc(kind) : reverse_press_proc(kind);
      if (!ok) return 0;
      // The dialog gives the angle; the swing turns by its cosine and sine.
      if (axis_swing.request) set_swing_angle(axis_swing.angle);
      forget_basis_model();
    } else if (!basis_model.named_by_settings) {
      ini_settings.basis_model_name = ini_settings.basis_model_path = path;
      free_basis_model_buffer();
    }
    repaint_whole_view();
  } else if (from_command_line) {
    if (take_command_line_transforms()) flip = 1;
    if (!path.empty() && !find_command_line_model(path)) return 0;
  } else {
    path = in_model_folder(path);
  }
  if (path.empty()) {
    // The command line gave only a work box.
    axis_swing.request = 0;
    const int ok = make_work_from_box(work_definition.min_corner, work_definition.max_corner);
    if (ok == 1) finish_load(path, kModelDmf, flip, false);
    return wmc.last_result = ok == 1 ? 1 : 0;
  }
  const int ok = load_work_model(path, flip);
  return wmc.last_result = ok;
}

// The save kind of the command line's parameter for `path`: by the end
// of the name the mesh, the VRML, the saver plug-ins or a DMF; 0 for a
// parameter outside 1 to 9.
int32_t command_line_save_kind(int64_t param, const std::string& path) {
  if (param < 1 || param > 9) return 0;
  const auto kind = static_cast<int32_t>(param);
  if (ends_with_any_case(path, ".STL")) return kind;
  if (ends_with_any_case(path, ".WRL")) return kind == kModelVrmlGrid ? kind : kModelVrmlFaces;
  if (kind > kModelVrmlGrid) return kind;
  return kModelDmf;
}

}  // namespace

int32_t work_model_kind_by_name(const std::string& path) {
  if (ends_with_any_case(path, ".DMF") || ends_with_any_case(path, ".DMFZ")) return kModelDmf;
  if (const int32_t plugin = loader_plugin_kind_of(path)) return plugin;
  if (ends_with_any_case(path, ".DME")) return kModelDme;
  return detect_stl_kind(path);
}

int load_work_model(const std::string& path, int flip) {
  const int32_t kind = work_model_kind_by_name(path);
  if (kind == kModelNotStl) {
    say_failure("Data Destroyed!", "Data error");
    if (command_line_options.batch) write_program_log(path + ": not a model file\n");
    fill_view_with_background();
    axis_swing.request = 0;
    return 0;
  }
  if (refuse_z_swing_of_height_field(kind, path)) {
    axis_swing.request = 0;
    return 0;
  }
  ini_settings.current_dmf_dir = get_directory_of_path(path);
  const int cursor = set_cursor(kCursorWait);
  enable_work_menus(main_window.menu);
  begin_work_operation();
  const int ok = read_model_by_kind(kind, path);
  if (ok) finish_load(path, kind, flip, kind >= 6 && kind <= 8);
  end_work_operation();
  axis_swing.request = 0;
  if (ok) update_main_title();
  set_cursor(cursor);
  set_cursor_for_mode();
  return ok;
}

int save_work_model(int32_t kind, const std::string& path) {
  int ok = 0;
  std::string text, caption;
  if (kind == kModelDmf) {
    const int rc = save_dmf_work(path);
    ok = rc == kDmfWriteOk;
    if (!ok) dmf_save_message(rc, text, caption);
  } else if (kind >= kModelStlText && kind <= kModelVrmlGrid) {
    const int rc = kind == kModelVrmlGrid ? export_work_elevation_grid(path) : export_work_mesh(kind, path);
    ok = rc == kModelExportOk;
    if (!ok) model_export_message(rc, text, caption);
  } else if (kind >= 7 && kind <= 9) {
    const bool asks_basis = plugin_member_entry(kPluginSaver, kind - 7, "GETBASICMODEL") != nullptr;
    if (asks_basis && basis_model_heights_for_grid() == nullptr && !basis_model_file_name().empty() &&
        ensure_basis_model_loaded() == 1)
      set_difference_paint_enabled(1);
    const bool basis_missing = asks_basis && basis_model_heights_for_grid() == nullptr;
    ok = save_work_by_plugin(kind - 7, path) == 1;
    if (!ok && basis_missing) return 0;  // the saver's own message said why
    if (!ok) {
      text = "the saver plug-in " + std::to_string(kind - 6) + " did not save";
      caption = "Save";
    }
  } else {
    text = "save kind " + std::to_string(kind) + " is not one the program writes";
    caption = "Save";
  }
  if (!ok) say_failure(path + "\n" + text, caption);
  // The job's list of what it wrote (said at the end of a batch job).
  if (ok) note_file_written(path);
  return ok;
}

int load_work_command(int id, int64_t) {
  run_load_command(id);
  axis_swing.request = 0;
  return 1;
}
int load_work_axis_swing_command(int id, int64_t) {
  run_load_command(id);
  axis_swing.request = 0;
  return 1;
}
int load_work_flip_command(int id, int64_t) {
  run_load_command(id);
  axis_swing.request = 0;
  return 1;
}

int save_work_command(int, int64_t param) {
  WorkModelCommandState& wmc = work_model_commands;
  wmc.last_result = 0;
  int32_t kind = 0;
  std::string path;
  if (param != 0) {
    // The command line's output model; a bare name goes to the start-up folder.
    path = wmc.output_path;
    if (path.find('/') == std::string::npos) path = join_path(startup_paths.startup_directory, path);
    kind = command_line_save_kind(param, path);
  } else {
    ModelFileChoice choice;
    if (!choose_model_file_to_save(model_folder(), get_file_name_part(wmc.model_path, 1), choice)) return 1;
    path = choice.path;
    // A saver plug-in's entry names its member; the built-in entries are
    // the save kinds themselves.
    kind = choice.plugin >= 0 ? 7 + choice.plugin : choice.file_kind;
  }
  const int cursor = set_cursor(kCursorWait);
  wmc.last_result = save_work_model(kind, path);
  set_cursor(cursor);
  return 1;
}

int choose_basis_model_command(int, int64_t) {
  WorkModelCommandState& wmc = work_model_commands;
  wmc.last_result = 0;
  std::string path = in_model_folder(take_given_path());
  if (path.empty()) {
    ModelFileChoice choice;
    if (!choose_model_file_to_open(kOpenBasisModel, kChooseModelBasis, model_folder(), choice)) return 1;
    path = choice.path;
  }
  basis_model.named_by_settings = 0;
  ini_settings.basis_model_name = ini_settings.basis_model_path = path;
  const int cursor = set_cursor(kCursorWait);
  merge_model.selector = 0;
  const int ok = load_basis_or_merge_model(path);
  set_cursor(cursor);
  if (ok != 1) return 1;
  set_difference_paint_enabled(1);
  if (ini_settings.display.difference_mode == 1 && view_state.difference_display != 0) repaint_whole_view();
  wmc.last_result = 1;
  return 1;
}

int merge_work_command(int, int64_t param) {
  WorkModelCommandState& wmc = work_model_commands;
  wmc.last_result = 0;
  if (param != 0 && param != 1 && param != -1) return 1;  // no priority the merge knows
  std::string path = merge_model.name;
  merge_model.selector = 1;
  if (param == 0) {
    ModelFileChoice choice;
    if (!choose_model_file_to_open(kOpenWorkModel, kChooseModelMerge, model_folder(), choice) ||
        !merge_priority_proc() || (merge_model.priority != 1 && merge_model.priority != -1)) {
      merge_model.selector = 0;
      return 1;
    }
    path = choice.path;
  } else {
    merge_model.priority = static_cast<int32_t>(param);
  }
  const int cursor = set_cursor(kCursorWait);
  if (load_basis_or_merge_model(path) == 1) {
    save_undo_snapshot();
    wmc.last_result = merge_model_into_work(merge_model.priority);
    std::vector<float>().swap(merge_model.heights);
    if (param == 0) repaint_whole_view();
  }
  set_cursor(cursor);
  merge_model.selector = 0;
  return 1;
}

int difference_paint_command(int, int64_t) {
  WorkModelCommandState& wmc = work_model_commands;
  wmc.last_result = 0;
  if (!command_line_options.difference_paint && !difference_paint_proc()) return 1;
  if (basis_model_heights_for_grid() == nullptr) {
    if (basis_model_file_name().empty() || ensure_basis_model_loaded() != 1) return 1;
  }
  const int cursor = set_cursor(kCursorWait);
  save_undo_snapshot();
  std::vector<int32_t> flags;
  try {
    flags.resize(static_cast<std::size_t>(work_grid.point_count));
  } catch (const std::bad_alloc&) {
    say_failure("Memory over! Try again!", "Work Size");
    set_cursor(cursor);
    return 1;
  }
  const DifferencePaintSettings& d = ini_settings.difference;
  // The normal-direction comparison is long: its progress over the points.
  const bool progress = d.direction == 1 && ini_settings.progress_bar != 0;
  if (progress) {
    open_progress(0, kProgressCount, work_grid.point_count, std::string(), kCheckingDifference.japanese.data(),
                  kCheckingDifference.english.data());
  }
  // While the comparison pumps messages only paints come through.
  begin_work_operation();
  const int32_t rc = paint_difference_from_basis_model(flags);
  end_work_operation();
  if (progress) close_progress();
  if (rc == kDifferencePainted && d.spread_radius > 0)
    spread_colour_around_flagged_points(d.pen_mode ? d.pen : kEmphasisPaint, d.spread_radius, flags);
  wmc.last_result = rc == kDifferencePainted ? 1 : 0;
  repaint_whole_view();
  set_cursor(cursor);
  return 1;
}

int pen_emphasis_command(int, int64_t param) {
  WorkModelCommandState& wmc = work_model_commands;
  wmc.last_result = 0;
  const bool batch = command_line_options.batch != 0;
  if (batch) {
    if (!((param >= 1 && param <= 7) || param == kEmphasisPaint)) return 1;
    emphasis_settings.pen = static_cast<int32_t>(param);
  } else if (!emphasis_proc()) {
    return 1;
  }
  const int cursor = batch ? 0 : set_cursor(kCursorWait);
  save_undo_snapshot();
  wmc.last_result = emphasise_pen_or_paint(emphasis_settings.pen, emphasis_settings.radius);
  if (!batch) {
    repaint_whole_view();
    set_cursor(cursor);
  }
  return 1;
}
