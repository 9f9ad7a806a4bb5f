// Files dropped on the main window (see input_drop.h).
#include "ui/input/input_drop.h"

#include <cctype>

#include "core/color_file.h"
#include "core/ini_settings.h"
#include "core/services.h"
#include "core/table_paths.h"
#include "cutting/state.h"
#include "platform/ui.h"
#include "ui/commands/menu_commands.h"
#include "ui/window/menus.h"
#include "ui/plugins/plugin_host.h"
#include "ui/state.h"
#include "view/resources.h"
#include "view/state.h"
#include "view/work_drawing.h"

namespace {

// The menu commands a dropped name goes to.
constexpr int kCmdLoadWork = 32784;
constexpr int kCmdChooseBasisModel = 32851;

bool ends_with_any_case(const std::string& name, const std::string& ending) {
  if (ending.size() > name.size()) return false;
  const std::size_t start = name.size() - ending.size();
  for (std::size_t i = 0; i < ending.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[start + i])) !=
        std::toupper(static_cast<unsigned char>(ending[i])))
      return false;
  return true;
}

// The model formats the program reads itself.
bool own_model_format(const std::string& name) {
  return ends_with_any_case(name, ".DMF") || ends_with_any_case(name, ".DMFZ") || ends_with_any_case(name, ".STL");
}

// An item of a loaded loader plug-in's extension list ("DXF;IGS") ends the
// name; a loader without a list claims none.
bool loader_plugin_format(const std::string& name) {
  const PluginFamilyTable& loaders = plugin_table.families[kPluginLoader];
  for (int32_t i = 0; i < loaders.count; ++i) {
    const std::string& suffix = loaders.members[static_cast<std::size_t>(i)].suffix;
    if (match_extension_list(suffix.empty() ? 0 : 1, name, suffix) == 1) return true;
  }
  return false;
}

// The command gets the name as its given path; what it leaves (refused, or
// served by nobody) is dropped with the command.
void send_with_path(int command, const std::string& path) {
  menu_command_state.given_path = path;
  menu_command_state.path_from_command_line = 0;
  send_command(command);
  menu_command_state.given_path.clear();
}

void apply_dropped_colors(const std::string& path) {
  if (read_color_file(path) == 1) apply_color_changes();
  else report_unread_color_file(path);
  view_state.view_changed = 1;
  view_state.redraw = 1;
  paint_view();
  set_cursor_for_mode();
  if (ini_settings.sound) play_sound("workset.wav", kSoundOnceAsync);
}

void take_work_model(const std::string& path) {
  if (own_model_format(path) && key_down(kKeyControl)) {
    // Ctrl: the model becomes the Basis Model of the work there is.
    if (work_grid.work_state == kWorkNone) return;
    ini_settings.basis_model_name = path;
    ini_settings.basis_model_path = path;
    send_with_path(kCmdChooseBasisModel, path);
    return;
  }
  send_with_path(kCmdLoadWork, path);
  menu_command_state.model_dropped = 1;
}

}  // namespace

int32_t dropped_file_kind(const std::string& name) {
  if (ends_with_any_case(name, ".MTL")) return kDropMachineTable;
  if (ends_with_any_case(name, ".CTL")) return kDropControllerTable;
  if (ends_with_any_case(name, ".TTL")) return kDropToolTable;
  if (ends_with_any_case(name, ".CTC")) return kDropColorFile;
  if (own_model_format(name) || loader_plugin_format(name)) return kDropWorkModel;
  return kDropNcProgram;
}

void handle_dropped_files(const std::vector<std::string>& names) {
  if (names.empty()) return;
  activate_main_window();
  main_window.path_from_drop = 1;
  for (int32_t kind = kDropMachineTable; kind <= kDropNcProgram; ++kind) {
    const std::string* first = nullptr;
    for (const std::string& name : names)
      if (!name.empty() && dropped_file_kind(name) == kind) {
        first = &name;
        break;
      }
    if (first == nullptr) continue;
    switch (kind) {
      case kDropMachineTable: send_with_path(kCmdMachineTable, *first); break;
      case kDropControllerTable: send_with_path(kCmdControllerTable, *first); break;
      case kDropToolTable: send_with_path(kCmdToolTable, *first); break;
      case kDropColorFile: apply_dropped_colors(*first); break;
      case kDropWorkModel: take_work_model(*first); break;
      default: send_with_path(kCmdSelectNc, *first); break;
    }
  }
  menu_command_state.model_dropped = 0;
  main_window.path_from_drop = 0;
}
