// The progress display (see progress.h): the total, the counter, the batch
// title with its throttle, and the box drawn at the view's top left.
#include "ui/window/progress.h"

#include <algorithm>
#include <limits>

#include "core/controller_table.h"
#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/state.h"
#include "nc/check_run.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "ui/plugins/plugin_host.h"
#include "ui/state.h"
#include "view/state.h"

// Assigning a fresh ProgressState puts every field back to its initial value, but nothing is
// erased: a box already drawn stays in the window image until something paints over it.
void reset_progress_state() {
  progress_state = ProgressState{};
}

namespace {

// The batch title is rewritten about this often (ms).
constexpr int64_t kBatchTitlePeriodMs = 700;
// A rise of more than this (per mille) is shown at once.
constexpr int32_t kBatchJumpPerMille = 200;

constexpr uint32_t kBoxFace = surface_rgb(212, 208, 200);
constexpr uint32_t kBoxEdge = surface_rgb(64, 64, 64);
constexpr uint32_t kCaptionFace = surface_rgb(10, 36, 106);
constexpr uint32_t kCaptionText = surface_rgb(255, 255, 255);
constexpr uint32_t kBarTrough = surface_rgb(255, 255, 255);
constexpr uint32_t kBarFill = surface_rgb(0, 0, 128);
constexpr uint32_t kBoxText = surface_rgb(0, 0, 0);

bool reader_selected() { return reader_plugin_selected() == 1; }

// An empty file, or a size reported as negative, counts as 1, so the first unit added already
// gives 1000 per mille.
uint64_t file_total(const std::string& path) {
  const int64_t size = file_size(path);
  return size > 0 ? static_cast<uint64_t>(size) : 1;
}

// May return 0, for a count of zero or less or a reader that reports no blocks; open_progress
// raises that to 1 before dividing by it. Any kind without a case, such as the 0 passed for NC
// files, takes `text` as a file path.
uint64_t total_by_kind(int32_t kind, int64_t count, const std::string& text) {
  switch (kind) {
    case kProgressCount: return count > 0 ? static_cast<uint64_t>(count) : 0;
    case kProgressReaderBlocks: {
      uint32_t n = 0;
      if (progress_block_total(text, n) == 1) return n;
      return 1;
    }
    case kProgressMemoryProgram: return nc_reader.main_size > 0 ? static_cast<uint64_t>(nc_reader.main_size) : 1;
    default: return file_total(text);
  }
}

// 456 gives " 45.6%" and 1000 gives "100.0%"; the width of 5 pads shorter numbers so that the text
// keeps its length.
std::string percent_text(int32_t per_mille) { return format_c("%5.1f%c", per_mille * 0.1, '%'); }

// The box: a frame, the caption bar, the bar and the percentage.
void draw_progress_box() {
  ProgressState& ps = progress_state;
  Surface* window = window_surface();
  if (window == nullptr || !ps.open || ps.batch) return;
  const SurfaceRect saved_clip = window->clip;
  // The box must be painted whatever clip a caller has left on the shared window surface, so the
  // clip is lifted here and put back before the flush.
  clear_surface_clip(*window);
  const SurfaceRect& b = ps.box;
  fill_surface_rect(*window, b, kBoxEdge);
  fill_surface_rect(*window, SurfaceRect{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, kBoxFace);
  const SurfaceRect caption{b.left + 2, b.top + 2, b.right - 2, b.top + 18};
  fill_surface_rect(*window, caption, kCaptionFace);
  draw_surface_text(*window, caption.left + 4, caption.top + 1, ps.caption, kCaptionText, 13);
  const SurfaceRect trough{b.left + 8, b.top + 26, b.right - 64, b.top + 42};
  fill_surface_rect(*window, trough, kBoxEdge);
  const SurfaceRect inner{trough.left + 1, trough.top + 1, trough.right - 1, trough.bottom - 1};
  fill_surface_rect(*window, inner, kBarTrough);
  const int32_t span = inner.right - inner.left;
  // The product is formed in 64 bits before dividing. With the 220-pixel box the inner bar is 146
  // wide, so 500 per mille fills 73 pixels.
  const int32_t filled = static_cast<int32_t>(static_cast<int64_t>(span) * ps.shown_per_mille / 1000);
  fill_surface_rect(*window, SurfaceRect{inner.left, inner.top, inner.left + filled, inner.bottom}, kBarFill);
  draw_surface_text(*window, trough.right + 8, trough.top + 1, ps.text, kBoxText, 13);
  window->clip = saved_clip;
  flush_window(b);
}

// The view under the box as the off-screen image holds it.
void restore_under_box() {
  const SurfaceRect b = progress_state.box;
  Surface* window = window_surface();
  if (window == nullptr) return;
  const SurfaceRect saved_clip = window->clip;
  clear_surface_clip(*window);
  // The same rectangle serves as source and target, so the off-screen image has to use the
  // window's coordinates.
  blit_surface(*window, b.left, b.top, gdi_resources.offscreen, b);
  window->clip = saved_clip;
  flush_window(b);
}

SurfaceRect box_at_view_corner() {
  const SurfaceRect& v = main_window.view;
  return SurfaceRect{v.left, v.top, v.left + kProgressBoxWidth, v.top + kProgressBoxHeight};
}

void set_batch_title(int32_t per_mille) {
  ProgressState& ps = progress_state;
  ps.text = format_c("%s:%5.1f%c", ps.title_text.c_str(), per_mille * 0.1, '%');
  set_window_title(ps.text);
}

// The batch form: the first 0.0, then rises, rewritten about every 700 ms
// unless the rise is large or the end is reached.
void update_batch_title(int32_t pm) {
  ProgressState& ps = progress_state;
  // The first 0.0 needs its own branch because last_per_mille also starts at 0, and the test below
  // would drop it as no rise.
  if (pm == 0 && !ps.first_shown) {
    set_batch_title(0);
    ps.first_shown = 1;
    return;
  }
  if (pm <= ps.last_per_mille) return;
  bool rewrite = os_version_info.version_code < 0;
  if (!rewrite) {
    ++ps.calls;
    // `capacity` is the number of rising calls to let pass between two titles, so the clock is
    // read only on a rewrite. The jump is measured from the previous rising call, not from the
    // last title written, because last_per_mille moves on even when the title does not.
    rewrite = ps.calls >= ps.capacity || pm - ps.last_per_mille > kBatchJumpPerMille || pm >= 1000;
  }
  if (rewrite) {
    set_batch_title(pm);
    show_progress(pm, 1000);
    // No pause for the title to be drawn: batch mode runs headless, and no
    // window shows it.
    ps.calls = 0;
    const int64_t now = ui_now_ms();
    const int64_t elapsed = std::max<int64_t>(1, now - ps.last_clock_ms);
    // Scales the call budget by how far the last interval missed the period: 10 calls in 100 ms
    // give 700 * 10 / 100 = 70, and 70 calls in 1400 ms give 35. The elapsed time is held to at
    // least 1 ms to avoid dividing by zero, and the result to at least 1.
    const int64_t capacity = kBatchTitlePeriodMs * ps.capacity / elapsed;
    ps.capacity = static_cast<int32_t>(std::clamp<int64_t>(capacity, 1, std::numeric_limits<int32_t>::max()));
    ps.last_clock_ms = now;
  }
  ps.last_per_mille = pm;
}

// The box: the first 0.0, then every rise.
void update_box(int32_t pm) {
  ProgressState& ps = progress_state;
  if (pm == 0 && !ps.first_shown) {
    ps.text = percent_text(0);
    ps.first_shown = 1;
  } else if (pm > ps.shown_per_mille) {
    ps.shown_per_mille = pm;
    ps.text = percent_text(pm);
  } else {
    // An unchanged per mille ends here without painting, so however often producers call, one
    // display is repainted from here at most 1001 times: the first 0.0 and 1000 rises.
    return;
  }
  show_progress(ps.shown_per_mille, 1000);
  draw_progress_box();
}

}  // namespace

void open_progress(int32_t window, int32_t kind, int64_t count, const std::string& text, const char* caption,
                   const char* caption_en) {
  ProgressState& ps = progress_state;
  // Has to come before the reset below, which wipes the box position and the open flag of the
  // display being replaced.
  if (ps.open && !ps.batch) restore_under_box();
  ps = ProgressState{};
  ps.total = std::max<uint64_t>(1, total_by_kind(kind, count, text));
  ps.scale = 1000.0 / static_cast<double>(ps.total);
  ps.owner_window = window;
  ps.open = 1;
  ps.caption = english_messages ? caption_en : caption;
  if (command_line_options.batch) {
    ps.batch = 1;
    ps.title_text = !ini_settings.progress_name.empty() ? ini_settings.progress_name : ps.caption;
    ps.text = ps.title_text;
    set_window_title(ps.title_text);
    ps.last_per_mille = 0;
    ps.calls = 0;
    // A budget of 1 makes the first rise rewrite the title at once, and that rewrite takes the
    // first measurement of the calling rate.
    ps.capacity = 1;
    ps.last_clock_ms = ui_now_ms();
    return;
  }
  ps.box = box_at_view_corner();
  ps.text = percent_text(0);
  show_progress(0, 1000);
  draw_progress_box();
}

void place_progress_window(int32_t) {
  ProgressState& ps = progress_state;
  if (!ps.open || ps.batch) return;
  const SurfaceRect corner = box_at_view_corner();
  if (corner == ps.box) return;
  // The old place is repaired while ps.box still holds it; storing the new corner first would
  // leave the old box on the screen.
  restore_under_box();
  ps.box = corner;
  draw_progress_box();
}

int64_t add_progress(int64_t n) {
  ProgressState& ps = progress_state;
  if (n > 0) {
    // Adding no more than the room left makes the counter stop at its maximum instead of wrapping
    // to a small value, which would make the progress fall back.
    const uint64_t room = std::numeric_limits<uint64_t>::max() - ps.counter;
    ps.counter += std::min(room, static_cast<uint64_t>(n));
  }
  return n;
}

void step_progress() { add_progress(1); }

uint64_t get_progress() { return progress_state.counter; }

int32_t progress_per_mille() {
  const ProgressState& ps = progress_state;
  // Besides capping an overshoot, this early return keeps the product small enough for the cast to
  // int32_t below.
  if (ps.counter >= ps.total) return 1000;
  // Adding 0.5 before truncation rounds to nearest: a total of 4000 gives a scale of 0.25, so 1998
  // becomes 499.5 + 0.5 = 500. Rounding also means 1000 can appear just before the end, here from
  // 3998 on.
  const double pm = static_cast<double>(ps.counter) * ps.scale + 0.5;
  return std::min<int32_t>(1000, static_cast<int32_t>(pm));
}

void update_progress(int64_t) {
  if (!progress_state.open) return;
  const int32_t pm = progress_per_mille();
  if (progress_state.batch) update_batch_title(pm);
  else update_box(pm);
}

void close_progress() {
  ProgressState& ps = progress_state;
  if (!ps.open) return;
  if (!ps.batch) {
    restore_under_box();
    show_progress(0, 0);
  }
  // Only the flag is cleared. The counter and total stay readable through get_progress and
  // progress_per_mille until the next open, while update_progress does nothing.
  ps.open = 0;
}

void open_nc_read_progress(int32_t window, const std::string& nc_path, const char* caption, const char* caption_en) {
  progress_state.nc_read_suppressed = 0;
  if (!reader_selected()) {
    // The in-memory size is used only when both conditions hold; otherwise kind 0 makes
    // open_progress measure the file at nc_path.
    const bool memory = controller_settings.run_type_memory && !subprogram_index.entries.empty();
    open_progress(window, memory ? kProgressMemoryProgram : 0, 0, nc_path, caption, caption_en);
    return;
  }
  uint32_t blocks = 0;
  // This call only finds out whether a total exists; open_progress asks for the block total again
  // through total_by_kind.
  const bool has_total =
      progress_block_total(nc_path, blocks) == 1;
  if (has_total) {
    open_progress(window, kProgressReaderBlocks, 0, nc_path, caption, caption_en);
  } else if (command_line_options.batch) {
    open_progress(window, 0, 0, nc_path, caption, caption_en);
  } else {
    // No display is opened here, so the flag makes the matching update and close calls skip the
    // shared state, which they would otherwise act on.
    progress_state.nc_read_suppressed = 1;
  }
}

void update_nc_read_progress(int64_t) {
  if (progress_state.nc_read_suppressed) return;
  update_progress();
}

void close_nc_read_progress() {
  if (progress_state.nc_read_suppressed) {
    progress_state.nc_read_suppressed = 0;
    return;
  }
  close_progress();
}

// Both language forms of the title are passed because open_progress makes the choice, by
// english_messages at the moment of opening. Pair this with close_nc_read_progress, which also
// ends the suppressed case.
void open_check_run_progress(int32_t owner, int32_t mode) {
  open_nc_read_progress(owner, nc_reader.path, check_run_title(mode, true), check_run_title(mode, false));
}
