// The external editor link (see editor_link.h): argument vectors built from
// the [ExecEditor] template, the kinds the program's name gives, and the
// editor plug-in's FINDWINDOW, JUMP(2), TOP, DOWN(2) and EXIT.
#include "ui/plugins/editor_link.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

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
#include "ui/commands/menu_commands_internal.h"
#include "ui/plugins/plugin_host.h"
#include "ui/state.h"

namespace {

int (*g_starter_for_test)(const std::vector<std::string>& argv, int* pid) = nullptr;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The program's file name without a short extension (".exe"), in lower case.
std::string program_stem(const std::string& program) {
  std::string name = program.substr(program.find_last_of("/\\") + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 4) name.resize(dot);
  return lower(name);
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool editor_plugin_loaded() { return plugin_table.singles[kPluginEditor].handle != nullptr; }

int32_t progress_counter() {
  return static_cast<int32_t>(std::min<uint64_t>(progress_state.counter, static_cast<uint64_t>(INT32_MAX)));
}

void say_not_started(const std::string& program, const std::string& file, const std::string& why, bool tell_user) {
  const std::string text = "the editor " + program + " cannot be started on " + file + ": " + why;
  write_program_log(text + "\n");
  if (tell_user && !command_line_options.batch) show_message_box(text, "korvan", kMbOk | kMbIconError);
}

// Starts argv (argv[0] the program) without waiting for it; 1 when
// started, the child's id into *pid (0 when there is none to watch).
int start_child(const std::vector<std::string>& argv, int* pid) {
  *pid = 0;
  return g_starter_for_test != nullptr ? g_starter_for_test(argv, pid) : start_program(argv, std::string(), pid);
}

// Starts argv (argv[0] the program); 1 when started, else said so.
int start_editor(const std::vector<std::string>& argv, const std::string& file, bool tell_user) {
  int pid = 0;
  const int started = start_child(argv, &pid);
  if (started == 1) return 1;
  const std::string why = find_program(argv[0]).empty() ? "no such program" : "the system refused to start it";
  say_not_started(argv[0], file, why, tell_user);
  return 0;
}

// The INI's default, "notepad", names no program here: the user's editor
// ($VISUAL, $EDITOR) or the desktop's handler stands in for it.
bool is_missing_notepad(const std::string& program) {
  return g_starter_for_test == nullptr && program_stem(program) == "notepad" && find_program(program).empty();
}

// Why the default editor could not open a file: neither variable names an
// editor, and the desktop's opener is missing or refused.
std::string no_default_editor_reason() {
  return std::string("VISUAL and EDITOR name no editor, and ") +
         (find_program("xdg-open").empty() ? "the desktop's opener xdg-open is not installed (package xdg-utils)"
                                           : "the desktop's opener xdg-open could not be started");
}

// A word of a template as the template's own text: quoted when it holds a
// blank, so that splitting it again gives the word back (a split word holds
// no quote).
std::string as_template_word(const std::string& word) {
  return word.find_first_of(" \t") == std::string::npos ? word : "\"" + word + "\"";
}

// The program and template that stand for the default editor: the
// environment's editor with its own words before the template's; the
// default itself when the environment names none.
void take_environment_editor(std::string& program, std::string& option_template) {
  const std::vector<std::string> words = environment_editor();
  if (words.empty()) return;
  std::string prefix;
  for (std::size_t k = 1; k < words.size(); ++k) prefix += as_template_word(words[k]) + " ";
  program = words[0];
  option_template = prefix + option_template;
}

// Starts the linked editor on the NC path at `line` with the template.
int start_linked_editor(int64_t line, bool tell_user) {
  EditorLink& el = editor_link;
  const std::string path = absolute_path(nc_reader.path);
  if (is_missing_notepad(el.program)) {
    if (open_with_desktop(path) == 1) return 1;
    say_not_started(el.program, path, no_default_editor_reason(), tell_user);
    return 0;
  }
  const int started = start_editor(editor_argument_vector(el.program, el.option_template, path, line), path, tell_user);
  if (started == 1 && el.option_template.find("%2") != std::string::npos) el.started_line = static_cast<int32_t>(line);
  return started;
}

// "%1" the file and "%2" the line in one word, in one pass over the
// template's own text: a path holding "%2" stays as it is.
std::string substitute_editor_word(const std::string& word, const std::string& nc_path, const std::string& line) {
  std::string out;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (word[k] == '%' && k + 1 < word.size() && (word[k + 1] == '1' || word[k + 1] == '2')) {
      out += word[k + 1] == '1' ? nc_path : line;
      ++k;
    } else {
      out.push_back(word[k]);
    }
  }
  return out;
}

// The program `name` in the folder of `program` (PATH's when it names none).
std::string sibling_program(const std::string& program, const std::string& name) {
  const std::size_t slash = program.find_last_of('/');
  return slash == std::string::npos ? name : program.substr(0, slash + 1) + name;
}

// The word after the first `option` that follows words[from]; "" when none.
std::string value_after(const std::vector<std::string>& words, std::size_t from, const std::string& option) {
  for (std::size_t k = from + 1; k + 1 < words.size(); ++k)
    if (words[k] == option) return words[k + 1];
  return {};
}

// vim and nvim: back to normal mode, then the line as an Ex command; the
// keys never open a file, so no file name needs escaping.
constexpr const char* kVimLineKeys = "<C-\\><C-N>:%2<CR>";

// A remote command that only hands its message over and never becomes an
// editor: emacsclient, and the keys sent to a Vim or Neovim server.
bool is_remote_client(const std::vector<std::string>& remote_template) {
  if (remote_template.empty()) return false;
  if (program_stem(remote_template[0]) == "emacsclient") return true;
  return std::find(remote_template.begin(), remote_template.end(), "--remote-send") != remote_template.end();
}

void arm_line_timer(int64_t ms) {
  EditorLink& el = editor_link;
  if (el.timer_set) return;
  set_timer(kEditorLineTimerId, std::clamp<int64_t>(ms, kTimerMinimumMs, kEditorStartSettleMs));
  el.timer_set = 1;
}

void stop_line_timer() {
  EditorLink& el = editor_link;
  if (!el.timer_set) return;
  kill_timer(kEditorLineTimerId);
  el.timer_set = 0;
}

// The link ends: no line waits and none is told. A remote command still
// running is left to end (it is collected by a later start).
void forget_editor_link() {
  EditorLink& el = editor_link;
  stop_line_timer();
  el.window_found = 0;
  el.started_line = 0;
  el.pending_line = 0;
  el.told_line = 0;
  el.remote_pid = 0;
}

}  // namespace

