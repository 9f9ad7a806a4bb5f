// The work-model subsystem's records: the shared model-file stream of the
// DMF readers, the integer scale of the DMF writer, the far corner of the
// work, the one-step undo snapshot, the removal volume, the Offset job and
// the settings of the geometric work operations, and the hooks by which
// defining, loading, undoing and the long operations reach the view, the
// dialogs, the menus, the progress display, the dispatcher's gate and the
// NC check run above this layer.
//
// The work itself is cutting's work_grid; the definition box and per-axis
// definition are core's work_definition (the INI reader fills them). Every
// record here returns to its program-start state with reset_work_state().
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/geometry_types.h"
#include "core/hook_unset.h"
#include "core/state.h"

// ---------------------------------------------------------------------------
// DMF model files.

// The shared model-file stream. A reader's "stream" is the whole file held
// in memory: open_dmf_for_read reads it, read_dmf_header checks the header
// and the exact length before anything is allocated for it, so the body
// reader can no longer fail half-way and leave a half-loaded work.
struct DmfStream {
  int32_t open = 0;           // 1 between open_dmf_for_read and close_dmf_file
  int32_t open_result = 1;    // DmfReadResult of the last open_dmf_for_read
  std::string path;           // the file opened
  std::string bytes;          // the whole file (decompressed for a DMFZ)
  std::size_t position = 0;   // next byte to read
  // The placement block last read (m0 .. m11): kept after the close, since
  // the swung load reads the same block again.
  std::array<double, 12> placement{};
  // What read_dmf_header checked, for read_dmf_body_into_work.
  int32_t header_checked = 0;
  int32_t nx = 0;
  int32_t ny = 0;
  double pitch = 0;           // mm, the second copy
  double scale = 0;           // 0: float32 heights; else height = int32 x scale
  int32_t level = 0;          // 0, 1 or 5: extra bytes per point
  int32_t uniform = 0;        // 1: one point stands for every point
  // The last failure of a reader or the writer in words (empty after a
  // success), for the log and the tests.
  std::string error;
};
extern DmfStream dmf_stream;

// How large an image the readers take: the file, or a compressed file's
// contents. 0: physical memory and swap (and never more than the largest
// grid's image).
struct DmfReaderLimits {
  uint64_t max_image_bytes = 0;
};
extern DmfReaderLimits dmf_reader_limits;

// The writer's integer scale: float32 0.001 (which reads 0.0010000000474974513
// as float64). Reading a file uses that file's own scale to convert its
// integers and leaves this one alone, so a save never depends on what was
// read before it.
inline constexpr float kDefaultDmfScale = 0.001f;
struct DmfWriterState {
  float scale = kDefaultDmfScale;
  // Testing: the n-th array write of the next write_dmf_file calls
  // writes nothing (1 = the first bulk array); 0 = never.
  int32_t fail_array_write_at = 0;
  int32_t fail_array_write_errno = 28;  // the error that write reports (ENOSPC)
  int32_t array_writes = 0;   // bulk array writes made by the running save
  int32_t last_system_error = 0;  // errno of the failed write (ENOSPC, ENOMEM ...)
};
extern DmfWriterState dmf_writer;

// ---------------------------------------------------------------------------
// What the work's box holds beyond the grid's own fields: the origin Z
// (the box's bottom; the bottom Z follows it after a load or an undo) and
// the far corner origin + (n - 1) x pitch per axis. Definitions, loads and
// undo set them together with the grid's origin X and Y.
struct WorkExtent {
  double origin_z = 0;  // mm
  double max_x = 0;     // mm
  double max_y = 0;     // mm
};
extern WorkExtent work_extent;

