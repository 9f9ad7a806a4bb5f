// Fuzz harness of the INI settings: the input is korvan.ini; it is read,
// the run-time keys and the exit write-back are written, and a second read
// must give the settings that were written.
#include <cmath>

#include "core/ini_settings.h"
#include "core/state.h"
#include "fuzz/fuzz_support.h"

namespace {

// Every number written reads back as the same value; the reader refuses
// non-finite numbers, so none is ever in the settings to be written.
bool same_value(double written, double read) { return written == read; }

// Components are compared with plain equality, without a tolerance, so a number written with too
// few digits to restore the same double counts as a failure.
bool same_value(const Vec3& w, const Vec3& r) {
  return same_value(w.x, r.x) && same_value(w.y, r.y) && same_value(w.z, r.z);
}

// Compares both corners and then the side, size and two margins of each of the three axes.
bool same_value(const WorkDefinition& w, const WorkDefinition& r) {
  if (!same_value(w.min_corner, r.min_corner) || !same_value(w.max_corner, r.max_corner)) return false;
  for (std::size_t a = 0; a < 3; ++a) {
    const WorkAxisDefinition& x = w.axis[a];
    const WorkAxisDefinition& y = r.axis[a];
    if (x.side != y.side || !same_value(x.size, y.size) || !same_value(x.first_margin, y.first_margin) ||
        !same_value(x.second_margin, y.second_margin))
      return false;
  }
  return true;
}

// Takes the second read from the globals and compares it with copies made before the reset. The
// point is compared first and by itself, so that a mismatch shows both values at full precision.
void check_round_trip(const IniSettings& written, const WorkDefinition& written_work) {
  IniSettings read = ini_settings;
  if (!same_value(written.specified_point, read.specified_point))
    fuzz_fail("SPECIFIED POINT (%.17g,%.17g,%.17g) read back as (%.17g,%.17g,%.17g)", written.specified_point.x,
              written.specified_point.y, written.specified_point.z, read.specified_point.x, read.specified_point.y,
              read.specified_point.z);
  // The point has been dealt with above; with it made equal, the comparison of the whole struct
  // speaks for the other settings.
  read.specified_point = written.specified_point;
  if (!(read == written)) fuzz_fail("the INI settings read back differ from those written");
  if (!same_value(written_work, work_definition))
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
  // A failed write leaves nothing to compare, so the input ends here; it counts as a failure in
  // strict mode only.
  if (written_point != kIniOk || written_choice != kIniOk || saved != kIniOk) {
    if (fuzz_strict()) fuzz_fail("writing the INI failed (%d, %d, %d)", written_point, written_choice, saved);
    return 0;
  }
  // Outside strict mode the second read merely has to get through the written file.
  if (!fuzz_strict()) {
    read_ini_settings();
    return 0;
  }
  const IniSettings written = ini_settings;
  const WorkDefinition written_work = work_definition;
  // The globals are reset before the second read; otherwise a key lost in writing could keep its
  // old value and pass as read back.
  reset_ini_settings();
  reset_work_definition();
  reset_table_file_state();
  read_ini_settings();
  check_round_trip(written, written_work);
  return 0;
}
