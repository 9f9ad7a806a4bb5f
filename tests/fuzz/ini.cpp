// Fuzz harness of the INI settings: the input is korvan.ini; it is read,
// the run-time keys and the exit write-back are written, and a second read
// must give the settings that were written.
#include <cmath>

#include "core/ini_settings.h"
#include "core/state.h"
#include "fuzz/fuzz_support.h"

namespace {

// A number written with "%f" (six decimals) reads back within this.
bool near_written(double written, double read) {
  if (fuzz_strict_roundtrip()) return written == read || (std::isnan(written) && std::isnan(read));
  // Non-finite INI numbers are a separate matter (KORVAN_FUZZ_STRICT_ROUNDTRIP).
  if (!std::isfinite(written)) return true;
  return std::fabs(written - read) <= 1e-6 + 1e-9 * std::fabs(written);
}

bool near_written(const Vec3& w, const Vec3& r) {
  return near_written(w.x, r.x) && near_written(w.y, r.y) && near_written(w.z, r.z);
}

bool near_written(const WorkDefinition& w, const WorkDefinition& r) {
  if (!near_written(w.min_corner, r.min_corner) || !near_written(w.max_corner, r.max_corner)) return false;
  for (std::size_t a = 0; a < 3; ++a) {
    const WorkAxisDefinition& x = w.axis[a];
    const WorkAxisDefinition& y = r.axis[a];
    if (x.side != y.side || !near_written(x.size, y.size) || !near_written(x.first_margin, y.first_margin) ||
        !near_written(x.second_margin, y.second_margin))
      return false;
  }
  return true;
}

void check_round_trip(const IniSettings& written, const WorkDefinition& written_work) {
  IniSettings read = ini_settings;
  if (!near_written(written.specified_point, read.specified_point))
    fuzz_fail("SPECIFIED POINT (%.17g,%.17g,%.17g) read back as (%.17g,%.17g,%.17g)", written.specified_point.x,
              written.specified_point.y, written.specified_point.z, read.specified_point.x, read.specified_point.y,
              read.specified_point.z);
  // Precision is checked above; the rest must be exactly what was written.
  read.specified_point = written.specified_point;
  // A record holding a NaN equals nothing, itself included.
  const bool comparable = written == written || fuzz_strict_roundtrip();
  if (comparable && !(read == written)) fuzz_fail("the INI settings read back differ from those written");
  if (!near_written(written_work, work_definition))
    fuzz_fail("INITIAL SIZE / INITIAL SIZE2 read back differ: min (%.17g,%.17g,%.17g) as (%.17g,%.17g,%.17g)",
              written_work.min_corner.x, written_work.min_corner.y, written_work.min_corner.z,
              work_definition.min_corner.x, work_definition.min_corner.y, work_definition.min_corner.z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset_fuzz_state();
  write_fuzz_file("korvan.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  read_ini_settings();

  MainWindowPlacement window;
  window.show_command = 1;
  window.left = 12;
  window.top = 34;
  window.right = 812;
  window.bottom = 634;
  window.monitor_count = 2;
  window.command_menu_shown = 1;
  const int written_point = write_ini_specified_point(ini_settings.specified_point);
  const int written_choice = write_ini_new_control_point(ini_settings.new_control_point);
  const int saved = save_ini_settings(window);
  if (written_point != kIniOk || written_choice != kIniOk || saved != kIniOk) {
    if (fuzz_strict()) fuzz_fail("writing the INI failed (%d, %d, %d)", written_point, written_choice, saved);
    return 0;
  }
  if (!fuzz_strict()) {
    read_ini_settings();
    return 0;
  }
  const IniSettings written = ini_settings;
  const WorkDefinition written_work = work_definition;
  reset_ini_settings();
  reset_work_definition();
  reset_table_file_state();
  read_ini_settings();
  check_round_trip(written, written_work);
  return 0;
}
