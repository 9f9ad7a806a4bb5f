// stl-heights FILE PITCH: imports an STL file as a work with this
// project's reader at the given pitch and prints its grid ("nx ny origin_x
// origin_y origin_z") and then every height, one per line, for the mesh
// checker to compare with what it expects.
#include <cstdio>
#include <string>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "platform/text.h"
#include "work/state.h"
#include "work/stl_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: stl-heights FILE PITCH\n", stderr);
    return 2;
  }
  reset_core_state();
  reset_cutting_state();
  reset_work_state();
  ini_settings.auto_pitch = 0;
  ini_settings.user_pitch = ini_settings.work_pitch = text_to_double(argv[2]);
  const std::string path = argv[1];
  const int32_t kind = detect_stl_kind(path);
  const int rc = load_stl_work(path, kind);
  if (rc != kStlLoadOk) {
    std::fprintf(stderr, "%s: kind %d, load result %d\n", path.c_str(), kind, rc);
    return 1;
  }
  const WorkGrid& g = work_grid;
  std::fputs(format_c("%d %d %.9g %.9g %.9g\n", g.nx, g.ny, g.origin_x, g.origin_y, work_extent.origin_z).c_str(),
             stdout);
  for (int64_t k = 0; k < g.point_count; ++k) std::fputs(format_c("%.9g\n", g.current_heights[k]).c_str(), stdout);
  return 0;
}
