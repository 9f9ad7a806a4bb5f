// The window cases of run_bench (see window_case.h): the program's own
// start-up and window on the Qt backend, the run started by the F5 key or
// the Real Cutting menu item as Qt delivers them, the steps counted
// through the stepping's abort hook, which the count passes on unchanged.
#include "window_case.h"

#include "run_start.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QWindow>
#include <QImage>

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/cut_threads.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/state.h"
#include "platform/qt/ui_qt.h"
#include "platform/qt/ui_qt_widgets.h"
#include "platform/ui.h"
#include "run/run_loop.h"
#include "run/state.h"
#include "ui/window/main_window.h"
#include "ui/qt_window.h"
#include "view/projection.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t steps_seen = 0;
Clock::time_point abort_at;
int64_t abort_after_steps = 0;  // KORVAN_BENCH_STEPS: 0 presses the abort key by the time
bool abort_sent = false;

// The window image as a PNG file, for a look at what the case showed.
void save_window_image(const char* path) {
  const Surface* s = qt_window_surface();
  if (s == nullptr || s->width <= 0) return;
  QImage(reinterpret_cast<const uchar*>(s->pixels.data()), s->width, s->height, s->width * 4, QImage::Format_RGB32)
      .save(path);
}

void send_key(int qt_key, bool down) {
  QMainWindow* window = qt_main_window_widget();
  if (window == nullptr || window->windowHandle() == nullptr) return;
  QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, qt_key, Qt::NoModifier);
  QCoreApplication::sendEvent(window->windowHandle(), &e);
}

// Counts the step and presses the abort key once the time is up (Real
// Cutting); each step calls it just before the window's own abort test.
void count_step_and_ask_window() {
  ++steps_seen;
  const bool due = abort_after_steps > 0 ? steps_seen >= abort_after_steps : Clock::now() >= abort_at;
  if (!abort_sent && due) {
    abort_sent = true;
    if (const char* shot = std::getenv("KORVAN_BENCH_SHOT_RUNNING")) {
      // The window as the screen's next repaint shows it.
      flush_pending_window();
      save_window_image(shot);
    }
    send_key(Qt::Key_Escape, true);
  }
}

// The samples' settings in a folder of the case's own, entered as the
// program's current folder: the window reads and would write them there.
bool enter_samples_copy() {
  char pattern[] = "/tmp/korvan_bench_window_XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(KORVAN_SAMPLES_DIR, ec)) {
    if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), std::filesystem::path(dir) / entry.path().filename(), ec);
  }
  return chdir(dir) == 0;
}

// The view widget sized to the case's view.
void size_view() {
  QMainWindow* window = qt_main_window_widget();
  QWidget* view = qt_view_widget();
  if (window == nullptr || view == nullptr) return;
  for (int k = 0; k < 3; ++k) {
    const int dw = kWindowCaseWidth - view->width(), dh = kWindowCaseHeight - view->height();
    if (dw == 0 && dh == 0) break;
    window->resize(window->width() + dw, window->height() + dh);
    process_qt_events(20);
  }
}

}  // namespace

CaseResult run_window_case(const BenchProgram& prog, const std::string& path, double pitch, int stripes,
                           int kind, double seconds) {
  CaseResult r;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!enter_samples_copy()) {
    r.status = kCaseNoWindow;
    return r;
  }
  static int argc = 1;
  static char name[] = "korvan";
  static char* argv[] = {name, nullptr};
  if (start_qt_ui(argc, argv) != 1) {
    r.status = kCaseNoWindow;
    return r;
  }
  start_up_program();
  ini_settings.move_pitch = pitch;
  ini_settings.auto_move_pitch = 0;
  ini_settings.progress_bar = 1;
  // The checks of the run handler's cases: no message box stops the run.
  ini_settings.checks = CheckSettings{};
  ini_settings.checks.arbor_check = 0;
  ini_settings.max_magazine = 20;
  ini_settings.sound = 0;
  alloc_tool_arrays();
  if (read_bench_tables(prog) != 1) {
    r.status = kCaseNoTables;
    return r;
  }
  if (!tool_table.cutter[1].defined) {
    r.status = kCaseNoTool;
    return r;
  }
  alloc_thread_tables(stripes, 0);
  if (open_qt_main_window() != 1) {
    r.status = kCaseNoWindow;
    return r;
  }
  process_qt_events(50);
  size_view();
  r.status = start_on_stock(prog, pitch, r.grid_bytes);
  if (r.status != kCaseRan) return r;
  select_nc_program(path);
  // The view fitted to the work as a work defined in the window is.
  set_rotation_centre_work_centre();
  set_eye_distance_from_work();
  update_view_rotation();
  fit_view_scale_to_window();
  show_whole_work();
  process_qt_events(50);
  const double cpu0 = process_cpu_seconds();
  run_state.step_abort_observer_for_test = &count_step_and_ask_window;
  const auto t0 = Clock::now();
  if (const char* steps = std::getenv("KORVAN_BENCH_STEPS"))
    std::from_chars(steps, steps + std::strlen(steps), abort_after_steps);
  abort_at = kind == kWindowRealCutting ? t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))
                                        : Clock::time_point::max();
  if (kind == kWindowF5) {
    send_key(Qt::Key_F5, true);
    send_key(Qt::Key_F5, false);
  } else {
    QAction* item = qt_menu_bar_action(kCmdRealCutting);
    if (item == nullptr) {
      r.status = kCaseNoWindow;
      return r;
    }
    item->trigger();
  }
  // The run is dispatched from the event loop and returns to it at its end.
  bool started = false;
  Clock::time_point t1 = t0;
  const auto give_up = t0 + std::chrono::seconds(600);
  while (Clock::now() < give_up) {
    process_qt_events(0);
    started |= run_state.command_id != 0;
    if (started && run_is_active() == 0) {
      t1 = Clock::now();
      r.run_cpu_seconds = process_cpu_seconds() - cpu0;
      break;
    }
  }
  if (!started || run_is_active() != 0) {
    r.status = kCaseTimedOut;
    return r;
  }
  if (abort_sent) send_key(Qt::Key_Escape, false);
  r.run_seconds = std::chrono::duration<double>(t1 - t0).count();
  if (const char* shot = std::getenv("KORVAN_BENCH_SHOT")) save_window_image(shot);
  r.run_end_code = run_state.run_end_code;
  r.nc_error = nc_error_code;
  r.finished = program_end_state == kProgramFinished ? 1 : 0;
  r.stamps = steps_seen;
  r.cut = measure_work();
  r.within_stock = work_within_stock(prog, r.cut);
  return r;
}
