// korvan: for now, reads a controller table and an NC program and lists the
// program as the interpreter receives it: every line after the controller's
// replacements, syntax check and block skip, and the sub-programs that the
// program carries in memory.
//
// Usage: korvan [table.ctl] program.nc   (files are told apart by extension)
#include <cstdio>
#include <string>

#include "core/controller_table.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace {

bool has_extension(const std::string& path, const char* extension) {
  std::string name = get_file_name_part(path, 1);
  std::size_t dot = name.rfind('.');
  return dot != std::string::npos && equals_ignore_case(name.substr(dot), extension);
}

void print_controller() {
  const ControllerSettings& c = controller_settings;
  std::printf("controller table: %s\n", table_file_state.controller_table.path.c_str());
  std::printf("  name: %s\n", to_display_utf8(c.name).c_str());
  std::printf("  unit: 1/%d mm, decimal point mode %d, dialect %d\n", c.unit, c.decimal_point, c.dialect.code);
  std::printf("  replace pairs: %zu, run type memory: %d, code check: %d\n", c.replace_pairs.size(),
              c.run_type_memory, c.code_check);
}

void print_subprograms() {
  if (!controller_settings.run_type_memory) return;
  std::printf("sub-programs in memory: %zu\n", subprogram_index.entries.size());
  for (const SubprogramEntry& e : subprogram_index.entries)
    std::printf("  O%04d at line %d\n", e.o_number, e.line_number + 1);
}

int list_program() {
  if (!open_nc_file()) {
    std::fprintf(stderr, "korvan: cannot open the NC program %s\n", nc_reader.path.c_str());
    return 1;
  }
  while (true) {
    int rc = read_next_nc_line();
    if (rc == kNcLineReady) {
      std::printf("%5d  %s", motion_block.line_number, to_display_utf8(nc_reader.line).c_str());
    } else if (rc == kNcLineSyntaxError) {
      std::fprintf(stderr, "korvan: line %d, column %d: %s '%c'\n", motion_block.line_number,
                   nc_reader.error_column, nc_error_name(nc_error_code), nc_reader.error_char);
      close_nc_file();
      return 1;
    } else if (rc == kNcLineEnd) {
      break;
    }
  }
  close_nc_file();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fill_startup_paths();
  install_nc_hooks();
  // Messages of the reader go to standard error; nothing is shown.
  set_message_log_sink([](const std::string& text) { std::fprintf(stderr, "korvan: %s\n", text.c_str()); });
  std::string controller_name = ini_settings.controller_table_name;
  std::string program;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (has_extension(arg, ".ctl")) controller_name = arg;
    else program = arg;
  }
  if (program.empty()) {
    std::fprintf(stderr, "usage: korvan [table.ctl] program.nc\n");
    return 2;
  }
  table_file_state.controller_table.path = resolve_table_path(ini_settings.target_ctl_dir, controller_name);
  if (!read_controller_table())
    std::fprintf(stderr, "korvan: controller table %s not found; using the defaults\n",
                 table_file_state.controller_table.path.c_str());
  print_controller();
  set_nc_file_path(absolute_path(program));
  if (controller_settings.run_type_memory) load_nc_file();
  print_subprograms();
  std::printf("program: %s\n", nc_reader.path.c_str());
  return list_program();
}