// ---------------------------------------------------------------------------
// One-step undo: the state saved by save_undo_snapshot; the grid's other
// height and attribute pair holds the saved surface. Fields in the order
// the undo exchanges them. Line tags and the bottom Z are not saved: after
// an undo the bottom is the restored origin Z.
struct UndoSnapshot {
  int32_t mark_state = 0;  // MarkState
  double max_x = 0;        // mm
  double max_y = 0;        // mm
  double top_z = 0;        // mm
  Vec3 control_point;      // mm, program coordinates: the tool position of the run (the undo's caller exchanges it)
  double origin_x = 0;     // mm
  double origin_y = 0;
  double origin_z = 0;
  int32_t work_state = 0;  // WorkState
  int32_t nx = 0;
  Vec3 program_origin;     // mm, the interpreter's active work origin
  int32_t ny = 0;
  double pitch = 0;        // mm
  // Calls of save_undo_snapshot since the reset, kept or not; never
  // exchanged. Tests read it to see that a run or a command saved.
  int64_t saves = 0;
  // 1 once an operation moved the points off the places the snapshot's
  // stood at (a crop, a thinning, a turn or mirror, a modifier's new grid):
  // the removal volume then has nothing to compare. Cleared only by
  // save_undo_snapshot; never exchanged, so an undo keeps it.
  int32_t layout_changed = 0;
};
extern UndoSnapshot undo_snapshot;

// mm3: the signed volume between the current surface and the other pair
// (negative when material was removed); filled by compute_removal_volume.
extern double removal_volume;

// ---------------------------------------------------------------------------
// The Offset command's job (work/work_offset.h). Direction and the two
// painted flags are the dialog's; the rest exists only while an offset
// runs. The offset distance is ini_settings.offset_value, the thread count
// ini_settings.offset_thread_count.
enum OffsetDirection : int32_t {
  kOffsetNormal = 1,      // along the surface normal: the envelope of balls
  kOffsetZ = 2,           // every height moves by the distance
  kOffsetHorizontal = 3,  // the highest (lowest) height within a disc
};

struct OffsetJob {
  int32_t direction = kOffsetNormal;  // OffsetDirection
  bool painted_only = false;          // only painted points move
  bool also_outside = false;          // with painted_only: unpainted neighbours move too

  // The kernel of the running offset_height_field (empty otherwise).
  float value = 0;                     // mm, v
  int32_t radius = 0;                  // n, in grid steps
  std::vector<int32_t> half_widths;    // n + 1: largest column distance inside the disc per row distance
  std::vector<int32_t> negative_half_widths;  // the same negated
  std::vector<float> profile;          // (n + 1)^2: the height the ball adds at (row, column) distance
  // (n + 1) x (2n + 1): each profile row mirrored, entry n + k of row i
  // profile(i, |k|), for the walk along consecutive columns.
  std::vector<float> mirrored_profile;
  const float* source = nullptr;       // heights read (nx * ny)
  float* destination = nullptr;        // heights written (nx * ny)
  int32_t nx = 0, ny = 0;

  // Points finished so far, added once per row by every worker (relaxed).
  std::atomic<int64_t> progress{0};
  // Set by the waiting thread on Escape; workers test it between points.
  std::atomic<int32_t> cancel{0};
  // Workers that have not returned yet; the last one wakes the waiter.
  std::atomic<int32_t> live_workers{0};
  // Testing: while not 0 a worker on its own thread starts no point (it
  // still returns on cancel).
  std::atomic<int32_t> hold_workers{0};
  // Testing: the kernel tables' allocation fails as out of memory would.
  int32_t fail_kernel_tables = 0;
};
extern OffsetJob offset_job;

// ---------------------------------------------------------------------------
// The parameters of the geometric work operations (work/work_transform.h),
// filled by their dialogs and the batch command line. The thinning count
// and edges are ini_settings.thin_count, thin_x_edge and thin_y_edge.
enum RotateMirrorMode : int32_t {
  kTurnPlus90 = 1,   // a quarter turn counter-clockwise seen from +Z
  kTurn180 = 2,
  kTurnMinus90 = 3,
  kMirrorX = 4,      // X becomes -X
  kMirrorY = 5,      // Y becomes -Y
};
enum MoveMode : int32_t {
  kMoveByDistance = 1,  // by move_distance
  kMoveToPoint = 2,     // the minimum corner to move_target
};
enum FlipDirection : int32_t { kFlipX = 1, kFlipY = 2 };

