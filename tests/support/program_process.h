// The program started as a child process for the end-to-end tests: its
// argument vector, no display in its environment, its standard output and
// error into files of the folder it runs in.
#pragma once

#include <sys/types.h>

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