void set_editor_starter_for_test(int (*start)(const std::vector<std::string>& argv, int* pid)) {
  g_starter_for_test = start;
}

std::vector<std::string> split_editor_template(const std::string& option_template) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (const char c : option_template) {
    if (c == '"') {
      quoted = !quoted;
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
  for (const std::string& word : split_editor_template(option_template))
    argv.push_back(substitute_editor_word(word, nc_path, line_text));
  return argv;
}

int detect_editor_kind(const std::string& program, int current) {
  const std::string stem = program_stem(program);
  if (ends_with(stem, "maruo") || ends_with(stem, "hidemaru")) return kEditorHidemaru;
  if (ends_with(stem, "terapad")) return kEditorTeraPad;
  if (ends_with(stem, "k2editor")) return kEditorK2;
  if (ends_with(stem, "notepad")) return kEditorNotepad;
  return current;
}

std::string rewrite_editor_template(int kind, const std::string& option_template) {
  if (option_template != "%1") return option_template;
  if (kind == kEditorHidemaru || kind == kEditorK2) return "/j%2 %1";
  if (kind == kEditorTeraPad) return "/j=%2 %1";
  return option_template;
}

std::vector<std::string> editor_remote_template(const std::string& remote_setting, const std::string& program,
                                                const std::string& option_template) {
  // A setting without words (blanks, a pair of quotes) gives no command:
  // the editor's own is taken, as with none.
  if (std::vector<std::string> given = split_editor_template(remote_setting); !given.empty()) return given;
  std::vector<std::string> words{program};
  for (const std::string& w : split_editor_template(option_template)) words.push_back(w);
  // The first word that names a known editor decides, so that an editor
  // started inside a terminal ("xterm -e nvim ...") is known too.
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& w = words[k];
    const std::string stem = program_stem(w);
    if (stem == "emacsclient") return {w, "-n", "+%2", "%1"};
    if (stem == "emacs") return {sibling_program(w, "emacsclient"), "-n", "+%2", "%1"};
    if (stem == "kate") return {w, "--line", "%2", "%1"};
    if (stem == "code" || stem == "codium" || stem == "code-oss" || stem == "vscodium") return {w, "-r", "-g", "%1:%2"};
    if (stem == "gedit" || stem == "pluma" || stem == "xed") return {w, "+%2", "%1"};
    if (stem == "vim" || stem == "gvim") {
      std::string server = value_after(words, k, "--servername");
      // gvim takes the name "GVIM" when it is given none.
      if (server.empty() && stem == "gvim") server = "GVIM";
      if (server.empty()) return {};
      return {w, "--servername", server, "--remote-send", kVimLineKeys};
    }
    if (stem == "nvim") {
      const std::string server = value_after(words, k, "--listen");
      if (server.empty()) return {};
      return {w, "--server", server, "--remote-send", kVimLineKeys};
    }
  }
  return {};
}

