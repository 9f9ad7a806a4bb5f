// The Basis Model in the window: the difference keys, the mode-5 pick's
// measuring and shown values, and the load a difference pick waits for.
#include "ui/commands/basis_difference.h"

#include "core/state.h"
#include "cutting/state.h"
#include "platform/ui.h"
#include "ui/window/command_panel.h"
#include "ui/input/input_mouse.h"
#include "ui/state.h"
#include "view/resources.h"
#include "view/state.h"
#include "view/view_control.h"
#include "view/work_drawing.h"
#include "work/basis_model.h"
#include "work/difference_paint.h"

// Measures how far the work lies from the Basis Model at a grid point, shows the two values in the
// panel, and runs the keys that draw the difference lines. A measurement travels as a
// BasisDifference whose result code goes along with the values, so a failed pick reaches the panel
// by the same path as a good one. The keys first make sure the model is loaded, then either toggle
// the side kept in view_state.difference_display or draw the lines once.
void measure_basis_difference_at(int32_t column, int32_t row, BasisDifference& out) {
  DifferenceMeasure m;
  out = BasisDifference{};
  out.result = measure_difference_at_cursor_from_file(column, row, m);
  // On failure the caller gets a freshly reset record with only the code set, so values of an
  // earlier pick cannot be shown again.
  if (out.result != kMeasureOk) return;
  // The view's model coordinates are the measuring's: X and Y from the
  // work origin, Z as it is.
  out.difference[0] = m.vertical;
  out.difference[1] = m.nearest;
  out.model_point[0] = m.model_point;
  out.model_point[1] = m.nearest_point;
}

void show_basis_difference_values(const BasisDifference& difference) {
  draw_measured_pair_values(difference.result, static_cast<float>(difference.difference[0]),
                            static_cast<float>(difference.difference[1]));
}

int prepare_difference_pick() { return ensure_basis_model_loaded(); }

std::string difference_display_message(int code) {
  const bool en = english_messages != 0;
  switch (code) {
    case 1: return en ? "File is not found." : "ファイルが存在しません";
    case 2: return en ? "Positions differ." : "位置が異なります";
    case 3: return en ? "Sizes differ." : "サイズが異なります";
    case 4: return en ? "Work Pitches differ." : "精度が異なります";
    // Code 0 also ends here, and the empty text is what keeps report_difference_result from
    // opening a box.
    default: return {};
  }
}

namespace {

void report_difference_result(int code) {
  const std::string text = difference_display_message(code);
  if (text.empty()) return;
  show_message_box(text, basis_model_file_name(), kMbOk | kMbTopmost);
}

// The lines drawn once into the window.
int32_t draw_difference_lines_once(int side) {
  bool flush = false;
  Surface* target = window_drawing_target(flush);
  // Without a target nothing is drawn, and the 0 returned means no message follows.
  if (target == nullptr) return 0;
  const int32_t result = draw_difference_lines(*target, side);
  if (flush) flush_window(gdi_resources.view_clip);
  return result;
}

}  // namespace

void set_difference_display_for_test(void (*handler)(int side)) { difference_display_testing.handler = handler; }

void difference_display(int side) {
  if (difference_display_testing.handler != nullptr) {
    difference_display_testing.handler(side);
    return;
  }
  // The key does nothing without the model; the remembered side stays as it was.
  if (ensure_basis_model_loaded() != 1) return;
  ViewState& v = view_state;
  // Shifted by one so that 0 can mean off: side 0 gives 1, side 1 gives 2, side -1 gives 3.
  const int32_t shown = side == 0 ? 1 : side > 0 ? 2 : 3;
  if (ini_settings.display.difference_mode == 1) {
    // With 2 shown, "+" gives 0 and turns the lines off, while "-" gives 3 and switches sides.
    v.difference_display = v.difference_display == shown ? 0 : shown;
    v.view_changed = 1;
    set_view_cursor(kCursorWait);
    redraw_view();
    set_cursor_for_mode();
    return;
  }
  const int32_t result = draw_difference_lines_once(side);
  // No toggle here: the same key pressed again draws again, and the side is kept even when the
  // result is a non-zero code.
  v.difference_display = shown;
  report_difference_result(result);
}
