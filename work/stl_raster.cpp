// The STL rasteriser (each facet's plane over the grid points of its XY
// triangle, the highest kept), the loads into the work and into a
// reference model's buffer, the whole STL work load and the single-point
// gap filter.
#include <algorithm>
#include <cmath>
#include <span>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "work/model_swing.h"
#include "work/state.h"
#include "work/stl_file.h"
#include "work/work_define.h"
#include "work/work_undo.h"

namespace {

// Builds height grids by keeping, at each grid point, the highest facet plane found over it.
// load_stl_work scans the model for box and pitch, gets a grid, and lets rasterize_stl_facets pull
// facets from an open reader into rasterize_facet. The target is passed as a StlRasterGrid, so the
// same code fills the work or a caller's buffer. Origin and pitch must stand in work_grid and
// work_extent before work_raster_grid copies them. The scan changes work_definition and the
// pitches, so a refused load puts those back.
constexpr int64_t kPumpPerRowPoints = 8000000;

using Vertex = std::array<double, 3>;

// (V2 - V1) x (V3 - V1), normalised when its length is above 0.
std::array<double, 3> facet_normal(const StlFacet& f) {
  const Vertex& a = f.vertex[0];
  const Vertex& b = f.vertex[1];
  const Vertex& c = f.vertex[2];
  const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
  const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
  std::array<double, 3> n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Vertices on one line give length 0. The zero normal is returned undivided, and rasterize_facet
  // then drops the facet at its nz test.
  if (len > 0) {
    for (double& v : n) v /= len;
  }
  return n;
}

bool all_zero(const std::array<double, 3>& n) { return n[0] == 0 && n[1] == 0 && n[2] == 0; }

// The grid index range of [lo, hi] along one axis: trunc((v - origin) /
// pitch + 0.1) clamped into 0 .. count - 1, computed in double; false when
// the range misses the grid.
bool index_range(double lo, double hi, double origin, double pitch, int32_t count, int32_t& first, int32_t& last) {
  // With origin 0 and pitch 1, the range 2.3 to 4.95 gives 2.4 and 5.05, so indexes 2 to 5. This
  // is only a bound: classify_point_in_triangle decides on each point.
  const double a = (lo - origin) / pitch + 0.1;
  const double b = (hi - origin) / pitch + 0.1;
  // Written as negations so that NaN is refused too. It must precede the casts, which are in int32
  // range only after these tests and the clamps.
  if (!(b > -1.0) || !(a < static_cast<double>(count))) return false;
  first = a <= 0 ? 0 : static_cast<int32_t>(a);
  last = b >= count - 1 ? count - 1 : static_cast<int32_t>(b);
  return first <= last;
}

void pump() { pump_messages_throttled(); }

// Steps a to j of one facet onto the grid.
void rasterize_facet(StlFacet f, bool binary, const StlRasterGrid& g) {
  if (binary) {
    float v[3][3];
    for (std::size_t p = 0; p < 3; ++p)
      for (std::size_t k = 0; k < 3; ++k) v[p][k] = static_cast<float>(f.vertex[p][k]);
    // Two equal vertices leave no area to cover.
    if (has_repeated_vertex_float(v[0], v[1], v[2])) return;
  } else if (has_repeated_vertex_double(f.vertex[0].data(), f.vertex[1].data(), f.vertex[2].data())) {
    return;
  }
  // A vertical normal stored for a sloped facet is wrong: take the true one.
  const bool flat = f.vertex[0][2] == f.vertex[1][2] && f.vertex[1][2] == f.vertex[2][2];
  if (f.normal[0] == 0 && f.normal[1] == 0 && !flat) f.normal = facet_normal(f);
  if (axis_swing.request) {
    for (Vertex& v : f.vertex) swing_point_about_centre(v.data());
    // A normal that is still zero is not turned; it is worked out below from the swung vertices.
    if (!all_zero(f.normal)) rotate_point_about_swing_axis(f.normal.data());
  }
  const Vertex& v1 = f.vertex[0];
  const Vertex& v2 = f.vertex[1];
  const Vertex& v3 = f.vertex[2];
  // Seen from above such a facet is a line, so it covers no area.
  if ((v1[0] == v2[0] && v2[0] == v3[0]) || (v1[1] == v2[1] && v2[1] == v3[1])) return;
  if (all_zero(f.normal)) f.normal = facet_normal(f);
  const double nx = f.normal[0], ny = f.normal[1], nz = f.normal[2];
  // The height comes from a division by nz, so upright planes are dropped. The sign of nz does not
  // matter: facets facing down are drawn too, and the highest plane wins.
  if (!(std::fabs(nz) >= 1e-8)) return;
  const double min_x = std::min({v1[0], v2[0], v3[0]}), max_x = std::max({v1[0], v2[0], v3[0]});
  const double min_y = std::min({v1[1], v2[1], v3[1]}), max_y = std::max({v1[1], v2[1], v3[1]});
  const double min_z = std::min({v1[2], v2[2], v3[2]}), max_z = std::max({v1[2], v2[2], v3[2]});
  // The plane constant scales with the normal, so a stored normal need not have length 1: (0, 0,
  // 2) at z = 5 gives d = 10 and a height of 10 / 2 = 5.
  const double d = nx * v1[0] + ny * v1[1] + nz * v1[2];
  int32_t i0, i1, j0, j1;
  if (!index_range(min_x, max_x, g.origin_x, g.pitch, g.nx, i0, i1)) return;
  if (!index_range(min_y, max_y, g.origin_y, g.pitch, g.ny, j0, j1)) return;
  // One facet over this many points would hold up the messages for long, so they are then pumped
  // after each row as well.
  const bool big = static_cast<int64_t>(i1 - i0 + 1) * static_cast<int64_t>(j1 - j0 + 1) >= kPumpPerRowPoints;
  for (int32_t j = j0; j <= j1; ++j) {
    const double y = g.origin_y + j * g.pitch;
    float* row = g.heights.data() + static_cast<int64_t>(j) * g.nx;
    bool entered = false;
    for (int32_t i = i0; i <= i1; ++i) {
      const double x = g.origin_x + i * g.pitch;
      const int where = classify_point_in_triangle(f.vertex, x, y);
      if (where == 0) {
        // A triangle is convex, so the first outside point after an inside one ends the row. Only
        // result 3 sets `entered`, because a hit within the vertex or edge tolerance may still be
        // followed by a gap.
        if (entered) break;
        continue;
      }
      if (where == 3) entered = true;
      double z = (d - nx * x - ny * y) / nz;
      // A stored normal that disagrees with the vertices can put the plane far from them. For
      // vertices between 0 and 10, a height of 12 is clamped to 10, while 16 is replaced by the
      // origin Z.
      if (z > max_z + 5.0 || z < min_z - 5.0) {
        z = g.origin_z;
      } else {
        z = std::clamp(z, min_z, max_z);
      }
      // A swung vertex may lie beyond the float range: such a height is
      // never kept.
      const float h = double_to_float(z);
      // The first value to beat is the fill, so a height below the fill is never written.
      if (std::isfinite(h) && h > row[i]) row[i] = h;
    }
    if (big) pump();
  }
}

bool grid_holds(const StlRasterGrid& g) {
  // rasterize_facet does no bounds check of its own: with nx x ny values present, j * nx + i stays
  // inside for the indexes index_range gives. When this fails, not even the fill is done.
  return g.nx >= 2 && g.ny >= 2 && std::isfinite(g.pitch) && g.pitch > 0 &&
         g.heights.size() >= static_cast<uint64_t>(g.nx) * static_cast<uint64_t>(g.ny);
}

// The work's grid as a rasteriser's target.
StlRasterGrid work_raster_grid(std::span<float> heights) {
  const WorkGrid& g = work_grid;
  // The numbers are copied but the heights only viewed, so build this after the grid is allocated
  // and its origin set, and do not keep it across a reallocation.
  return StlRasterGrid{g.nx, g.ny, g.origin_x, g.origin_y, work_extent.origin_z, g.pitch, heights};
}

// Opens the progress of a second pass when the display is on.
struct PassProgress {
  // Fixed at construction, so the destructor closes exactly what was opened.
  bool on;
  PassProgress(const char* caption, const char* caption_en, int64_t total)
      : on(ini_settings.progress_bar != 0) {
    if (on) work_progress_hooks.open_model_progress(caption, caption_en, total);
  }
  ~PassProgress() {
    if (on) work_progress_hooks.close_model_progress();
  }
};

// What a load changes before its grid exists, put back on a refusal.
struct LoadRestore {
  double work_pitch, user_pitch, move_pitch;
  WorkDefinition definition;
};
LoadRestore keep_for_load() {
  const IniSettings& ini = ini_settings;
  // The order must match the members: three doubles in a row would swap without a compile error.
  return {ini.work_pitch, ini.user_pitch, ini.move_pitch, work_definition};
}
// Restores only the settings and the definition, not work_grid, so it is of use only before the
// grid is replaced.
int refuse_load(const LoadRestore& kept, int code) {
  IniSettings& ini = ini_settings;
  ini.work_pitch = kept.work_pitch;
  ini.user_pitch = kept.user_pitch;
  ini.move_pitch = kept.move_pitch;
  work_definition = kept.definition;
  return code;
}

// The rasterisation of an open reader under the progress display.
void rasterize_with_progress(StlFacetReader& r, const StlRasterGrid& grid, float fill, const char* caption,
                             const char* caption_en) {
  PassProgress progress(caption, caption_en, r.size);
  rasterize_stl_facets(r, grid, fill);
  // The pass is reported in one step at its end, while the display is still open; the destructor
  // closes it on return.
  if (progress.on) work_progress_hooks.advance_model_progress(r.consumed);
}

// The second pass of a work load from an open reader: the current heights
// from the work's origin Z up, work state 2, bottom Z = origin Z.
void rasterize_into_work(StlFacetReader& r) {
  WorkGrid& g = work_grid;
  rasterize_with_progress(r, work_raster_grid(g.current_heights), double_to_float(work_extent.origin_z), "Z値算出",
                          "Calculating Z-Value");
  g.work_state = kWorkCut;
  g.bottom_z = work_extent.origin_z;
}

}  // namespace

