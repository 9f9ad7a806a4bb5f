// The shell service: programs started from an argument vector, never
// through a shell, in the folder asked for; what cannot start says so.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "support/test_support.h"

namespace {

// The started child's exit status; -1 when it did not exit normally.
int wait_exit(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(spawn_program, starts_programs_found_in_path_and_reports_their_own_exit_apart) {
  struct Case {
    std::vector<std::string> argv;
    int exit_code;
  };
  const Case cases[] = {{{"true"}, 0}, {{"false"}, 1}, {{"/bin/sh", "-c", "exit 7"}, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    int pid = 0;
    std::string error;
    // Started is started: what the program then answers is its own affair.
    ASSERT_EQ(spawn_program(c.argv, "", &pid, &error), kShellStarted) << error;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid), c.exit_code);
  }
}

TEST(spawn_program, what_cannot_start_is_told_and_leaves_nothing_running) {
  std::string error;
  EXPECT_EQ(spawn_program({"korvan-no-such-program-here"}, "", nullptr, &error), kShellFailed);
  EXPECT_NE(error.find("korvan-no-such-program-here"), std::string::npos) << error;
  EXPECT_EQ(spawn_program({"/nonexistent/folder/prog"}, "", nullptr, &error), kShellFailed);
  EXPECT_EQ(spawn_program({}, "", nullptr, &error), kShellNoProgram);
  EXPECT_EQ(spawn_program({""}, "", nullptr, &error), kShellNoProgram);
  EXPECT_EQ(spawn_program({"true"}, "/nonexistent/folder", nullptr, &error), kShellBadFolder);
  // No child was left behind by the failures.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(spawn_program, arguments_reach_the_program_as_they_stand_in_the_folder_asked_for) {
  TempDir dir;
  // A shell would split this name, run the part after ';' and expand '$'.
  const std::string name = "a b;touch pwned $HOME 'q\"";
  int pid = 0;
  ASSERT_EQ(spawn_program({"touch", "--", name}, dir.path(), &pid), kShellStarted);
  ASSERT_EQ(wait_exit(pid), 0);
  std::vector<std::string> made;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) made.push_back(e.path().filename().string());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], name);
}

// The desktop's opener is xdg-open as PATH finds it, given the path as its
// one argument; without one on PATH nothing starts and the caller is told.
TEST(open_with_desktop_handler, hands_the_path_to_xdg_open_as_one_argument_or_fails_without_it) {
  TempDir bin;
  const std::string log = bin.file("argv.txt");
  // Each argument on a line of its own, then the count.
  const std::string opener = bin.write("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log +
                                                       ".tmp'\necho \"$#\" >> '" + log + ".tmp'\n/bin/mv '" + log + ".tmp' '" + log + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  const char* was = std::getenv("PATH");
  const std::string kept = was != nullptr ? was : "";
  ::setenv("PATH", bin.path().c_str(), 1);
  const std::string name = "/tmp/a report; rm -rf x $HOME.txt";
  std::string error;
  EXPECT_EQ(open_with_desktop_handler(name, &error), kShellStarted) << error;
  std::string got;
  for (int k = 0; k < 500 && (got = read_file(log)).empty(); ++k) ::usleep(10000);
  EXPECT_EQ(got, name + "\n1\n");
  reap_started_programs();
  // No opener on PATH: refused at once, and the error names the program.
  TempDir empty;
  ::setenv("PATH", empty.path().c_str(), 1);
  EXPECT_EQ(open_with_desktop_handler(name, &error), kShellFailed);
  EXPECT_NE(error.find("xdg-open"), std::string::npos) << error;
  EXPECT_EQ(find_program("xdg-open"), "");
  ::setenv("PATH", kept.c_str(), 1);
}

// An opener that finds no program for the file ends at once with a
// non-zero status: that is a refusal the caller must tell. One that ends
// with 0, or still runs after the moment it is watched, has opened it.
TEST(open_with_desktop_handler, tells_an_opener_that_ends_at_once_with_a_failure) {
  struct Case {
    const char* script;
    int result;
  };
  const Case cases[] = {
      {"#!/bin/sh\nexit 0\n", kShellStarted},
      {"#!/bin/sh\nexit 3\n", kShellFailed},
      {"#!/bin/sh\nexit 4\n", kShellFailed},
      {"#!/bin/sh\nexec sleep 2\n", kShellStarted},  // outlasts the moment it is watched
  };
  const char* was = std::getenv("PATH");
  const std::string kept = was != nullptr ? was : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir bin;
    const std::string opener = bin.write("xdg-open", c.script);
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin.path() + ":" + kept).c_str(), 1);
    std::string error;
    EXPECT_EQ(open_with_desktop_handler("/tmp/some file.txt", &error), c.result) << error;
    if (c.result == kShellFailed) {
      EXPECT_NE(error.find("exit status"), std::string::npos) << error;
    }
    ::setenv("PATH", kept.c_str(), 1);
  }
  // The opener that outlasted its watch ends by itself and is collected.
  for (int k = 0; k < 300 && reap_started_programs() == 0; ++k) ::usleep(10000);
}

TEST(reap_started_programs, collects_finished_programs_only) {
  int pid = 0;
  ASSERT_EQ(spawn_program({"true"}, "", &pid), kShellStarted);
  // Let it finish, without collecting it.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(reap_started_programs(), 1);
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // gone: collected
  EXPECT_EQ(reap_started_programs(), 0);
}

TEST(started_program_state, tells_running_ended_and_killed_without_waiting) {
  struct Case {
    std::vector<std::string> argv;
    bool kill;
    int exit_code;
  };
  const Case cases[] = {{{"true"}, false, 0}, {{"/bin/sh", "-c", "exit 3"}, false, 3}, {{"sleep", "30"}, true, 128 + SIGKILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    int pid = 0;
    ASSERT_EQ(spawn_program(c.argv, "", &pid), kShellStarted);
    if (c.kill) {
      EXPECT_EQ(started_program_state(pid), 1);  // still running: answered at once
      EXPECT_EQ(kill_started_program(pid), 1);
    }
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    int code = -7;
    EXPECT_EQ(started_program_state(pid, &code), 0);
    EXPECT_EQ(code, c.exit_code);
    // Collected: no longer ours to ask about or to kill.
    EXPECT_EQ(started_program_state(pid), -1);
    EXPECT_EQ(kill_started_program(pid), 0);
  }
  EXPECT_EQ(started_program_state(0), -1);
  EXPECT_EQ(kill_started_program(::getpid()), 0);  // never a process it did not start
}

}  // namespace
