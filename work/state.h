// The work-model subsystem's records: the shared model-file stream of the
// DMF readers, the integer scale of the DMF writer, the far corner of the
// work, the one-step undo snapshot, the removal volume, and the hooks by
// which defining, loading and undoing a work reach the view, the dialogs,
// the menus and the NC check run above this layer.
//
// The work itself is cutting's work_grid; the definition box and per-axis
// definition are core's work_definition (the INI reader fills them). Every
// record here returns to its program-start state with reset_work_state().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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
  Vec3 control_point;      // mm, program coordinates: the tool position of the run
  double origin_x = 0;     // mm
  double origin_y = 0;
  double origin_z = 0;
  int32_t work_state = 0;  // WorkState
  int32_t nx = 0;
  Vec3 program_origin;     // mm, the interpreter's active work origin
  int32_t ny = 0;
  double pitch = 0;        // mm
};
extern UndoSnapshot undo_snapshot;

// mm3: the signed volume between the current surface and the other pair
// (negative when material was removed); filled by compute_removal_volume.
extern double removal_volume;

// ---------------------------------------------------------------------------
// What the NC check run (check mode 1) gives a definition from the
// program's extents.
struct NcExtentCheck {
  Vec3 cutting_min, cutting_max;  // mm, the box of the cutting moves (feed below the rapid threshold)
  Vec3 all_min, all_max;          // mm, the box of every end point
  Vec3 start_point;               // mm, program coordinates: where the program starts
  int32_t nc_error = 0;           // 0, or the NC error the check run ended with
};

// Answers of the definition dialogs.
enum WorkDialogAnswer : int32_t { kWorkDialogCancel = 0, kWorkDialogOk = 1 };

// What defining, loading and undoing a work ask of the layers above. Each
// is wired at start-up (core/hook_unset.h); "unset" below is the answer of
// its stand-in before that.
struct WorkHooks {
  // View. The rotation centre becomes the work centre.
  void (*set_rotation_centre_work_centre)() = unset_hook<"work_hooks.set_rotation_centre_work_centre">;
  // The perspective eye distance of a new work (after the centre above).
  void (*set_eye_distance_from_work)() = unset_hook<"work_hooks.set_eye_distance_from_work">;
  // 1 when the user has fixed the discolouration band; unset: 0.
  int (*discoloration_band_fixed)() = unset_hook<"work_hooks.discoloration_band_fixed">;
  // After an undo changed nx or ny: the display step is computed again and
  // the rotation centre (held relative to the work origin) moves by (dx,
  // dy) mm, so that it stays at the same place in space.
  void (*recompute_display_step)() = unset_hook<"work_hooks.recompute_display_step">;
  void (*move_rotation_centre)(double dx, double dy) = unset_hook<"work_hooks.move_rotation_centre">;
  // A new work is shown: rotation and scale fitted to the window, the whole
  // grid projected, the view repainted.
  void (*refit_and_repaint_view)() = unset_hook<"work_hooks.refit_and_repaint_view">;
  // A failed definition or load: the view area is filled with the
  // background brush.
  void (*fill_view_background)() = unset_hook<"work_hooks.fill_view_background">;
  // Menus and panel. The work menus are enabled (a definition begins).
  void (*enable_work_menus)() = unset_hook<"work_hooks.enable_work_menus">;
  void (*refresh_menu_checks)() = unset_hook<"work_hooks.refresh_menu_checks">;
  // The command panel's work field ("\tWork\t") is drawn again; called
  // outside batch mode only.
  void (*redraw_work_field)() = unset_hook<"work_hooks.redraw_work_field">;
  // Run state. The point a run returns to becomes `point`.
  void (*set_saved_control_point)(const Vec3& point) = unset_hook<"work_hooks.set_saved_control_point">;
  // The loaded-model file name is cleared (a defined work has no file).
  void (*clear_loaded_model_name)() = unset_hook<"work_hooks.clear_loaded_model_name">;
  // The traced point list is emptied.
  void (*reset_traced_points)() = unset_hook<"work_hooks.reset_traced_points">;
  // Dialogs: edit work_definition; answer kWorkDialogOk to go on. Unset:
  // kWorkDialogOk with work_definition as it is (batch and tests).
  int (*show_two_point_dialog)() = unset_hook<"work_hooks.show_two_point_dialog", kWorkDialogOk>;
  int (*show_origin_dialog)() = unset_hook<"work_hooks.show_origin_dialog", kWorkDialogOk>;
  // The NC check run of the current program in check mode 1; fills `out`
  // and answers 1, or 0 when no program can be checked. Unset: 0.
  int (*run_nc_extent_check)(NcExtentCheck& out) = unset_hook<"work_hooks.run_nc_extent_check">;
  // An NC error of the check run, reported as its RunEndCode (100 + error).
  void (*report_run_end_code)(int code) = unset_hook<"work_hooks.report_run_end_code">;
};
extern WorkHooks work_hooks;

// Returns every record of this subsystem to its program-start state, the
// shared stream closed and the hook record emptied.
void reset_work_state();