int classify_point_in_triangle(const std::array<std::array<double, 3>, 3>& t, double px, double py) {
  double ux[3], uy[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const double dx = t[k][0] - px, dy = t[k][1] - py;
    const double len = std::sqrt(dx * dx + dy * dy);
    // This also keeps the division below away from a zero length.
    if (len < 0.01) return 1;
    ux[k] = dx / len;
    uy[k] = dy / len;
  }
  double sum = 0;
  // Adds the signed angles under which the point sees the three edges. Inside they make a full
  // turn, about 6.283 either way round; outside they cancel to about 0. Hence the test against 6
  // on the absolute value.
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t m = (k + 1) % 3;
    double c = ux[k] * ux[m] + uy[k] * uy[m];
    // Rounding can lift the cosine just above 1, where acos returns NaN.
    if (c >= 1) c = 1;
    // Two corners in opposite directions, within about 0.08 degrees of a straight line, put the
    // point on the edge between them.
    if (c <= -0.999999) return 2;
    const double angle = std::acos(c);
    const double cross = ux[k] * uy[m] - uy[k] * ux[m];
    sum += cross < 0 ? -angle : angle;
  }
  return std::fabs(sum) > 6 ? 3 : 0;
}

void rasterize_stl_facets(StlFacetReader& r, const StlRasterGrid& g, float fill) {
  if (!grid_holds(g)) return;
  const std::size_t n = static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny);
  // Only the first nx x ny values are set; the rest of a longer buffer is left alone.
  std::fill_n(g.heights.begin(), n, fill);
  const bool binary = r.kind != kModelStlText;
  StlFacet f;
  while (read_stl_facet(r, f)) {
    rasterize_facet(f, binary, g);
    if (binary) pump();
  }
}

