// The STL CHECK preview: each facet's outline projected into the window.
#include "view/stl_wireframe.h"

#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "platform/surface.h"
#include "platform/ui.h"
#include "view/projection.h"
#include "view/state.h"
#include "view/view_control.h"

// Takes each facet the source hands over, shifts and projects its corners, draws the closed
// outline and counts it; an unreadable source simply leaves the count reached so far.
int64_t draw_stl_wireframe(const FacetSource& facets) {
  bool flush = false;
  Surface* target = window_drawing_target(flush);
  if (target == nullptr || !facets) return 0;
  const ColorRef c = ini_settings.colors.work;
  const SurfacePen pen{kPenSolid, 1, surface_rgb(color_red(c), color_green(c), color_blue(c))};
  const WorkGrid& g = work_grid;
  const SurfaceRect saved = target->clip;
  // The clip is narrowed within the caller's own and put back after the last facet.
  set_surface_clip(*target, intersect_rects(saved, gdi_resources.view_clip));
  int64_t drawn = 0;
  facets([&](const FacetVertices& v) {
    SurfacePoint points[4];
    // Only x and y are taken relative to the work origin; z stays absolute.
    for (int k = 0; k < 3; ++k) {
      project_point_int(v[k].x - g.origin_x, v[k].y - g.origin_y, v[k].z, points[k].x, points[k].y);
    }
    points[3] = points[0];
    draw_polyline(*target, pen, points, 4);
    ++drawn;
    pump_messages_throttled();
  });
  target->clip = saved;
  if (flush) flush_window(gdi_resources.view_clip);
  return drawn;
}
