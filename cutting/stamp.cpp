// The stamp of a general tool and what every profile stamp (the radius mill
// too) shares: the grid context, the job and its setup, the footprint, the
// split into stripes and the merge of their results. The per-point work is
// in stamp_rows.cpp and stamp_internal.h.
//
// Invariants: the merge takes the slots in stripe order and the row volumes
// in row order, so a stamp gives the same bits for every stripe count; the
// previous stamp is remembered only to decide whether a level step may skip
// the half of the footprint behind it; a stamp runs only on a grid context
// of the grid's current generation.
#include "cutting/stamp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp_internal.h"
#include "nc/line_tag.h"
#include "nc/state.h"

StampBuffers stamp_buffers;
PreviousStamp previous_stamp;

const char* stamp_row_kernel_name(int kernel) {
  switch (kernel) {
    case kStampKernelPlain: return "plain";
    case kStampKernelTight: return "tight";
    case kStampKernelAvx2: return "avx2";
    case kStampKernelBest: return "best";
  }
  return "unknown";
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// The processor's answer, -1 until asked. Every stamp's rows read it, on
// every worker: on a line of its own, as a line shared with the
// stepping's variables moved between processors at every step. Constant
// initialised, so that it can be asked while globals are constructed.
struct alignas(64) Avx2Answer {
  std::atomic<int> value{-1};
};
Avx2Answer avx2_answer;

}  // namespace
#endif

int avx2_row_walk_available() {
#if defined(__x86_64__) && defined(__GNUC__)
  int available = avx2_answer.value.load(std::memory_order_relaxed);
  if (available < 0) {
    // Asked once (or by two threads at once, alike), perhaps before the
    // library's own initialisation of the processor table.
    __builtin_cpu_init();
    available = __builtin_cpu_supports("avx2") ? 1 : 0;
    avx2_answer.value.store(available, std::memory_order_relaxed);
  }
  return available;
#else
  return 0;
#endif
}

int32_t effective_stamp_row_kernel(int32_t kernel) {
  if ((kernel == kStampKernelAvx2 || kernel == kStampKernelBest) && !avx2_row_walk_available())
    return kStampKernelTight;
  return kernel;
}

StampRowKernel default_stamp_row_kernel() {
  const char* v = std::getenv("KORVAN_STAMP_KERNEL");
  if (v != nullptr) {
    for (StampRowKernel k : {kStampKernelPlain, kStampKernelTight, kStampKernelAvx2, kStampKernelBest})
      if (std::strcmp(v, stamp_row_kernel_name(k)) == 0) return k;
  }
  return kStampKernelBest;
}

namespace {

int32_t clamp_to_int(double v) {
  if (!(v > -2e9)) return -2000000000;
  if (v > 2e9) return 2000000000;
  return static_cast<int32_t>(v);
}

}  // namespace

void reset_required_tool_lengths() { required_tool_lengths = RequiredToolLengths{}; }

void forget_previous_stamp() { previous_stamp = PreviousStamp{}; }

void take_stamp_inputs_from_block() {
  stamp_inputs.motion_type = motion_block.motion_type;
  stamp_inputs.feed = motion_block.feed;
  stamp_inputs.plane = modal_state.plane;
  stamp_inputs.line_tag = line_tag_of_current_block();
  stamp_inputs.radius_alarm = modal_state.radius_alarm;
}

void set_stamp_step(const Vec3& previous, const Vec3& point) {
  stamp_inputs.previous_point = previous;
  stamp_inputs.control_point = point;
  stamp_inputs.step_x = point.x - work_grid.origin_x;
  stamp_inputs.step_y = point.y - work_grid.origin_y;
}

void set_stamp_previous_point(const Vec3& previous) { stamp_inputs.previous_point = previous; }

void set_stamp_program_origin(const Vec3& origin) { stamp_inputs.program_origin = origin; }

void set_stamp_batch(int32_t batch) { stamp_inputs.batch = batch; }

void set_stamp_display_step(int32_t step) { stamp_inputs.display_step = step > 0 ? step : 1; }