int rasterize_stl_to_grid(int32_t kind, const std::string& path, const StlRasterGrid& grid, float fill) {
  StlFacetReader r;
  if (!open_stl_facets(path, kind, r)) return 0;
  rasterize_stl_facets(r, grid, fill);
  return 1;
}

// Makes no scan: the grid, origin and pitch must already stand in work_grid, and parts of the
// model beyond them are ignored.
int load_stl_into_work(int32_t kind, const std::string& path) {
  StlFacetReader r;
  if (!open_stl_facets(path, kind, r)) return 0;
  rasterize_into_work(r);
  return 1;
}

int load_stl_into_model_buffer(std::span<float> buffer, int32_t kind, const std::string& path, int merge) {
  const WorkGrid& g = work_grid;
  if (g.work_state == kWorkNone || g.point_count <= 0 || buffer.size() < static_cast<uint64_t>(g.point_count)) {
    return 0;
  }
  ModelLoadScope loading;
  StlFacetReader r;
  if (!open_stl_facets(path, kind, r)) return 0;
  // With merge, a point that no facet covers reads as the work's bottom; without it, the point
  // keeps kNoModelData and can be told from a height.
  if (merge) {
    rasterize_with_progress(r, work_raster_grid(buffer), double_to_float(work_extent.origin_z), "マージZ値算出",
                            "Calculating Merge Z-Value");
  } else {
    rasterize_with_progress(r, work_raster_grid(buffer), kNoModelData, "基準Z値算出", "Calculating Basic Z-Value");
  }
  return 1;
}