std::vector<std::string> editor_remote_argument_vector(const std::vector<std::string>& remote_template,
                                                       const std::string& nc_path, int64_t line) {
  std::vector<std::string> argv;
  const std::string line_text = std::to_string(line);
  for (const std::string& word : remote_template) argv.push_back(substitute_editor_word(word, nc_path, line_text));
  return argv;
}

int64_t editor_line_argument(int64_t picked_line, int64_t line_read) {
  const int64_t picked = picked_line < 0 ? -picked_line : picked_line;
  // A pick of the "no line" tag (the most negative int) is no line.
  const int64_t line = picked != 0 && picked <= INT32_MAX ? picked : line_read;
  return std::max<int64_t>(line, 1);
}

std::vector<std::string> environment_editor() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    const std::vector<std::string> words = split_editor_template(value);
    if (words.empty()) continue;
    if (!find_program(words[0]).empty()) return words;
    // A stale setting is passed over, not taken for the user's last word.
    write_program_log(std::string(name) + " names the editor " + words[0] + ", which is not found\n");
  }
  return {};
}

int launch_editor_for_file(const std::string& program, const std::string& file, bool tell_user) {
  const std::string path = absolute_path(file);
  if (program.empty()) {
    say_not_started(program, path, "no editor program is set", tell_user);
    return 0;
  }
  if (is_missing_notepad(program)) {
    std::vector<std::string> argv = environment_editor();
    if (!argv.empty()) {
      argv.push_back(path);
      return start_editor(argv, path, tell_user);
    }
    if (open_with_desktop(path) == 1) return 1;
    say_not_started(program, path, no_default_editor_reason(), tell_user);
    return 0;
  }
  return start_editor({program, path}, path, tell_user);
}

int open_nc_in_editor() {
  EditorLink& el = editor_link;
  std::string program = ini_settings.exec_program;
  std::string option = ini_settings.exec_option;
  int kind = el.kind;
  if (editor_plugin_loaded()) {
    // The plug-in may change them at any time: asked again on every open.
    program = profile_read_string(startup_paths.ini_path, "ExecEditor", "EXEC_PROGRAM", "notepad", 256);
    option = profile_read_string(startup_paths.ini_path, "ExecEditor", "EXEC_OPTION", "%1", 256);
    if (editor_replace_text("EXECPROGRAM", program) == 1) kind = kEditorPlugin;
    editor_replace_text("EXECOPTION", option);
  }
  if (is_missing_notepad(program)) take_environment_editor(program, option);
  kind = detect_editor_kind(program, kind);
  const std::string option_template = rewrite_editor_template(kind, option);
  const int64_t line = editor_line_argument(status_bar.picked_line, motion_block.line_number);
  // The editor that still shows this file under the same command is told
  // the line through its remote command, not started a second time.
  const bool same_editor = el.program == program && el.option_template == option_template;
  if (!editor_plugin_loaded() && el.window_found && !el.remote_template.empty() && same_editor &&
      el.shown_path == nc_reader.path) {
    tell_editor_line(static_cast<int32_t>(line), true);
    return 1;
  }
  forget_editor_link();
  el.kind = kind;
  el.program = program;
  el.option_template = option_template;
  el.started_line = 0;
  if (start_linked_editor(line, true) != 1) {
    el.jump_capable = 0;
    return 0;
  }
  el.shown_path = nc_reader.path;
  el.remote_template = editor_remote_template(ini_settings.exec_remote, program, option_template);
  // The editor needs a moment to come up before its remote command can
  // reach it.
  el.next_tell_ms = ui_now_ms() + kEditorStartSettleMs;
  el.jump_capable = editor_supports_jump(kind);
  int found = 0;
  if (editor_find_window(absolute_path(nc_reader.path), found) == 1) {
    el.window_found = found != 0 ? 1 : 0;
  } else {
    // Without the plug-in the started editor is the link when it has a
    // remote command or its template can be given the line.
    el.window_found = el.jump_capable;
  }
  return 1;
}

int editor_supports_jump(int) {
  if (editor_plugin_loaded()) return 1;
  const EditorLink& el = editor_link;
  return !el.remote_template.empty() || el.option_template.find("%2") != std::string::npos ? 1 : 0;
}

void jump_editor_to_line(int line) {
  child_window_requests.editor_line = line;
  EditorLink& el = editor_link;
  if (!el.window_found || !el.jump_capable || line < 1) return;
  if (editor_plugin_loaded()) {
    editor_jump(line, progress_counter());
    return;
  }
  if (!el.remote_template.empty()) {
    tell_editor_line(line, true);
    return;
  }
  // Started again at the line: once per line, not per repeated request.
  if (line == el.started_line) return;
  start_linked_editor(line, false);
}

