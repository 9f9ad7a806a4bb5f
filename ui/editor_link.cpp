// The external editor link (see editor_link.h): argument vectors built from
// the [ExecEditor] template, the kinds the program's name gives, and the
// editor plug-in's FINDWINDOW, JUMP(2), TOP, DOWN(2) and EXIT.
#include "ui/editor_link.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "nc/state.h"
#include "output/state.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "platform/ui.h"
#include "run/run_loop.h"
#include "ui/menu_commands_internal.h"
#include "ui/plugin_host.h"
#include "ui/state.h"

namespace {

// Opening the NC program picks the editor, its template and its kind, starts it at a line, and
// records in editor_link whether it can follow later lines. Jumps then take one of two routes:
// calls to the editor plug-in when it is loaded, or starting the editor again when the template
// holds "%2". Following during a run uses the plug-in only. window_found gates all of this:
// opening sets it and closing clears it.
int (*g_starter_for_test)(const std::vector<std::string>& argv) = nullptr;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The program's file name without a short extension (".exe"), in lower case.
std::string program_stem(const std::string& program) {
  // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so a bare name is kept
  // whole.
  std::string name = program.substr(program.find_last_of("/\\") + 1);
  const std::size_t dot = name.rfind('.');
  // The limit of 4 includes the dot. "TeraPad.exe" has 11 characters with the dot at 7, so it
  // becomes "terapad"; "my.editor" keeps its 7 character ending, and a leading dot is never cut.
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 4) name.resize(dot);
  return lower(name);
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool editor_plugin_loaded() { return plugin_table.singles[kPluginEditor].handle != nullptr; }

// The counter is 64 bits wide but is handed on as 32, so it stops at INT32_MAX instead of turning
// negative.
int32_t progress_counter() {
  return static_cast<int32_t>(std::min<uint64_t>(progress_state.counter, static_cast<uint64_t>(INT32_MAX)));
}

// The log gets the message in every case; the box needs tell_user and is left out in batch mode,
// where nobody could answer it.
void say_not_started(const std::string& program, const std::string& file, const std::string& why, bool tell_user) {
  const std::string text = "the editor " + program + " cannot be started on " + file + ": " + why;
  write_program_log(text + "\n");
  if (tell_user && !command_line_options.batch) show_message_box(text, "korvan", kMbOk | kMbIconError);
}

// Starts argv (argv[0] the program); 1 when started, else said so.
int start_editor(const std::vector<std::string>& argv, const std::string& file, bool tell_user) {
  // The program is looked up only after a failed start, to choose the reason given.
  const int started = g_starter_for_test != nullptr ? g_starter_for_test(argv) : start_program(argv, std::string());
  if (started == 1) return 1;
  const std::string why = find_program(argv[0]).empty() ? "no such program" : "the system refused to start it";
  say_not_started(argv[0], file, why, tell_user);
  return 0;
}

// The INI's default, "notepad", names no program here: the desktop's
// handler opens the file instead.
bool is_missing_notepad(const std::string& program) {
  // With a test starter set this is false, so a test sees the arguments even where notepad is
  // absent.
  return g_starter_for_test == nullptr && program_stem(program) == "notepad" && find_program(program).empty();
}

// Starts the linked editor on the NC path at `line` with the template.
int start_linked_editor(int64_t line, bool tell_user) {
  EditorLink& e = editor_link;
  const std::string path = absolute_path(nc_reader.path);
  // The desktop's handler is given only the path, so started_line is left alone on this route.
  if (is_missing_notepad(e.program)) {
    if (open_with_desktop(path) == 1) return 1;
    say_not_started(e.program, path, "no such program, and the desktop cannot open the file", tell_user);
    return 0;
  }
  const int started = start_editor(editor_argument_vector(e.program, e.option_template, path, line), path, tell_user);
  // Recorded only if the template really passed the line on; jump_editor_to_line uses it to skip a
  // repeated start.
  if (started == 1 && e.option_template.find("%2") != std::string::npos) e.started_line = static_cast<int32_t>(line);
  return started;
}

}  // namespace

void set_editor_starter_for_test(int (*start)(const std::vector<std::string>& argv)) { g_starter_for_test = start; }

