// The handlers of the menu-command table, by group; each takes the command
// id and its parameter and returns 1 (the command was taken).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "ui/commands/menu_commands.h"

// Shared by the groups.
const char* pick_text(const MessagePair& pair);  // the pair's text in the language in use
bool work_exists();
bool nc_program_chosen();
void play_if_sound_on(const char* name);
// One entry of the program log, the log opened around it when it is closed.
void write_program_log(const std::string& text);
// "<id> <name> - not available" to the program log (report_not_available).
void report_command_not_available(int id);
// A path given by a dropped file or the command line, consumed; empty when none.
std::string take_given_path(bool* from_command_line = nullptr);

// The NC program, the report, the tables, the output, help and exit.
int handle_choose_nc(int id, int64_t param);
int handle_report(int id, int64_t param);
int handle_editor(int id, int64_t param);
int handle_exit(int id, int64_t param);
int handle_table(int id, int64_t param);
int handle_nc_output(int id, int64_t param);
int handle_help(int id, int64_t param);
// The help for the user (Help and F1): the help index, else the README
// beside the program, opened with the desktop's handler; neither there: a
// box names the files looked for. 1 when opened.
std::vector<std::string> help_file_candidates();
int open_help();
int handle_home_page(int id, int64_t param);
int handle_define_two_points(int id, int64_t param);
int handle_define_origin(int id, int64_t param);
int handle_run(int id, int64_t param);
int handle_plugin(int id, int64_t param);
int handle_nc_comment_tools(int id, int64_t param);

// The view: printing, the image, the display switches and dialogs.
int handle_print(int id, int64_t param);
int handle_save_image(int id, int64_t param);
int handle_toggle(int id, int64_t param);
int handle_axes(int id, int64_t param);
int handle_progress_toggle(int id, int64_t param);
int handle_mesh(int id, int64_t param);
int handle_color_mode(int id, int64_t param);
int handle_optimize_drawing(int id, int64_t param);
int handle_difference_mode(int id, int64_t param);
int handle_command_menu_window(int id, int64_t param);
int handle_tool_window(int id, int64_t param);
int handle_tool_display(int id, int64_t param);
int handle_redraw_dialog(int id, int64_t param);

// The options and the run settings.
int handle_value(int id, int64_t param);
int handle_sound(int id, int64_t param);
int handle_save_level(int id, int64_t param);
int handle_data_level(int id, int64_t param);
int handle_mouse_mode(int id, int64_t param);
int handle_control_point(int id, int64_t param);
int handle_pitch(int id, int64_t param);
int handle_offset_dialog(int id, int64_t param);
