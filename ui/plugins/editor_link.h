// The external editor: the NC program, the tables and the outputs opened in
// the user's editor from an argument vector, and the linked editor kept on
// the simulated or picked line where it can be told.
//
// Invariants:
//  - Nothing goes through a shell: the program is one path, never split;
//    the template is split into words and "%1", "%2" are substituted inside
//    each word, so a path with blanks, quotes or ';' is one argument.
//  - A file argument is absolute, so a file named like an option is never
//    taken for one.
//  - An editor with a remote command (EXEC_REMOTE, or known by its name) is
//    started once and then told each line through that command: at most one
//    command per kEditorLineIntervalMs of the clock and one running at a
//    time, never waited for; a line held back is told by a timer, the
//    latest line winning. One that fails, or does not end within
//    kEditorRemoteTimeoutMs, ends the link; only a pure client (emacsclient,
//    --remote-send) is then killed, never what may be the editor itself.
//  - An editor without one is told a line only by being started again, and
//    only for the user's actions (a pick, a resume, E), never twice in a
//    row for the same line; a run's following then goes only to the plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The template split into words at blanks outside double quotes, the
// quotes of a word removed.
std::vector<std::string> split_editor_template(const std::string& option_template);
// The argument vector: the program, then each word of the template with
// "%1" the NC path and "%2" the line ("%d").
std::vector<std::string> editor_argument_vector(const std::string& program, const std::string& option_template,
                                                const std::string& nc_path, int64_t line);
// The remote command that tells the running editor a line, as words (the
// program first, "%1" the file, "%2" the line): EXEC_REMOTE split as a
// template when set; otherwise the first word of the program and its
// template that names a known editor: emacsclient (emacs: emacsclient
// beside it) "-n +%2 %1", kate "--line %2 %1", code, codium, code-oss and
// vscodium "-r -g %1:%2", gedit, pluma and xed "+%2 %1", vim and gvim
// "--servername NAME --remote-send <keys>" with NAME the template's
// --servername (gvim: "GVIM" when none), nvim "--server ADDR --remote-send
// <keys>" with ADDR the template's --listen. Empty when none is known.
std::vector<std::string> editor_remote_template(const std::string& remote_setting, const std::string& program,
                                                const std::string& option_template);
// The remote command's argument vector for the file and the line.
std::vector<std::string> editor_remote_argument_vector(const std::vector<std::string>& remote_template,
                                                       const std::string& nc_path, int64_t line);
// The kind the program's name gives (case-insensitive, with or without an
// extension): 1 Hidemaru or Maruo, 2 TeraPad, 3 K2Editor, 0 notepad;
// `current` for any other program.
int detect_editor_kind(const std::string& program, int current);
// The template of `kind`: "%1" becomes "/j%2 %1" (kinds 1 and 3) or
// "/j=%2 %1" (kind 2); any other stays.
std::string rewrite_editor_template(int kind, const std::string& option_template);
// The line "%2" stands for: the absolute value of the last pick's line, or
// the line last read when there is none, at least 1.
int64_t editor_line_argument(int64_t picked_line, int64_t line_read);

// The user's own editor: $VISUAL, else $EDITOR, split into words as a
// template is (no shell); a variable whose program is not found is passed
// over with a line in the program log. Empty when neither names one.
std::vector<std::string> environment_editor();

// Starts `program` on `file` (made absolute). 1 when started; a program
// that cannot be started is said so (program log; a message box when
// `tell_user` and not in batch mode). "notepad" that does not exist (the
// settings' default) stands for the user's editor: environment_editor()
// with the file as its last argument, else the desktop's handler. The
// NC program's editor takes the same default, the environment's words
// before the template's.
int launch_editor_for_file(const std::string& program, const std::string& file, bool tell_user = true);
// Menu command 32813 and E: opens the editor on the NC program and links
// it. Answers 1 when started.
int open_nc_in_editor();
// 1 when the linked editor can be moved to a line.
int editor_supports_jump(int kind);
// The user's jump (a pick, the start of a resume): the plug-in's JUMP2 or
// JUMP, else the remote command, else the editor started again at the line.
void jump_editor_to_line(int line);
// A jump inside a run (a sub-program's call or return): the plug-in's
// JUMP2 or JUMP, else the remote command.
void jump_editor_in_run(int line);
// The run follows its line: the plug-in's TOP for line 1, DOWN2, DOWN;
// else the remote command.
void follow_line_in_editor(int line);
// After an abort: back to line 1.
void editor_back_to_first_line();
// Tells the linked editor `line` through its remote command, rate-limited
// (see above). `again`: a line told last is told once more (the user's
// jump); otherwise it is not repeated. Nothing without a remote command.
void tell_editor_line(int32_t line, bool again);
// Tells the line held back when the interval has passed; else arms
// kEditorLineTimerId for it.
void tell_pending_editor_line();
// kEditorLineTimerId's tick.
void editor_line_timer_tick();
// The rate limit, the settling time after a start and the bound on one
// remote command (clock ms).
inline constexpr int64_t kEditorLineIntervalMs = 200;
inline constexpr int64_t kEditorStartSettleMs = 1000;
inline constexpr int64_t kEditorRemoteTimeoutMs = 3000;

// CLOSE END at exit: the plug-in's EXIT; the link is forgotten. An editor
// is never killed (it may hold unsaved edits).
void close_editor_window();
// OPT-NC OPEN in EXEC_PROGRAM and the cut data's OPEN forms in
// EXEC_MON_EDITOR at the end of an optimising run.
void open_optimised_outputs_in_editor();

// Testing: while set, every editor start and remote command goes to
// `start` (argv[0] the program) instead of the window's backend; its
// answer is 1 when started, the child's id into *pid (0: none to watch).
// nullptr: the backend again.
void set_editor_starter_for_test(int (*start)(const std::vector<std::string>& argv, int* pid));
