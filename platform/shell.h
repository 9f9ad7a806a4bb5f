// The desktop shell: a file or address opened with the desktop's handler
// (xdg-open), and a program started from an argument vector. Nothing goes
// through a shell: every argument reaches the program as it stands, so a
// name with blanks, quotes or ';' is one argument and runs nothing else.
//
// Invariants:
//  - A started program is never waited for (only the desktop's opener is
//    watched for a moment, to tell a refusal); its exit is collected by the
//    next start (reap_started_programs) or when its state is asked
//    (started_program_state), so that no finished child lingers.
//  - A program that cannot be started (not found, not executable, folder
//    missing) is reported as not started; nothing is left running.
#pragma once

#include <string>
#include <vector>

// Results of spawn_program and open_with_desktop_handler.
enum ShellResult : int {
  kShellStarted = 1,
  kShellFailed = 0,       // the program could not be started (errno text in the message)
  kShellNoProgram = -1,   // empty argument vector or empty program name
  kShellBadFolder = -2,   // the folder to start in is no folder
};
const char* shell_result_name(int code);

// Starts argv[0] (looked up in PATH when it holds no '/') with the
// arguments argv[1..] in `folder` (empty: the current one). The child's id
// into *pid_out when started and pid_out is set; `error` (when set) says
// why on failure. Returns a ShellResult.
int spawn_program(const std::vector<std::string>& argv, const std::string& folder, int* pid_out = nullptr,
                  std::string* error = nullptr);
// The file spawn_program would start for `program`: the program itself
// when it holds a '/', else the first executable file of that name in the
// folders of PATH. Empty when there is none.
std::string find_program(const std::string& program);
// "xdg-open" with the path or address as its one argument. A ShellResult:
// kShellFailed also when the opener ends at once with a non-zero status
// (no program for that kind of file); it is watched for a moment for that.
int open_with_desktop_handler(const std::string& path_or_address, std::string* error = nullptr);
// Watches a started opener for up to a moment: kShellFailed when it ends
// with a non-zero status, kShellStarted when it ends with 0 or still runs.
int watch_opener(int pid, std::string* error = nullptr);
// Collects the exit of every started program that has finished; returns how
// many were collected.
int reap_started_programs();
// Whether the started program `pid` still runs, without waiting: 1 while it
// runs; 0 when it has ended, collected now, its exit status into
// *exit_code when set (128 + the signal for one that was killed); -1 when
// it is no child of ours not yet collected (collected earlier by a start).
int started_program_state(int pid, int* exit_code = nullptr);
// Kills a started program that has not been collected (a child that hangs);
// its exit is collected later, never waited for here. 1 when signalled.
int kill_started_program(int pid);