struct WorkOperationSettings {
  int32_t rotate_mirror_mode = kTurnPlus90;  // RotateMirrorMode
  int32_t move_mode = kMoveByDistance;       // MoveMode
  Vec3 move_distance;                        // mm, dX dY dZ
  Vec3 move_target;                          // mm, the new minimum corner
  float z_cut_value = 0;                     // mm, "Z-Cut VALUE": material above goes
  float z_minimum = 0;                       // mm, "Z-Min VALUE": the new bottom
  bool cut_part_to_bottom = false;           // points at or above the cut go to the old bottom
  bool bottom_part_to_minimum = false;       // points exactly at the old bottom go to the Z minimum
  std::array<double, 4> xy_limits{};         // mm: minimum X, minimum Y, maximum X, maximum Y
  int32_t flip_direction = kFlipX;           // FlipDirection
  bool keep_paint = false;                   // "Keep penki": bit 0 survives a flip
  bool keep_pen_colour = false;              // "Keep pen color": bits 1-3
  bool keep_cut_direction = false;           // "Keep cut-direction": bits 4-7
  // Testing: the temporary copy of the turns, mirrors and flip, and the
  // table fit of a quarter turn, fail as out of memory would.
  int32_t fail_temporary_copy = 0;
  int32_t fail_table_fit = 0;
};
extern WorkOperationSettings work_operation_settings;

// ---------------------------------------------------------------------------
// What the NC check run (check mode 1) gives a definition from the
// program's extents.
struct NcExtentCheck {
  Vec3 cutting_min, cutting_max;  // mm, the box of the cutting moves (feed below the rapid threshold)
  Vec3 all_min, all_max;          // mm, the box of every end point
  Vec3 start_point;               // mm, program coordinates: where the program starts
  int32_t nc_error = 0;           // 0, or the NC error the check run ended with
};

// ---------------------------------------------------------------------------
// The swing of a model load: the model is turned by `angle` degrees about
// an axis parallel to X (0), Y (1) or Z (2) through `centre` before it
// becomes the work. set_swing_angle (work/model_swing.h) keeps the cosine
// and sine with the angle.
enum SwingAxis : int32_t { kSwingAxisX = 0, kSwingAxisY = 1, kSwingAxisZ = 2 };
struct AxisSwing {
  int32_t request = 0;  // 1 during a swing load, cleared at the end of every load
  int32_t axis = kSwingAxisX;  // SwingAxis
  Vec3 centre;          // mm
  double angle = 90;    // degrees: the swing dialog first opens with a quarter turn
  double cosine = 0;
  double sine = 1;
};
extern AxisSwing axis_swing;

// A model load in progress: while it reads its file the message pump may
// dispatch, and whatever would change or free the work must wait for it.
struct ModelLoadState {
  int32_t loading = 0;  // nesting depth of the loads running
};
extern ModelLoadState model_load;
// Marks a model load for the scope's life.
struct ModelLoadScope {
  ModelLoadScope() { ++model_load.loading; }
  ~ModelLoadScope() { --model_load.loading; }
  ModelLoadScope(const ModelLoadScope&) = delete;
  ModelLoadScope& operator=(const ModelLoadScope&) = delete;
};