void set_stamp_watched_point(int64_t index, float height, int32_t mode) {
  const bool on_grid = index >= 0 && index < work_grid.point_count;
  stamp_inputs.watched_index = on_grid ? index : -1;
  stamp_inputs.watched_height = on_grid ? height : 0.0f;
  stamp_inputs.watch_mode = on_grid ? mode : 0;
}

void set_stamp_peak_filter(double depth, double band, double factor) {
  stamp_inputs.peak_filter = 1;
  stamp_inputs.peak_depth = depth;
  stamp_inputs.peak_band = band;
  stamp_inputs.peak_factor = factor;
}

void clear_stamp_peak_filter() { stamp_inputs.peak_filter = 0; }

void start_stamp_screen_box(int run_mode, int step_index) {
  if (run_mode == kRunRealCutting || (run_mode == kRunSkipCutting && step_index == 1)) reset_stamp_screen_box();
}

void reset_stamp_screen_box() { reset_dirty_rectangle(stamp_screen_box); }

const char* stamp_status_name(int code) {
  switch (code) {
    case kStampDone: return "done";
    case kStampNoGrid: return "no grid";
    case kStampStripeFailed: return "stripe failed";
    case kStampNoReference: return "no reference";
  }
  return "unknown";
}

namespace {

// No context: a stamp touches nothing until set_stamp_grid_context succeeds.
void clear_stamp_grid_context() {
  StampJob& j = stamp_job;
  j.grid_valid = 0;
  j.heights = nullptr;
  j.attributes = nullptr;
  j.line_tags = nullptr;
  j.screen_x = nullptr;
  j.screen_y = nullptr;
  j.coordinates = nullptr;
  j.nx = j.ny = j.last_column = j.last_row = 0;
  j.pitch = j.pitch_sq = 0;
}

}  // namespace