// Quotes are dropped but keep blanks inside a word: -a "b c" gives "-a" and "b c". An unclosed
// quote runs to the end of the text.
std::vector<std::string> split_editor_template(const std::string& option_template) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (const char c : option_template) {
    if (c == '"') {
      quoted = !quoted;
      // Set even when nothing stands between the quotes, so "" yields an empty argument.
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

std::vector<std::string> editor_argument_vector(const std::string& program, const std::string& option_template,
                                                const std::string& nc_path, int64_t line) {
  std::vector<std::string> argv{program};
  const std::string line_text = std::to_string(line);
  for (std::string word : split_editor_template(option_template)) {
    // One pass per key over the template's own text: a path holding "%2"
    // stays as it is.
    std::string out;
    for (std::size_t k = 0; k < word.size(); ++k) {
      // Any other "%", one at the end included, is copied as it stands. Only one digit is read, so
      // "%12" is the path followed by "2".
      if (word[k] == '%' && k + 1 < word.size() && (word[k + 1] == '1' || word[k + 1] == '2')) {
        out += word[k + 1] == '1' ? nc_path : line_text;
        ++k;
      } else {
        out.push_back(word[k]);
      }
    }
    argv.push_back(out);
  }
  return argv;
}

// Only the end of the name is compared, so a prefix before it does no harm. An unknown name keeps
// the current kind.
int detect_editor_kind(const std::string& program, int current) {
  const std::string stem = program_stem(program);
  if (ends_with(stem, "maruo") || ends_with(stem, "hidemaru")) return kEditorHidemaru;
  if (ends_with(stem, "terapad")) return kEditorTeraPad;
  if (ends_with(stem, "k2editor")) return kEditorK2;
  if (ends_with(stem, "notepad")) return kEditorNotepad;
  return current;
}

std::string rewrite_editor_template(int kind, const std::string& option_template) {
  // Only the plain "%1" is replaced; a template the user has set is left as it is.
  if (option_template != "%1") return option_template;
  if (kind == kEditorHidemaru || kind == kEditorK2) return "/j%2 %1";
  if (kind == kEditorTeraPad) return "/j=%2 %1";
  return option_template;
}

int64_t editor_line_argument(int64_t picked_line, int64_t line_read) {
  const int64_t picked = picked_line < 0 ? -picked_line : picked_line;
  // A pick of the "no line" tag (the most negative int) is no line.
  const int64_t line = picked != 0 && picked <= INT32_MAX ? picked : line_read;
  return std::max<int64_t>(line, 1);
}

// Passes the file alone, without template or line, and leaves editor_link untouched, so these
// editors are never followed.
int launch_editor_for_file(const std::string& program, const std::string& file, bool tell_user) {
  const std::string path = absolute_path(file);
  if (program.empty()) {
    say_not_started(program, path, "no editor program is set", tell_user);
    return 0;
  }
  if (is_missing_notepad(program)) {
    if (open_with_desktop(path) == 1) return 1;
    say_not_started(program, path, "no such program, and the desktop cannot open the file", tell_user);
    return 0;
  }
  return start_editor({program, path}, path, tell_user);
}

int open_nc_in_editor() {
  EditorLink& e = editor_link;
  std::string program = ini_settings.exec_program;
  std::string option = ini_settings.exec_option;
  int kind = e.kind;
  if (editor_plugin_loaded()) {
    // The plug-in may change them at any time: asked again on every open.
    program = profile_read_string(startup_paths.ini_path, "ExecEditor", "EXEC_PROGRAM", "notepad", 256);
    option = profile_read_string(startup_paths.ini_path, "ExecEditor", "EXEC_OPTION", "%1", 256);
    if (editor_replace_text("EXECPROGRAM", program) == 1) kind = kEditorPlugin;
    editor_replace_text("EXECOPTION", option);
  }
  // A known program name overrides kEditorPlugin; that kind remains only if the name is not
  // recognised.
  kind = detect_editor_kind(program, kind);
  // start_linked_editor reads program and template from the link, so they are stored before the
  // start. Clearing window_found first means a failed start leaves no old link to follow.
  e.kind = kind;
  e.program = program;
  e.option_template = rewrite_editor_template(kind, option);
  e.window_found = 0;
  e.started_line = 0;
  const int64_t line = editor_line_argument(status_bar.picked_line, motion_block.line_number);
  if (start_linked_editor(line, true) != 1) {
    e.jump_capable = 0;
    return 0;
  }
  e.shown_path = nc_reader.path;
  e.jump_capable = editor_supports_jump(kind);
  int found = 0;
  // A result of 1 means the search was answered, and found then tells whether the window is there.
  if (editor_find_window(absolute_path(nc_reader.path), found) == 1) {
    e.window_found = found != 0 ? 1 : 0;
  } else {
    // Without the plug-in the started editor is the link, when its
    // template can be given the line.
    e.window_found = e.option_template.find("%2") != std::string::npos ? 1 : 0;
  }
  return 1;
}

// The answer rests on the plug-in and the stored template, not on the kind passed, so
// option_template must be set before the call.
int editor_supports_jump(int) {
  if (editor_plugin_loaded()) return 1;
  return editor_link.option_template.find("%2") != std::string::npos ? 1 : 0;
}

void jump_editor_to_line(int line) {
  // The request is recorded even if no editor can follow it.
  child_window_requests.editor_line = line;
  EditorLink& e = editor_link;
  if (!e.window_found || !e.jump_capable || line < 1) return;
  if (editor_plugin_loaded()) {
    editor_jump(line, progress_counter());
    return;
  }
  // Started again at the line: once per line, not per repeated request.
  if (line == e.started_line) return;
  start_linked_editor(line, false);
}

// Unlike jump_editor_to_line it never starts a program: without the plug-in a run moves nothing.
void jump_editor_in_run(int line) {
  if (!editor_link.window_found || !editor_plugin_loaded()) return;
  editor_jump(line, progress_counter());
}

void follow_line_in_editor(int line) {
  if (!editor_link.window_found || !editor_plugin_loaded()) return;
  if (line == 1 && editor_to_top() == 1) return;
  editor_down(line, progress_counter());
}

void editor_back_to_first_line() {
  child_window_requests.editor_line = 1;
  follow_line_in_editor(1);
}

void close_editor_window() {
  // Counted on every call, with or without a window. Without the plug-in the editor itself stays
  // open and only the link is forgotten.
  ++child_window_requests.editor_closed;
  EditorLink& e = editor_link;
  if (e.window_found && editor_plugin_loaded()) editor_exit();
  e.window_found = 0;
  e.started_line = 0;
}

void open_optimised_outputs_in_editor() {
  // Both outputs open without a message box, so a failed start appears only in the log. The two
  // use different programs: exec_program here, exec_mon_editor for the cut data.
  if (ini_settings.opt_nc == 2 && !optnc_writer.path.empty())
    launch_editor_for_file(ini_settings.exec_program, optnc_writer.path, false);
  if ((ini_settings.cut_data == 2 || ini_settings.cut_data == 4) && !cut_data_writer.path.empty())
    launch_editor_for_file(ini_settings.exec_mon_editor, cut_data_writer.path, false);
}