// ---------------------------------------------------------------------------
// The reference models on the work's grid (work/basis_model.h). The Basis
// Model's file name stays in ini_settings.basis_model_name and
// basis_model_path, where the INI reader and a drop put it.
struct BasisModel {
  // One height per point of the grid below (kNoModelData: none); empty
  // while there is no buffer. work_grid.basis_model_present follows it.
  std::vector<float> heights;
  // The grid the buffer was made for; the heights count only on it.
  int32_t nx = 0, ny = 0;
  double origin_x = 0, origin_y = 0, pitch = 0;
  // 1 once a load filled the buffer for that grid.
  int32_t loaded = 0;
  int32_t kind = 0;               // ModelFileKind of the last reference load (6 to 8: loader plug-ins)
  int32_t named_by_settings = 0;  // 1: the INI file or the command line named it
};
extern BasisModel basis_model;

struct MergeModel {
  std::vector<float> heights;  // N values while a merge command runs
  std::string name;
  int32_t selector = 0;        // 1 while the Merge Model is being loaded, else 0 (the Basis Model)
  int32_t priority = 1;        // 1 the higher surface wins, -1 the lower
};
extern MergeModel merge_model;

// The pen or paint emphasis: pen 1 to 7, or 99 for the paint mark.
inline constexpr int32_t kEmphasisPaint = 99;
struct EmphasisSettings {
  int32_t pen = kEmphasisPaint;
  double radius = 3.0;  // mm
};
extern EmphasisSettings emphasis_settings;

// Testing: the n-th allocation of the reference-model loads from now on
// (1 = the next) fails as out of memory would; 0 = never.
struct ReferenceModelTesting {
  int32_t fail_allocation_at = 0;
  int32_t allocations = 0;
};
extern ReferenceModelTesting reference_model_testing;

// Answers of the definition dialogs.
enum WorkDialogAnswer : int32_t { kWorkDialogCancel = 0, kWorkDialogOk = 1 };

// What defining, loading and undoing a work ask of the layers above, one
// record per service they reach. Each is wired at start-up
// (core/hook_unset.h); "unset" below is the answer of its stand-in before
// that.

// The view of a new or changed work.
struct WorkViewHooks {
  // The rotation centre becomes the work centre.
  void (*set_rotation_centre_work_centre)() = unset_hook<"work_view_hooks.set_rotation_centre_work_centre">;
  // The perspective eye distance of a new work (after the centre above).
  void (*set_eye_distance_from_work)() = unset_hook<"work_view_hooks.set_eye_distance_from_work">;
  // 1 when the user has fixed the discolouration band; unset: 0.
  int (*discoloration_band_fixed)() = unset_hook<"work_view_hooks.discoloration_band_fixed">;
  // After an undo changed nx or ny: the display step is computed again and
  // the rotation centre (held relative to the work origin) moves by (dx,
  // dy) mm, so that it stays at the same place in space.
  void (*recompute_display_step)() = unset_hook<"work_view_hooks.recompute_display_step">;
  void (*move_rotation_centre)(double dx, double dy) = unset_hook<"work_view_hooks.move_rotation_centre">;
  // A new work is shown: rotation and scale fitted to the window, the whole
  // grid projected, the view repainted.
  void (*refit_and_repaint_view)() = unset_hook<"work_view_hooks.refit_and_repaint_view">;
  // A failed definition or load: the view area is filled with the
  // background brush.
  void (*fill_view_background)() = unset_hook<"work_view_hooks.fill_view_background">;
  // The traced point list is emptied.
  void (*reset_traced_points)() = unset_hook<"work_view_hooks.reset_traced_points">;
};
extern WorkViewHooks work_view_hooks;

// The menus and the command panel.
struct WorkMenuHooks {
  // The work menus are enabled (a definition begins).
  void (*enable_work_menus)() = unset_hook<"work_menu_hooks.enable_work_menus">;
  void (*refresh_menu_checks)() = unset_hook<"work_menu_hooks.refresh_menu_checks">;
  // The command panel's work field ("\tWork\t") is drawn again; called
  // outside batch mode only.
  void (*redraw_work_field)() = unset_hook<"work_menu_hooks.redraw_work_field">;
};
extern WorkMenuHooks work_menu_hooks;

