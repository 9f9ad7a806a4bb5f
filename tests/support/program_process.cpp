// Starting the program as a child process (see program_process.h).
#include "support/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

// Copies this process's environment without the entries that choose a display or a Qt platform.
// The '=' is part of each match, so a longer name that merely starts the same is kept.
std::vector<std::string> headless_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("QT_QPA_PLATFORM="))
      continue;
    env.push_back(entry);
  }
  return env;
}

// Returns the child's pid without waiting, or -1 when it could not be started. The caller must
// reap the child with waitpid. folder has to exist, since both output files are created in it.
pid_t start_program_in(const std::string& program, const std::string& folder, const std::vector<std::string>& args,
                       const std::vector<std::string>& extra_env) {
  const std::string out_path = folder + "/.stdout", err_path = folder + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order added. The outputs are opened before the change of folder, so a
  // relative folder "job" means job/.stdout and not job/job/.stdout.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text's strings, so that vector must stay unchanged until
  // posix_spawn returns; the same holds for env_text below.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = headless_environment();
  // The extra entries stand in front because getenv takes the first match: they win over inherited
  // ones and can set again what headless_environment left out.
  env_text.insert(env_text.begin(), extra_env.begin(), extra_env.end());
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself rather than -1 with errno, so 0 is the only
  // success.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

namespace {

// Reads the whole log anew at each call. A log not yet written reads as empty and holds nothing;
// an empty text would be found at once, so run_program_job rules it out first.
bool log_holds(const std::string& folder, const std::string& text) {
  std::ifstream in(folder + "/korvan.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return log.find(text) != std::string::npos;
}

// The inner block closes the stream before the file is removed. A missing file gives an empty
// string.
std::string take_file(const std::string& path) {
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(path.c_str());
  return text;
}

}  // namespace

// Polls the child until it ends, sending SIGTERM when the job asks for it and SIGKILL after the
// deadline. A failed start or an overrun is reported as a test failure, and the function still
// returns.
ProgramEnd run_program_job(const ProgramJob& job) {
  ProgramEnd ended;
  const pid_t pid = start_program_in(job.program, job.folder, job.args, job.extra_env);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << job.program;
    return ended;
  }
  const bool watches = job.terminate_after_ms >= 0 || !job.terminate_when.empty();
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::seconds(job.timeout_s);
  bool terminated = false;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const auto now = std::chrono::steady_clock::now();
    const bool due = (job.terminate_after_ms >= 0 && now > start + std::chrono::milliseconds(job.terminate_after_ms)) ||
                     (!job.terminate_when.empty() && log_holds(job.folder, job.terminate_when));
    // SIGTERM is sent once, though due can stay true in later rounds. The new deadline replaces
    // the job's own: with a 120 s timeout and a signal after 5 s, the program has until 35 s.
    if (due && !terminated) {
      kill(pid, SIGTERM);
      terminated = true;
      // It closes as the user's close does: soon.
      deadline = now + std::chrono::seconds(30);
    }
    if (now > deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends, and it reaps the child.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end";
      break;
    }
    // Polls each millisecond while a trigger is awaited, to signal close to its moment, and
    // otherwise every 20 ms, which took may include as extra.
    std::this_thread::sleep_for(std::chrono::milliseconds(watches && !terminated ? 1 : 20));
  }
  ended.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // A child ended by a signal has no exit status, so code keeps its default.
  if (WIFEXITED(status)) ended.code = WEXITSTATUS(status);
  // Read only after the child has ended, when its output is complete.
  ended.out = take_file(job.folder + "/.stdout");
  ended.err = take_file(job.folder + "/.stderr");
  return ended;
}
