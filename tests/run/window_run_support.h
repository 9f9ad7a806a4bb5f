// A run that draws into a window: the view of the whole work in a
// width x height window image the test owns, the off-screen image made,
// the window's wiring installed and the window taken as created.
#pragma once

#include <cstdint>

#include "platform/surface.h"
#include "platform/ui.h"
#include "ui/window/main_window.h"
#include "ui/startup_hooks.h"
#include "ui/state.h"
#include "view/projection.h"
#include "view/resources.h"
#include "view/state.h"

// 1 when the off-screen image could be made.
inline int lend_window_for_run(Surface& window, int32_t width, int32_t height) {
  set_view_rectangle(0, 0, width, height);
  update_view_rotation();
  set_rotation_centre_work_centre();
  set_eye_distance_from_work();
  fit_view_scale_to_window();
  project_grid_to_screen();
  create_gdi_resources();
  if (resize_offscreen_image(width, height) != 1) return 0;
  set_view_clip(SurfaceRect{0, 0, width, height});
  resize_surface(window, width, height, 0);
  install_window_hooks();
  main_window.created = 1;  // the run draws into the window
  headless_ui().window_image = &window;
  return 1;
}