int set_stamp_grid_context() {
  const WorkGrid& g = work_grid;
  StampJob& j = stamp_job;
  clear_stamp_grid_context();
  j.grid_generation = g.generation;
  forget_previous_stamp();
  const int64_t points = static_cast<int64_t>(g.nx) * g.ny;
  if (g.nx < 1 || g.ny < 1 || static_cast<int64_t>(g.current_heights.size()) < points ||
      static_cast<int64_t>(g.current_attributes.size()) < points ||
      g.coordinate_table.size() < static_cast<std::size_t>(std::max(g.nx, g.ny)))
    return 0;
  StampBuffers& b = stamp_buffers;
  try {
    b.row_volume.assign(static_cast<std::size_t>(g.ny), 0.0);
    b.row_moment.assign(static_cast<std::size_t>(g.ny), 0.0);
    b.row_work.assign(static_cast<std::size_t>(g.ny) + 1, 0);
    const std::size_t slots = static_cast<std::size_t>(stripe_result_slots());
    if (b.slots.size() < slots) b.slots.resize(slots);
    // Room for the marks of a few rows per stripe; a stamp that marks more
    // grows its slot once, and the slot keeps that size for the run.
    for (StampSlot& s : b.slots) s.marks.reserve(static_cast<std::size_t>(std::max(g.nx, 64)) * 4);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  j.heights = g.current_heights.data();
  j.attributes = g.current_attributes.data();
  j.line_tags = static_cast<int64_t>(g.line_tags.size()) >= points ? g.line_tags.data() : nullptr;
  const bool screen = static_cast<int64_t>(g.screen_x.size()) >= points &&
                      static_cast<int64_t>(g.screen_y.size()) >= points;
  j.screen_x = screen ? g.screen_x.data() : nullptr;
  j.screen_y = screen ? g.screen_y.data() : nullptr;
  j.coordinates = g.coordinate_table.data();
  j.nx = g.nx;
  j.ny = g.ny;
  j.last_column = g.nx - 1;
  j.last_row = g.ny - 1;
  j.pitch = g.pitch;
  j.pitch_sq = g.pitch_sq;
  j.grid_valid = 1;
  return 1;
}

int refresh_stamp_grid_context() {
  const StampJob& j = stamp_job;
  if (j.grid_valid && j.grid_generation == work_grid.generation) return 1;
  return set_stamp_grid_context();
}

void set_stamp_job(const StampJobOwn& per_stamp) { fill_stamp_job(stamp_inputs, per_stamp, stamp_job); }

void fill_stamp_job(const StampInputs& in, const StampJobOwn& per_stamp, StampJob& j) {
  j.run_mode = per_stamp.run_mode;
  j.left_valid = per_stamp.left_valid;
  j.right_valid = per_stamp.right_valid;
  j.left_start = per_stamp.left_start;
  j.right_start = per_stamp.right_start;
  j.range = per_stamp.range;
  j.clearance_test = per_stamp.clearance_test;
  j.tip_x = per_stamp.tip_x;
  j.tip_y = per_stamp.tip_y;
  j.tip_z = per_stamp.tip_z;
  j.corner_z = per_stamp.corner_z;
  j.direction = per_stamp.direction;
  j.flute_limit_z = per_stamp.flute_limit_z;
  j.step_dx = per_stamp.step_dx;
  j.step_dy = per_stamp.step_dy;
  derive_stamp_job(in, j);
}

namespace {

// Whether the job only lowers the work, and where its half rows end.
void derive_walk_bounds(const CurrentTool& t, StampJob& j) {
  j.plain_lowering = !j.penki && !j.rapid_check && !(t.chip_limit_sq > 0 && j.chip_check != 0) &&
                     j.height_check == 0 && !j.want_volume && !j.watch && !j.reproject;
  // A half row ends past the outermost band, or past the widened cutting
  // radius when that reaches farther, so that no clearance contact beyond
  // the tool's own outline is missed.
  j.stop_sq = t.outer_radius_sq;
  if (j.clearance_test) {
    const double reach = t.cutting_radius + t.tool_clearance;
    j.stop_sq = std::max(j.stop_sq, reach * reach);
  }
}

}  // namespace

void derive_stamp_job(const StampInputs& in, StampJob& j) {
  const CheckSettings& checks = ini_settings.checks;
  const CurrentTool& t = current_tool;
  j.vertical_step = in.control_point.x == in.previous_point.x && in.control_point.y == in.previous_point.y;
  j.path_dx = in.control_point.x - in.previous_point.x;
  j.path_dy = in.control_point.y - in.previous_point.y;
  j.rapid_check = checks.interference != 0 && (in.motion_type == kMotionRapid || in.feed >= checks.rapid_feedrate);
  const std::size_t tool = static_cast<std::size_t>(t.number);
  const bool limit = tool < tool_table.limit.size() && tool_table.limit[tool].kind != kLimitNone;
  j.want_volume = cutting_run_flags.optimising_run != 0 || limit;
  j.torque = ini_settings.v_value == 1;
  j.reproject = !in.batch && j.run_mode != kRunCutAndShow && j.screen_x != nullptr;
  j.watch = !in.batch && in.watched_index >= 0;
  j.arbor_check = checks.arbor_check;
  j.height_check = checks.height_check;
  j.chip_check = checks.chip_check;
  j.penki = controller_settings.check_radius_offset_penki != 0 && in.radius_alarm != 0;
  j.fast_run = cutting_run_flags.fast_run;
  j.optimising = cutting_run_flags.optimising_run;
  j.length_case = checks.arbor_check == 1 && t.length.level >= kLength2;
  j.pen_code = t.pen_code;
  j.line_tag = in.line_tag;
  derive_walk_bounds(t, j);
}

void keep_only_the_cut(StampJob& j) {
  j.clearance_test = 0;
  j.rapid_check = 0;
  j.want_volume = 0;
  j.watch = 0;
  derive_walk_bounds(current_tool, j);
}

int stamp_direction_code(int motion_type, int plane, double dx, double dy, double dz) {
  if (motion_type != kMotionRapid && motion_type != kMotionLine) return 0;
  if (dz != 0 || (plane != 17 && plane != -17)) return 0;
  if (dx == 0 && dy > 0) return 2;
  if (dx == 0 && dy < 0) return -2;
  if (dy == 0 && dx > 0) return 1;
  if (dy == 0 && dx < 0) return -1;
  return 0;
}

int compute_footprint_range(double tip_x, double tip_y, double reach, double pitch, int32_t nx, int32_t ny,
                            int direction, double dx, double dy, FootprintRange& range) {
  if (!(pitch > 0) || nx <= 0 || ny <= 0) return 0;
  double lo_x = tip_x - reach, hi_x = reach + tip_x;
  double lo_y = tip_y - reach, hi_y = reach + tip_y;
  if (direction == 1) lo_x = tip_x - dx;
  if (direction == -1) hi_x = tip_x - dx;
  if (direction == 2) lo_y = tip_y - dy;
  if (direction == -2) hi_y = tip_y - dy;
  const int32_t fc = clamp_to_int(std::ceil(lo_x / pitch));
  // floor, not trunc: the two differ only below 0, where trunc would take
  // column 0 although it lies beyond the bound (a swept half would then
  // treat a point ahead of the tip as passed).
  const int32_t lc = clamp_to_int(std::floor(hi_x / pitch));
  const int32_t fr = clamp_to_int(std::ceil(lo_y / pitch));
  const int32_t lr = clamp_to_int(std::floor(hi_y / pitch));
  if (fc >= nx || lc < 0 || fr >= ny || lr < 0) return 0;
  range.first_column = std::max(fc, 0);
  range.last_column = std::min(lc, nx - 1);
  range.first_row = std::max(fr, 0);
  range.last_row = std::min(lr, ny - 1);
  return 1;
}

double stamp_reach(const CurrentTool& t, double tip_z, double top_z, int clearance_test) {
  const int arbor = ini_settings.checks.arbor_check;
  double reach = arbor == 0 ? t.cutting_radius : std::max(t.shank_radius, t.cutting_radius);
  if (clearance_test) reach = std::max(reach, t.clearance_radius);
  if (arbor == 0) return reach;
  // OUTPUT measures the holder and attachment from the required protrusion.
  const double shift = arbor == 1 ? required_tool_lengths.protrusion - t.length.overhang : 0.0;
  if (t.holder.defined) {
    const int steps = std::clamp(t.holder_steps, 0, kMaxHolderSteps - 1);
    for (int k = 1; k <= steps; ++k) {
      if (!(tip_z + shift + t.holder_step_z[static_cast<std::size_t>(k) - 1] < top_z)) continue;
      // Every step below the top counts (the radii never shrink upward, but
      // an ARBOR3 cone reaches out to the next radius).
      reach = std::max(reach, t.holder_step_radius[static_cast<std::size_t>(k)]);
      if (t.holder.kind == kArbor3 && k + 1 <= steps)
        reach = std::max(reach, t.holder_step_radius[static_cast<std::size_t>(k) + 1]);
    }
  }
  if (t.attachment_active) {
    const int count = std::clamp(t.attachment.steps, 0, kMaxAttachmentSteps);
    for (int b = 0; b < count; ++b) {
      if (tip_z + shift + t.attachment_step_z[static_cast<std::size_t>(b)] < top_z)
        reach = std::max(reach, t.attachment_half_width[static_cast<std::size_t>(b) + 1]);
    }
  }
  return reach;
}

namespace {

// The results of a stamp that has cut nothing, copied wherever results
// start afresh: a record built on the stack with its one non-zero field
// stored apart is read back before the stores can forward to it, a stall
// at every step of a run.
const StampResult kNoStampResult;

}  // namespace

void clear_stamp_result() { stamp_result = kNoStampResult; }

void reset_stamp_results(int run_mode, int step_index) {
  clear_stamp_result();
  contact_record.nearest_radius = kNoNearestContact;
  contact_record.nearest_height = 0;
  contact_record.farthest_radius = 0;
  contact_record.farthest_height = 0;
  start_stamp_screen_box(run_mode, step_index);
}

void begin_stamp_slots(int n) {
  StampBuffers& b = stamp_buffers;
  if (b.slots.size() < static_cast<std::size_t>(n)) b.slots.resize(static_cast<std::size_t>(n));
  begin_stamp_slots_of(b.slots.data(), n);
}

void reset_stamp_slot(StampSlot& s, const RequiredToolLengths& lengths, const DirtyRectangle& box) {
  s.result = kNoStampResult;
  s.class_first = -1;
  s.ends_up = s.ends_down = 0;
  s.touched = 0;
  s.nearest_radius = kNoNearestContact;
  s.nearest_height = 0;
  s.farthest_radius = 0;
  s.farthest_height = 0;
  s.lengths = lengths;
  s.box = box;
  s.mark_some = 0;
  s.marks.clear();
}

void begin_stamp_slots_of(StampSlot* slots, int n) {
  for (int k = 0; k < n; ++k) reset_stamp_slot(slots[k], required_tool_lengths, stamp_screen_box);
}

void mark_cells_3x3(int32_t i, int32_t j) {
  const StampJob& job = stamp_job;
  mark_cells_3x3_in(job.attributes, job.nx, job.last_column, job.last_row, i, j);
}

void finish_stamp_slots(int n, int32_t first_row, int32_t last_row) {
  StampBuffers& b = stamp_buffers;
  const int32_t rows = first_row <= last_row && !b.row_volume.empty() ? last_row - first_row + 1 : 0;
  finish_stamp_slots_of(b.slots.data(), n, b.row_volume.data() + (rows > 0 ? first_row : 0),
                        b.row_moment.data() + (rows > 0 ? first_row : 0), rows);
}

void fold_stamp_slot(StampFold& f, const StampSlot& s, bool with_class, bool with_contact) {
  StampResult& sr = stamp_result;
  sr.cut |= s.result.cut;
  sr.chip_violation |= s.result.chip_violation;
  sr.height_violation |= s.result.height_violation;
  sr.taper_contact |= s.result.taper_contact;
  sr.holder_contact |= s.result.holder_contact;
  sr.attachment_contact |= s.result.attachment_contact;
  sr.watched_hit |= s.result.watched_hit;
  if (with_contact) {
    f.clearance_touched |= s.result.clearance_state == kClearanceTouched;
    f.clearance_near |= s.result.clearance_state == kClearanceNear;
    if (s.touched) extend_contact_record(s.nearest_radius, s.nearest_height, s.farthest_radius, s.farthest_height);
  }
  if (with_class) f.cls = fold_stamp_class(f.cls, s.class_first, s.ends_up, s.ends_down);
  fold_slot_lengths_and_box(s.lengths, s.box);
  if (s.mark_some) work_grid.mark_state = kMarkSome;
  for (const auto& [i, j] : s.marks) mark_cells_3x3(i, j);
}

void fold_slot_lengths_and_box(const RequiredToolLengths& p, const DirtyRectangle& box) {
  RequiredToolLengths& q = required_tool_lengths;
  q.protrusion = std::max(q.protrusion, p.protrusion);
  q.neck_length = std::max(q.neck_length, p.neck_length);
  if (q.taper_length < 0 || p.taper_length < 0) q.taper_length = kTaperNotAchievable;
  else q.taper_length = std::max(q.taper_length, p.taper_length);
  q.taper_slope = std::max(q.taper_slope, p.taper_slope);
  q.flute_height = std::max(q.flute_height, p.flute_height);
  q.tip_width = std::max(q.tip_width, p.tip_width);
  q.centre_height = std::max(q.centre_height, p.centre_height);
  merge_dirty_rectangle(stamp_screen_box, box);
}

void end_stamp_fold(const StampFold& f, const double* row_volume, const double* row_moment, int32_t rows) {
  StampResult& sr = stamp_result;
  sr.stamp_class = f.cls;
  sr.clearance_state = f.clearance_touched ? kClearanceTouched : f.clearance_near ? kClearanceNear : kClearanceNone;
  // Row by row in row order: the same sum whatever the split.
  // Without a volume no point adds to a row, and the sum of the rows' zeros
  // is 0: their walk is saved.
  if (!stamp_job.want_volume) {
    sr.removed_volume = 0;
    sr.volume_moment = 0;
  } else if (rows > 0) {
    double v = 0, m = 0;
    for (int32_t j = 0; j < rows; ++j) {
      v += row_volume[j];
      m += row_moment[j];
    }
    sr.removed_volume = v;
    sr.volume_moment = m;
  }
  if (sr.cut) work_grid.work_state = kWorkCut;
}

void finish_stamp_slots_of(StampSlot* slots, int n, const double* row_volume, const double* row_moment,
                           int32_t rows) {
  StampFold f;
  for (int k = 0; k < n; ++k) fold_stamp_slot(f, slots[k], true, true);
  end_stamp_fold(f, row_volume, row_moment, rows);
}

int prepare_profile_stamp(int run_mode, int step_index, int direction, int footprint_direction, double dx,
                          double dy) {
  reset_stamp_results(run_mode, step_index);
  return prepare_profile_job(stamp_inputs, run_mode, direction, footprint_direction, dx, dy, stamp_job);
}

int prepare_profile_job(const StampInputs& in, int run_mode, int direction, int footprint_direction, double dx,
                        double dy, StampJob& job) {
  const CurrentTool& t = current_tool;
  const double tip_x = in.program_origin.x + in.step_x;
  const double tip_y = in.program_origin.y + in.step_y;
  const double tip_z = in.program_origin.z + in.control_point.z - t.shift;
  if (tip_z > work_grid.top_z) return 0;
  const int32_t clearance_test = cutting_run_flags.optimising_run != 0 ||
                                 (in.motion_type == kMotionRapid && !cutting_run_flags.fast_run &&
                                  ini_settings.tool_clearance_mode != kClearanceNo);
  const double reach = stamp_reach(t, tip_z, work_grid.top_z, clearance_test);
  FootprintRange range;
  if (!compute_footprint_range(tip_x, tip_y, reach, job.pitch, job.nx, job.ny, footprint_direction, dx, dy, range))
    return 0;
  // The stamp has rows: only now is the job's own part written, each field
  // of it here, by derive_stamp_job or by the step's fields, straight into
  // the job rather than through a copy that would be cleared whole first
  // and read back at once.
  StampJobOwn& s = job;
  s.run_mode = run_mode;
  s.clearance_test = clearance_test;
  derive_stamp_job(in, job);
  apply_stamp_step_fields(StampStepFields{tip_x, tip_y, tip_z, dx, dy, job.path_dx, job.path_dy, range, direction,
                                          job.vertical_step},
                          job);
  return 1;
}

StampStepFields stamp_step_fields(const StampJobOwn& job) {
  return StampStepFields{job.tip_x,   job.tip_y,   job.tip_z, job.step_dx,   job.step_dy,
                         job.path_dx, job.path_dy, job.range, job.direction, job.vertical_step};
}

void apply_stamp_step_fields(const StampStepFields& f, StampJob& job) {
  const CurrentTool& t = current_tool;
  StampJobOwn& s = job;
  s.tip_x = f.tip_x;
  s.tip_y = f.tip_y;
  s.tip_z = f.tip_z;
  s.corner_z = f.tip_z + t.corner_centre_z;
  s.direction = f.direction;
  s.step_dx = f.step_dx;
  s.step_dy = f.step_dy;
  s.path_dx = f.path_dx;
  s.path_dy = f.path_dy;
  s.vertical_step = f.vertical_step;
  s.flute_limit_z =
      ini_settings.checks.height_check != 0 ? static_cast<float>(t.cutter.effective_length + f.tip_z) : 0.0f;
  s.range = f.range;
  const int32_t m = clamp_to_int(std::floor(f.tip_x / job.pitch));
  s.left_valid = m >= 0;
  s.left_start = std::min(m, job.last_column);
  s.right_start = std::max(m + 1, 0);
  s.right_valid = m + 1 <= job.last_column;
}

namespace {

// Prefix sums of the work of the footprint rows for a split by work: each
// row costs a few steps of its own and one per column of its chord of the
// stop circle (the whole range with an attachment, whose boxes reach past
// it). Only where the stripes fall depends on it, never a result.
constexpr int64_t kRowCost = 8;
const int64_t* footprint_row_work() {
  const StampJob& job = stamp_job;
  const FootprintRange& fr = job.range;
  std::vector<int64_t>& w = stamp_buffers.row_work;
  const int64_t rows = static_cast<int64_t>(fr.last_row) - fr.first_row + 1;
  if (rows <= 0 || static_cast<int64_t>(w.size()) < rows + 1) return nullptr;
  const int64_t width = static_cast<int64_t>(fr.last_column) - fr.first_column + 1;
  const bool whole = current_tool.attachment_active != 0 || !(job.pitch > 0);
  w[0] = 0;
  for (int64_t r = 0; r < rows; ++r) {
    int64_t columns = width;
    if (!whole) {
      const double dy = job.tip_y - job.coordinates[fr.first_row + r];
      const double c = job.stop_sq - dy * dy;
      const double chord = c > 0 ? 2 * std::sqrt(c) / job.pitch + 1 : 0;
      // Compared before it is converted: a tiny pitch or a huge tool makes
      // the chord more columns than an int64 holds.
      columns = chord < static_cast<double>(width) ? static_cast<int64_t>(chord) : width;
    }
    w[static_cast<std::size_t>(r) + 1] = w[static_cast<std::size_t>(r)] + kRowCost + columns;
  }
  return w.data();
}

}  // namespace

int run_profile_stamp(StripeJobFunction job_function, bool calling_thread_only) {
  const FootprintRange& fr = stamp_job.range;
  const CutThreadTables& ctt = cut_thread_tables;
  bool pool = !calling_thread_only && ctt.running != 0 && ctt.stripe_count > 1;
  // A footprint too small to pay for a dispatch is run here at once,
  // without the rows' work worked out.
  const int64_t box = (static_cast<int64_t>(fr.last_row) - fr.first_row + 1) *
                      (static_cast<int64_t>(fr.last_column) - fr.first_column + 1);
  if (pool && ctt.min_rows_per_stripe > 0 && box < ctt.min_pool_footprint) {
    pool = false;
    calling_thread_only = true;
  }
  const StripeJob job{job_function, &stamp_buffers, pool ? footprint_row_work() : nullptr};
  begin_stamp_slots(calling_thread_only ? 1 : stripe_result_slots());
  const int n = calling_thread_only ? run_stamp_rows_on_calling_thread(fr.first_row, fr.last_row, job)
                                    : dispatch_stamp_rows(fr.first_row, fr.last_row, job);
  const int failed = count_failed_stripes(n);
  finish_stamp_slots(n, fr.first_row, fr.last_row);
  return failed == 0 ? kStampDone : kStampStripeFailed;
}

int follow_previous_stamp(int direction, double dx, double dy) {
  const StampInputs& in = stamp_inputs;
  const CurrentTool& t = current_tool;
  const PreviousStamp now =
      stamp_at_step(in.program_origin, in.step_x, in.step_y, in.control_point.z, t.number, t.cutter.kind, t.shift);
  direction = direction_after_stamp(previous_stamp, now, direction, dx, dy);
  previous_stamp = now;
  return direction;
}

int stamp_tool(int run_mode, int step_index, double dx, double dy, double dz) {
  const StampInputs& in = stamp_inputs;
  const CurrentTool& t = current_tool;
  if (!refresh_stamp_grid_context()) {
    // A freed grid: its arrays are gone, so nothing but the results (which
    // must not tell of an earlier stamp) may be touched.
    reset_stamp_results(run_mode, step_index);
    return kStampNoGrid;
  }
  int direction = stamp_direction_code(in.motion_type, in.plane, dx, dy, dz);
  if (t.cutter.kind == kCutterKegaki) {
    if (in.motion_type == kMotionRapid) return kStampDone;
    return stamp_kegaki_tool(run_mode, step_index) == kKegakiNoReference ? kStampNoReference : kStampDone;
  }

  direction = follow_previous_stamp(direction, dx, dy);

  if (t.cutter.kind == kCutterRadiusMill) return stamp_radius_mill(run_mode, step_index, dx, dy, dz, direction);
  if (!prepare_profile_stamp(run_mode, step_index, direction, direction, dx, dy)) return kStampDone;
  return run_profile_stamp(stamp_stripe_rows, false);
}