void jump_editor_in_run(int line) {
  if (!editor_link.window_found) return;
  if (editor_plugin_loaded()) {
    editor_jump(line, progress_counter());
    return;
  }
  tell_editor_line(line, false);
}

void follow_line_in_editor(int line) {
  if (!editor_link.window_found) return;
  if (editor_plugin_loaded()) {
    if (line == 1 && editor_to_top() == 1) return;
    editor_down(line, progress_counter());
    return;
  }
  tell_editor_line(line, false);
}

void editor_back_to_first_line() {
  child_window_requests.editor_line = 1;
  follow_line_in_editor(1);
}

void close_editor_window() {
  ++child_window_requests.editor_closed;
  EditorLink& el = editor_link;
  if (el.window_found && editor_plugin_loaded()) editor_exit();
  forget_editor_link();
}

void tell_editor_line(int32_t line, bool again) {
  EditorLink& el = editor_link;
  if (!el.window_found || el.remote_template.empty() || editor_plugin_loaded() || line < 1) return;
  // A run's follow asks for each line it reads: the same line twice, or
  // the line already waiting, costs nothing.
  if (line == el.pending_line || (!again && el.pending_line == 0 && line == el.told_line)) return;
  el.pending_line = line;
  tell_pending_editor_line();
}

void tell_pending_editor_line() {
  EditorLink& el = editor_link;
  if (el.pending_line < 1 || !el.window_found || el.remote_template.empty()) {
    el.pending_line = 0;
    stop_line_timer();
    return;
  }
  const int64_t now = ui_now_ms();
  // Held back until the interval has passed: the run goes on at once and
  // the timer (or a later line) tells the line that is then the latest.
  if (now < el.next_tell_ms) {
    arm_line_timer(el.next_tell_ms - now);
    return;
  }
  if (el.remote_pid != 0) {
    int exit_code = 0;
    const int state = started_program_state(el.remote_pid, &exit_code);
    if (state == 1) {
      // One remote command at a time: a slow one holds the line back, one
      // that hangs is ended and the editor no longer followed.
      if (now - el.remote_started_ms < kEditorRemoteTimeoutMs) {
        arm_line_timer(kEditorLineIntervalMs);
        return;
      }
      // Only a pure client is killed: a command that is the editor itself
      // (gedit, kate) may have become the editor, started anew, and may
      // already hold the user's edits.
      const bool client = is_remote_client(el.remote_template);
      if (client) kill_started_program(el.remote_pid);
      write_program_log("the editor's remote command " + el.remote_template[0] + " did not end within " +
                        std::to_string(kEditorRemoteTimeoutMs) + " ms" + (client ? " and was ended" : "") +
                        ": the editor is no longer followed\n");
      forget_editor_link();
      return;
    }
    el.remote_pid = 0;
    if (state == 0 && exit_code > 0) {
      // The editor is gone (or never listened): the next open starts it.
      write_program_log("the editor's remote command " + el.remote_template[0] + " ended with exit code " +
                        std::to_string(exit_code) + ": the editor is no longer followed\n");
      forget_editor_link();
      return;
    }
  }
  const int32_t line = el.pending_line;
  el.pending_line = 0;
  stop_line_timer();
  // The file being simulated: another program chosen since the start is
  // the one whose lines these are.
  const std::string& file = nc_reader.path.empty() ? el.shown_path : nc_reader.path;
  const std::vector<std::string> argv = editor_remote_argument_vector(el.remote_template, absolute_path(file), line);
  int pid = 0;
  if (start_child(argv, &pid) != 1) {
    write_program_log("the editor's remote command " + argv[0] + " cannot be started: the editor is no longer followed\n");
    forget_editor_link();
    return;
  }
  el.remote_pid = pid;
  el.remote_started_ms = now;
  el.next_tell_ms = now + kEditorLineIntervalMs;
  el.told_line = line;
}

void editor_line_timer_tick() {
  EditorLink& el = editor_link;
  kill_timer(kEditorLineTimerId);
  el.timer_set = 0;
  tell_pending_editor_line();
}

void open_optimised_outputs_in_editor() {
  if (ini_settings.opt_nc == 2 && !optnc_writer.path.empty())
    launch_editor_for_file(ini_settings.exec_program, optnc_writer.path, false);
  if ((ini_settings.cut_data == 2 || ini_settings.cut_data == 4) && !cut_data_writer.path.empty())
    launch_editor_for_file(ini_settings.exec_mon_editor, cut_data_writer.path, false);
}
