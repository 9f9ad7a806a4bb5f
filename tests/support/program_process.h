// The program started as a child process for the end-to-end tests: its
// argument vector, no display in its environment, its standard output and
// error into files of the folder it runs in.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// The environment of this process without DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM.
std::vector<std::string> headless_environment();

// Starts `program` with `args` in `folder`, standard output and error into
// `folder`/.stdout and .stderr; `extra_env` entries win over the inherited
// ones of the same name. The child's pid, -1 when it could not start.
pid_t start_program_in(const std::string& program, const std::string& folder, const std::vector<std::string>& args,
                       const std::vector<std::string>& extra_env = {});

// How a job of the program ended: its exit code (-1 when it did not end by
// itself), what it wrote on standard output and error, how long it took.
struct ProgramEnd {
  int code = -1;
  std::string out, err;
  std::chrono::milliseconds took{};
};

// One run of the program to its end. With `terminate_after_ms` >= 0 SIGTERM
// goes to it that long after its start; with `terminate_when` set, as soon
// as its program log (korvan.log in the folder) holds that text. Once
// terminated it has 30 s to end; a program still running after the timeout
// is killed and fails the test.
struct ProgramJob {
  std::string program;
  std::string folder;
  std::vector<std::string> args;
  std::vector<std::string> extra_env;
  int timeout_s = 240;
  int terminate_after_ms = -1;
  std::string terminate_when;
};

// Runs `job` and removes the folder's .stdout and .stderr afterwards.
ProgramEnd run_program_job(const ProgramJob& job);