void fill_single_point_gaps() {
  WorkGrid& g = work_grid;
  // One long side is enough: a 2 x 5 grid has no three points in a row, but its columns are still
  // bridged.
  if (g.nx < 3 && g.ny < 3) return;
  if (g.current_heights.size() < static_cast<uint64_t>(g.point_count)) return;
  const double base = work_extent.origin_z;
  float* h = g.current_heights.data();
  auto bridge = [base](float a, float& b, float c) {
    // With base 0, the run 5, 0, 7 becomes 5, 6, 7. A gap two points wide, 5, 0, 0, 7, stays,
    // because each triple then has a low neighbour.
    if (a > base + 0.1 && std::fabs(b - base) < 0.0001 && c > base + 0.1) b = (a + c) / 2;
  };
  for (int32_t j = 0; j < g.ny; ++j) {
    float* row = h + static_cast<int64_t>(j) * g.nx;
    for (int32_t i = 0; i + 2 < g.nx; ++i) bridge(row[i], row[i + 1], row[i + 2]);
  }
  // The columns see the heights the rows have already raised, so a point bridged there is no
  // longer at the base but can serve as a neighbour here.
  for (int32_t i = 0; i < g.nx; ++i) {
    for (int32_t j = 0; j + 2 < g.ny; ++j) {
      const int64_t k = static_cast<int64_t>(j) * g.nx + i;
      bridge(h[k], h[k + g.nx], h[k + 2 * g.nx]);
    }
  }
}

int load_stl_work(const std::string& path, int32_t kind) {
  if (kind != kModelStlText && kind != kModelStlBinary && kind != kModelStlBinaryBig && kind != kModelDme) {
    return kStlDataDestroyed;
  }
  ModelLoadScope loading;
  // Must be taken before the scan, which overwrites the box and lets the pitch be chosen anew.
  const LoadRestore kept = keep_for_load();
  StlScan scan;
  const int rc = scan_stl_min_max(kind, path, scan);
  if (rc != kStlLoadOk) return refuse_load(kept, rc);
  // The second pass's file is opened before the work is replaced.
  StlFacetReader second;
  if (!open_stl_facets(path, kind, second)) return refuse_load(kept, kStlCannotOpen);
  // The last step that can refuse. What follows overwrites shared state with no way back, so a new
  // check that may fail belongs above it.
  if (alloc_work_grid_beside_current(scan.nx, scan.ny, scan.pitch) != 1) return refuse_load(kept, kStlNoMemory);
  WorkGrid& g = work_grid;
  g.allocated = true;
  g.pitch = scan.pitch;
  g.pitch_sq = scan.pitch * scan.pitch;
  select_tool(tool_table.current_tool, 0, g.pitch);
  g.origin_x = scan.min.x;
  g.origin_y = scan.min.y;
  g.top_z = scan.max.z;
  // Needed before rasterize_into_work, which takes its fill and the bottom Z from it.
  work_extent.origin_z = scan.min.z;
  // These are the last grid points from the scan, not the edges of the model's box.
  work_extent.max_x = scan.max_x;
  work_extent.max_y = scan.max_y;
  rasterize_into_work(second);
  init_fresh_work();
  fill_line_tags_with_default();
  fill_attributes_with_default();
  // The filter changes heights, so it runs after the rasterisation and before the snapshot is
  // taken.
  if (ini_settings.stl_filter != 0) fill_single_point_gaps();
  save_undo_snapshot();
  return kStlLoadOk;
}

void stl_load_message(int code, std::string& text, std::string& caption) {
  text.clear();
  caption.clear();
  if (code == kStlLoadOk) return;
  // Only this code has its own text. A file that cannot be opened and a bad pitch show the same
  // box as damaged data.
  if (code == kStlNoMemory) {
    text = "Memory over! Try again!";
    caption = "Work Size";
  } else {
    text = "Data Destroyed!";
    caption = "Data error";
  }
}

void report_stl_load_result(int code, const std::string& path) {
  if (code == kStlLoadOk) return;
  std::string text, caption;
  stl_load_message(code, text, caption);
  // The log separates the causes that share one box; any other code falls to the last text.
  const char* why = code == kStlCannotOpen ? "cannot open"
                    : code == kStlBadPitch  ? "no pitch for the model"
                    : code == kStlNoMemory  ? "the grid cannot be had"
                                            : "no usable facet";
  write_log_line("STL load: " + path + ": " + why + "\n");
  show_message_box(text, caption, kMbOk | kMbTopmost);
  work_view_hooks.fill_view_background();
}
