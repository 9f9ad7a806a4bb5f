// The desktop shell (see shell.h): posix_spawnp with an argument vector.
#include "platform/shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

// Children started and not yet collected.
std::vector<pid_t> g_started;

// How long the opener is watched for an early refusal: xdg-open that finds
// no program for a file ends within a fraction of a second with a non-zero
// status, while one that hands the file on ends with 0 or keeps running.
constexpr int kOpenerWatchMs = 1500;
constexpr int kOpenerPollMs = 10;

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const char* shell_result_name(int code) {
  switch (code) {
    case kShellStarted: return "started";
    case kShellFailed: return "the program could not be started";
    case kShellNoProgram: return "no program given";
    case kShellBadFolder: return "the folder to start in does not exist";
    default: return "unknown shell result";
  }
}

int spawn_program(const std::vector<std::string>& argv, const std::string& folder, int* pid_out,
                  std::string* error) {
  reap_started_programs();
  if (argv.empty() || argv[0].empty()) {
    if (error) *error = shell_result_name(kShellNoProgram);
    return kShellNoProgram;
  }
  if (!folder.empty() && !is_folder(folder)) {
    if (error) *error = folder + ": " + shell_result_name(kShellBadFolder);
    return kShellBadFolder;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  // glibc reports a failed exec (not found, not executable) here, so a
  // missing program is an error and not a child that exits 127.
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error) *error = argv[0] + ": " + std::strerror(rc);
    return kShellFailed;
  }
  g_started.push_back(pid);
  if (pid_out) *pid_out = static_cast<int>(pid);
  return kShellStarted;
}

std::string find_program(const std::string& program) {
  if (program.empty()) return {};
  auto runnable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) return runnable(program) ? program : std::string();
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry is the current folder, as the exec family takes it.
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + program;
    if (runnable(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

int open_with_desktop_handler(const std::string& path_or_address, std::string* error) {
  if (path_or_address.empty()) {
    if (error) *error = "nothing to open";
    return kShellFailed;
  }
  int pid = 0;
  const int started = spawn_program({"xdg-open", path_or_address}, "", &pid, error);
  if (started != kShellStarted) return started;
  return watch_opener(pid, error);
}

int watch_opener(int pid, std::string* error) {
  for (int waited = 0; waited < kOpenerWatchMs; waited += kOpenerPollMs) {
    int exit_code = 0;
    const int state = started_program_state(pid, &exit_code);
    if (state == 1) {
      ::usleep(kOpenerPollMs * 1000);
      continue;
    }
    if (state == 0 && exit_code > 0) {
      if (error) *error = "xdg-open could not open it (exit status " + std::to_string(exit_code) + ")";
      return kShellFailed;
    }
    return kShellStarted;
  }
  return kShellStarted;  // still running: the handler it started holds the file
}

int reap_started_programs() {
  int collected = 0;
  std::erase_if(g_started, [&collected](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // Gone already (collected by someone else) counts as done too.
    if (r == pid || (r < 0 && errno == ECHILD)) {
      ++collected;
      return true;
    }
    return false;
  });
  return collected;
}

int started_program_state(int pid, int* exit_code) {
  const auto it = std::find(g_started.begin(), g_started.end(), static_cast<pid_t>(pid));
  if (pid <= 0 || it == g_started.end()) return -1;
  int status = 0;
  const pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
  if (r == 0) return 1;
  g_started.erase(it);
  if (exit_code) {
    if (r != static_cast<pid_t>(pid)) *exit_code = -1;  // collected by someone else: unknown
    else if (WIFEXITED(status)) *exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) *exit_code = 128 + WTERMSIG(status);
    else *exit_code = -1;
  }
  return 0;
}

int kill_started_program(int pid) {
  if (pid <= 0 || std::find(g_started.begin(), g_started.end(), static_cast<pid_t>(pid)) == g_started.end()) return 0;
  return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0 ? 1 : 0;
}