// The run's state around a work operation.
struct WorkRunHooks {
  // The control point is placed on the new work by `rule`
  // (ControlPointChoice; `specified` for kControlPointSpecify), and the
  // point a run returns to follows it.
  void (*place_control_point)(int32_t rule, const Vec3& specified) = unset_hook<"work_run_hooks.place_control_point">;
  // 1 when message pumping is allowed (unset: 0).
  int (*message_pump_allowed)() = unset_hook<"work_run_hooks.message_pump_allowed">;
  // The gate that lets the dispatcher admit only paints while a long work
  // operation is on the stack, set on entry and cleared on every way out.
  void (*begin_work_operation)() = unset_hook<"work_run_hooks.begin_work_operation">;
  void (*end_work_operation)() = unset_hook<"work_run_hooks.end_work_operation">;
};
extern WorkRunHooks work_run_hooks;

// The menu commands' records and their NC check.
struct WorkCommandHooks {
  // The loaded-model file name is cleared (a defined work has no file).
  void (*clear_loaded_model_name)() = unset_hook<"work_command_hooks.clear_loaded_model_name">;
  // The NC check run of the current program in check mode 1; fills `out`
  // and answers 1, or 0 when no program can be checked. Unset: 0.
  int (*run_nc_extent_check)(NcExtentCheck& out) = unset_hook<"work_command_hooks.run_nc_extent_check">;
  // An NC error of the check run, reported as its RunEndCode (100 + error).
  void (*report_run_end_code)(int code) = unset_hook<"work_command_hooks.report_run_end_code">;
};
extern WorkCommandHooks work_command_hooks;

// The definition dialogs: edit work_definition; answer kWorkDialogOk to go
// on. Unset: kWorkDialogOk with work_definition as it is (batch and tests).
struct WorkDialogHooks {
  int (*show_two_point_dialog)() = unset_hook<"work_dialog_hooks.show_two_point_dialog", kWorkDialogOk>;
  int (*show_origin_dialog)() = unset_hook<"work_dialog_hooks.show_origin_dialog", kWorkDialogOk>;
};
extern WorkDialogHooks work_dialog_hooks;

// The progress display.
struct WorkProgressHooks {
  // Long work operations: the display advances by `points` and is
  // refreshed.
  void (*add_progress)(int64_t points) = unset_hook<"work_progress_hooks.add_progress">;
  void (*refresh_progress)() = unset_hook<"work_progress_hooks.refresh_progress">;
  // Model loads: the display opens with its caption in both languages over
  // `total` units, advances by `amount` and closes.
  void (*open_model_progress)(const char* caption, const char* caption_en, int64_t total) = unset_hook<"work_progress_hooks.open_model_progress">;
  void (*advance_model_progress)(int64_t amount) = unset_hook<"work_progress_hooks.advance_model_progress">;
  void (*close_model_progress)() = unset_hook<"work_progress_hooks.close_model_progress">;
};
extern WorkProgressHooks work_progress_hooks;

// Reference models from loader plug-ins: the kind (6, 7, 8) whose
// extension list matches `name`, else 0 (unset: 0); and the load of `path`
// by the plug-in of that kind onto the work's grid into `heights` (N
// values): 1, or 0 after its message (unset: 0).
struct WorkLoaderHooks {
  int32_t (*loader_plugin_kind)(const std::string& name) = unset_hook<"work_loader_hooks.loader_plugin_kind">;
  int (*load_reference_model_by_plugin)(int32_t kind, const std::string& path, std::span<float> heights) = unset_hook<"work_loader_hooks.load_reference_model_by_plugin">;
};
extern WorkLoaderHooks work_loader_hooks;

// Returns every record of this subsystem to its program-start state, the
// shared stream closed and the hook records emptied.
void reset_work_state();
// The Offset job back to its start (direction normal, tables released);
// atomics cannot be assigned, so it has its own reset.
void reset_offset_job();
