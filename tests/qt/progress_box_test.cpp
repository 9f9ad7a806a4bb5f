// The progress box on the Qt backend: drawn into the window image at the
// view's top-left corner with its caption, bar and percentage, and the view
// under it given back from the off-screen image when it closes; the view
// copied to the clipboard through Qt.
#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/state.h"
#include "platform/qt/ui_qt.h"
#include "platform/surface.h"
#include "platform/ui.h"
#include "support/png_image.h"
#include "support/qt_drivers.h"
#include "ui/window/main_window.h"
#include "ui/window/progress.h"
#include "ui/qt_window.h"
#include "ui/state.h"
#include "view/resources.h"
#include "view/state.h"

namespace {

TEST(QtProgressBox, is_drawn_at_the_view_corner_and_leaves_the_view_as_it_was_then_the_view_is_copied) {
  reset_core_state();
  reset_view_state();
  reset_run_state();
  reset_ui_state();
  reset_english_messages();
  command_line_options.batch = 0;
  create_gdi_resources();
  ASSERT_EQ(open_qt_main_window(), 1);
  process_qt_events(50);
  Surface* window = qt_window_surface();
  ASSERT_NE(window, nullptr);
  blit_surface(*window, 0, 0, gdi_resources.offscreen, SurfaceRect{0, 0, window->width, window->height});
  const std::vector<uint32_t> before = window->pixels;
  open_progress(0, kProgressCount, 1000, "", "加工中", "Cutting");
  add_progress(420);
  update_progress();
  write_png_image("/tmp/korvan_progress_box.png", window->width, window->height, window->pixels);
  const SurfaceRect box = progress_state.box;
  EXPECT_EQ(box.left, kViewLeft);
  EXPECT_EQ(box.top, kViewTop);
  EXPECT_EQ(progress_state.text, " 42.0%");
  // The bar is filled to 42 % of its width; the rest is the trough.
  const int32_t bar_y = box.top + 34;
  const int32_t bar_left = box.left + 9, bar_right = box.right - 65;
  const int32_t filled = (bar_right - bar_left) * 42 / 100;
  EXPECT_EQ(surface_pixel(*window, bar_left + filled / 2, bar_y), surface_rgb(0, 0, 128));
  EXPECT_EQ(surface_pixel(*window, bar_right - 3, bar_y), surface_rgb(255, 255, 255));
  close_progress();
  EXPECT_EQ(window->pixels, before);
  // The clipboard gets the view rectangle of an image as it stands.
  fill_surface_rect(*window, main_window.view, surface_rgb(7, 70, 170));
  ASSERT_EQ(copy_image_to_clipboard(*window, main_window.view), 1);
  Surface copied;
  ASSERT_EQ(qt_clipboard_image(copied), 1);
  EXPECT_EQ(copied.width, main_window.view.right - main_window.view.left);
  EXPECT_EQ(copied.height, main_window.view.bottom - main_window.view.top);
  EXPECT_EQ(surface_pixel(copied, copied.width / 2, copied.height / 2), surface_rgb(7, 70, 170));
  command_line_options.batch = 1;  // no INI written
  close_main_window();
  process_qt_events(10);
  delete_gdi_resources();
  reset_run_state();
  reset_ui_state();
  reset_view_state();
}

}  // namespace
