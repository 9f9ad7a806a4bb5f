// The INI settings: every key of korvan.ini with its default, read at
// start-up and partly written back at exit.
#pragma once

#include <cstdint>
#include <string>

struct IniSettings {
  // [Table]
  std::string target_ttl_dir;  // folder of the tool table; empty: start-up directory
  std::string target_ctl_dir;  // folder of the controller table
  std::string target_mtl_dir;  // folder of the machine table
  std::string tool_table_name = "atc.ttl";
  std::string controller_table_name = "hanuc.ctl";
  std::string machine_table_name = "oguma.mtl";
  // [Define]
  int32_t max_magazine = 200;  // tools 1..MAX MAGAZINE
  int32_t sound = 1;           // SOUND: play sounds
  int32_t tool_display = 1;    // TOOL DISPLAY: draw the tool in the view
  int32_t progress_bar = 0;    // PROGRESS BAR: reading advances the progress display
  int32_t ime_version_old = 0; // IME VERSION is OLD: the throttled pump drops what it takes
  // [OUTPUTdata]
  std::string target_log_dir;  // folder of korvan.log; empty: the current folder
};
extern IniSettings ini_settings;
void reset_ini_settings();

