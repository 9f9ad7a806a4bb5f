// The view copied from the off-screen image with the tool and the tripod
// drawn into the copy; the tool's screen box the animation restores from is
// kept as it was, since the copy is not the window.
#include "view/view_image.h"

#include <algorithm>

#include "cutting/state.h"
#include "nc/state.h"
#include "view/state.h"
#include "view/tool_model.h"
#include "view/view_control.h"

namespace {

SurfaceRect clipped_to(const Surface& s, const SurfaceRect& r) {
  return SurfaceRect{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, s.width),
                     std::min(r.bottom, s.height)};
}

}  // namespace

int copy_view_image(const SurfaceRect& rect, bool with_tool, Surface& image) {
  image = Surface{};
  Surface whole = gdi_resources.offscreen;
  if (with_tool && current_tool.cutter.defined != 0) {
    const DirtyRectangle box = work_drawing.tool_image_box;
    project_tool_model(control_point);
    draw_tool(whole);
    work_drawing.tool_image_box = box;
  }
  draw_orientation_tripod(whole);
  const SurfaceRect r = clipped_to(whole, rect);
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  if (resize_surface(image, r.right - r.left, r.bottom - r.top) != 1) return 0;
  blit_surface(image, 0, 0, whole, r);
  return 1;
}

std::vector<std::vector<uint8_t>> surface_rgb_rows(const Surface& image) {
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(std::max(image.height, 0)));
  for (int32_t y = 0; y < image.height; ++y) {
    std::vector<uint8_t>& row = rows[static_cast<size_t>(y)];
    row.resize(static_cast<size_t>(image.width) * 3);
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t p = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
      row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(p >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(p);
    }
  }
  return rows;
}
