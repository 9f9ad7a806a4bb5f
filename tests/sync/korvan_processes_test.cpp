// Several korvan processes in batch mode on one named synchronisation
// block, each in its own copy of the samples with its own [Sync] slot: the
// longer program ends at the barrier after the shorter one's end with the
// work of its first blocks, a coordinator pauses and releases both, and a
// process killed mid-run ends the other at SYNC TIMEOUT.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/shm.h"
#include "run/instance_sync.h"
#include "support/program_process.h"
#include "support/test_support.h"


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The work box every run cuts (machine coordinates: maxima, then minima);
// given on the command line so that programs of different lengths cut the
// same stock.
const char* const kWorkBox = "-D(-150,-50,-300,-250,-150,-330)";

// A cutting program: `moves` feed moves of 4 mm along X at 1 mm depth,
// entering the stock from outside (no plunge into it). The first 28 moves
// each remove stock, so each short prefix has its own removal volume.
std::string cutting_program(int moves) {
  std::string p =
      "%\nO0001\nG90 G17 G40 G49 G80 G54\nT1 M06\nS2500 M03\nG00 X-15. Y10. G43 H01 Z50.\nZ2.\nG01 Z-1. F600\n";
  for (int i = 1; i <= moves; ++i) p += "X" + std::to_string(-15 + 4 * i) + ".\n";
  return p + "M30\n%\n";
}

struct Korvan {
  pid_t pid = -1;
  std::string folder;
};

struct Ended {
  int code = -1;  // the exit code; 128 + signal when killed; -1 when it did not end
  std::string out, err, log;
};

Korvan start_korvan(const std::string& folder, const std::vector<std::string>& args) {
  Korvan k;
  k.folder = folder;
  k.pid = start_program_in(KORVAN_PROGRAM, folder, args);
  return k;
}

// Waits for the process at most `limit` (then kills it and fails).
Ended wait_for(const Korvan& k, std::chrono::seconds limit = std::chrono::seconds(200)) {
  Ended ended;
  if (k.pid <= 0) {
    ADD_FAILURE() << "cannot start " << KORVAN_PROGRAM;
    return ended;
  }
  const auto deadline = Clock::now() + limit;
  int status = 0;
  for (;;) {
    if (::waitpid(k.pid, &status, WNOHANG) == k.pid) {
      ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (Clock::now() > deadline) {
      ::kill(k.pid, SIGKILL);
      ::waitpid(k.pid, nullptr, 0);
      ADD_FAILURE() << "korvan in " << k.folder << " did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ended.out = read_file(k.folder + "/.stdout");
  ended.err = read_file(k.folder + "/.stderr");
  ended.log = read_file(k.folder + "/korvan.log");
  return ended;
}

// The "Removal volume" line of a verification report.
std::string removal_volume(const std::string& report) {
  const std::size_t at = report.find("Removal volume");
  if (at == std::string::npos) return "(no removal volume in the report)";
  return report.substr(at, report.find('\n', at) - at);
}

// The report from its codes on: what the run did, without the program's
// own name, size and line count.
std::string report_of_the_work(const std::string& report) {
  const std::size_t at = report.find("Codes used");
  return at == std::string::npos ? report : report.substr(at);
}

uint8_t peek(void* payload, int k) { return std::atomic_ref<uint8_t>(static_cast<uint8_t*>(payload)[k]).load(); }
void poke(void* payload, int k, uint8_t v) { std::atomic_ref<uint8_t>(static_cast<uint8_t*>(payload)[k]).store(v); }

class KorvanProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // SHARE NAME holds 35 characters: a longer one would be cut short in
    // the instances and name another block than the coordinator's.
    static int tests = 0;
    share_ = "korvan-test-" + std::to_string(::getpid()) + "-" + std::to_string(++tests);
    ASSERT_LE(share_.size(), 35u);
    // The coordinator's view: the block exists (zeroed) before the
    // instances join it.
    ASSERT_EQ(coordinator_.create_or_join(share_, kSyncBlockSize), kShmOk);
  }
  void TearDown() override {
    // An instance a failed assertion left running ends with the test.
    for (const pid_t pid : started_)
      if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    // A killed instance never gave its count back: the name goes by hand.
    const std::string posix = coordinator_.posix_name();
    coordinator_.close();
    ::shm_unlink(posix.c_str());
  }

  // A copy of the samples for SYNC NO `number` (0: no synchronisation)
  // holding `programs`.
  std::string instance_folder(TempDir& dir, int number, int timeout_s,
                              const std::vector<std::pair<std::string, std::string>>& programs) {
    fs::copy(KORVAN_SAMPLES_DIR, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string ini = read_file(dir.file("korvan.ini"));
    const std::size_t at = ini.find("[Sync]");
    EXPECT_NE(at, std::string::npos);
    const std::size_t end = ini.find("\n[", at + 1);
    std::string sync = "[Sync]\n";
    if (number > 0)
      sync += "SYNC MODE=SYNC\nSHARE NAME=" + share_ + "\nSYNC TOTAL=2\nSYNC NO=" + std::to_string(number) +
              "\nSYNC TIMEOUT=" + std::to_string(timeout_s) + "\n";
    else
      sync += "SYNC MODE=NO\n";
    ini.replace(at, end == std::string::npos ? std::string::npos : end + 1 - at, sync);
    dir.write("korvan.ini", ini);
    for (const auto& [name, text] : programs) dir.write(name, text);
    return dir.path();
  }

  // The verification report of the program alone, without synchronisation.
  std::string report_alone(const std::string& program) {
    TempDir dir;
    instance_folder(dir, 0, 0, {{"alone.nc", program}});
    const Ended job = wait_for(start_korvan(dir.path(), {"alone.nc", "-X6", "-Va", kWorkBox}));
    EXPECT_EQ(job.code, 0) << job.err;
    return read_file(dir.file("verify.txt"));
  }

  Korvan start(const std::string& folder, const std::vector<std::string>& args) {
    const Korvan k = start_korvan(folder, args);
    started_.push_back(k.pid);
    return k;
  }

  std::vector<pid_t> started_;
  std::string share_;
  SharedMemory coordinator_;
  TempDir a_, b_;
};

// The shorter program's end ends the longer one at its next barrier: the
// shorter ends 0, the longer abnormally (255, said on standard error and in
// its program log), its work that of a single run of its first n or n + 1
// moves (n the shorter program's moves; the blocks before them are alike).
TEST_F(KorvanProcesses, the_shorter_programs_end_ends_the_longer_one_after_its_first_blocks) {
  const int n = 6;
  instance_folder(a_, 1, 60, {{"short.nc", cutting_program(n)}});
  instance_folder(b_, 2, 60, {{"long.nc", cutting_program(25)}});
  const Korvan shorter = start(a_.path(), {"short.nc", "-X6", "-Va", kWorkBox});
  const Korvan longer = start(b_.path(), {"long.nc", "-X6", "-Va", kWorkBox});
  const Ended s = wait_for(shorter);
  const Ended l = wait_for(longer);
  EXPECT_EQ(s.code, 0) << s.err;
  EXPECT_EQ(l.code, 255) << l.err;
  EXPECT_NE(l.err.find("korvan: "), std::string::npos) << l.err;
  EXPECT_NE(l.log.find("before its program's end"), std::string::npos) << l.log;
  EXPECT_EQ(s.log.find("instance synchronisation"), std::string::npos) << s.log;

  // The shorter one cut its whole program, as alone.
  EXPECT_EQ(report_of_the_work(read_file(a_.file("verify.txt"))), report_of_the_work(report_alone(cutting_program(n))));
  // The longer one cut the first n or n + 1 moves of its program.
  const std::string cut = removal_volume(read_file(b_.file("verify.txt")));
  const std::string first_n = removal_volume(report_alone(cutting_program(n)));
  const std::string first_n1 = removal_volume(report_alone(cutting_program(n + 1)));
  EXPECT_NE(first_n, first_n1);
  EXPECT_TRUE(cut == first_n || cut == first_n1) << cut << "\n n: " << first_n << "\n n + 1: " << first_n1;
}

// A coordinator on the block asks for the pause: both slots reach 3 and
// the runs hold; the control byte cleared, both run to their end with the
// work of an unpaused run.
TEST_F(KorvanProcesses, a_coordinator_pauses_both_and_releases_them) {
  const std::string program = cutting_program(3000);
  instance_folder(a_, 1, 60, {{"p.nc", program}});
  instance_folder(b_, 2, 60, {{"p.nc", program}});
  void* block = coordinator_.payload();
  const Korvan a = start(a_.path(), {"p.nc", "-X6", "-Va", kWorkBox});
  const Korvan b = start(b_.path(), {"p.nc", "-X6", "-Va", kWorkBox});
  // A slot written means that instance's run has started (and cleared the
  // block): only then does the pause request last.
  bool seen[2] = {false, false};
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!(seen[0] && seen[1]) && Clock::now() < deadline) {
    for (int k = 0; k < 2; ++k) seen[k] = seen[k] || peek(block, k) != 0;
  }
  ASSERT_TRUE(seen[0] && seen[1]);
  poke(block, 2, kControlPause);
  bool paused = false;
  while (!paused && Clock::now() < deadline) {
    paused = peek(block, 0) == kSlotPaused && peek(block, 1) == kSlotPaused;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(paused);
  // Held while paused: neither moves on nor ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(peek(block, 0), kSlotPaused);
  EXPECT_EQ(peek(block, 1), kSlotPaused);
  EXPECT_EQ(::waitpid(a.pid, nullptr, WNOHANG), 0);
  EXPECT_EQ(::waitpid(b.pid, nullptr, WNOHANG), 0);
  poke(block, 2, kControlGo);
  const Ended ea = wait_for(a);
  const Ended eb = wait_for(b);
  EXPECT_EQ(ea.code, 0) << ea.err << ea.log;
  EXPECT_EQ(eb.code, 0) << eb.err << eb.log;
  const std::string alone = report_of_the_work(report_alone(program));
  EXPECT_EQ(report_of_the_work(read_file(a_.file("verify.txt"))), alone);
  EXPECT_EQ(report_of_the_work(read_file(b_.file("verify.txt"))), alone);
}

// An instance killed mid-run never arrives again: the other ends at SYNC
// TIMEOUT with 255, its program log naming the slot that did not arrive.
TEST_F(KorvanProcesses, a_process_killed_mid_run_ends_the_other_at_the_timeout) {
  const int timeout_s = 3;
  const std::string program = cutting_program(5000);
  instance_folder(a_, 1, timeout_s, {{"p.nc", program}});
  instance_folder(b_, 2, timeout_s, {{"p.nc", program}});
  void* block = coordinator_.payload();
  const Korvan a = start(a_.path(), {"p.nc", "-X6", kWorkBox});
  const Korvan b = start(b_.path(), {"p.nc", "-X6", kWorkBox});
  bool seen[2] = {false, false};
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!(seen[0] && seen[1]) && Clock::now() < deadline) {
    for (int k = 0; k < 2; ++k) seen[k] = seen[k] || peek(block, k) != 0;
  }
  ASSERT_TRUE(seen[0] && seen[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::waitpid(a.pid, nullptr, WNOHANG), 0) << "the run ended before the kill";
  ::kill(b.pid, SIGKILL);
  const auto killed_at = Clock::now();
  EXPECT_EQ(wait_for(b).code, 128 + SIGKILL);
  const Ended ea = wait_for(a);
  EXPECT_EQ(ea.code, 255) << ea.err;
  EXPECT_GE(Clock::now() - killed_at, std::chrono::seconds(timeout_s) - std::chrono::milliseconds(300));
  EXPECT_LT(Clock::now() - killed_at, std::chrono::seconds(60));
  EXPECT_NE(ea.log.find("SYNC TIMEOUT (3 s) ran out; not arrived: SYNC NO 2"), std::string::npos) << ea.log;
  EXPECT_NE(ea.err.find("not arrived: SYNC NO 2"), std::string::npos) << ea.err;
  // The timeout alone: the run that it ended did start its program.
  EXPECT_EQ(ea.log.find("Start Code"), std::string::npos) << ea.log;
  EXPECT_EQ(std::count(ea.err.begin(), ea.err.end(), '\n'), 1) << ea.err;
  EXPECT_EQ(peek(block, 2), kControlEnd);
}

// An instance whose partner never starts ends at SYNC TIMEOUT, and only
// the timeout is said: its program did not fail to start.
TEST_F(KorvanProcesses, an_instance_alone_ends_at_the_timeout_saying_only_that) {
  const int timeout_s = 2;
  instance_folder(a_, 1, timeout_s, {{"p.nc", cutting_program(50)}});
  const Ended ea = wait_for(start(a_.path(), {"p.nc", "-X6", kWorkBox}));
  EXPECT_EQ(ea.code, 255) << ea.err;
  EXPECT_NE(ea.log.find("SYNC TIMEOUT (2 s) ran out"), std::string::npos) << ea.log;
  EXPECT_EQ(ea.log.find("Start Code"), std::string::npos) << ea.log;
  EXPECT_EQ(std::count(ea.err.begin(), ea.err.end(), '\n'), 1) << ea.err;
  EXPECT_NE(ea.err.find("SYNC TIMEOUT"), std::string::npos) << ea.err;
}

// A block under SHARE NAME that another user planted, or one with another
// mode or the wrong size, is not joined: the job fails (255) before it runs
// anything, its one standard-error line naming the block, where it would
// otherwise have run alone in silence.
TEST_F(KorvanProcesses, a_planted_block_is_refused_and_fails_the_job_naming_it) {
  struct Case {
    const char* label;
    mode_t mode;
    uid_t owner;  // 0: this process's user
    uint64_t payload;
    const char* says;
  };
  const Case cases[] = {
      {"mode 0644", 0644, 0, kSyncBlockSize, "has mode 0644, not 0600: not joined"},
      {"mode 0666", 0666, 0, kSyncBlockSize, "has mode 0666, not 0600: not joined"},
      {"wrong size", 0600, 0, kSyncBlockSize + 8, "exists with"},
      {"another user's", 0600, 65534, kSyncBlockSize, "belongs to another user (uid 65534): not joined"},
  };
  const std::string own_share = share_;
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.owner != 0 && ::geteuid() != 0) {
      // Only root can plant another user's object; CI runs as root.
      continue;
    }
    share_ = own_share + "p" + std::to_string(++k);
    const std::string posix = shm_posix_name(share_);
    SharedMemory planter;
    ASSERT_EQ(planter.create_or_join(share_, c.payload), kShmOk);
    const int fd = ::shm_open(posix.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, c.mode), 0);
    if (c.owner != 0) {
      ASSERT_EQ(::fchown(fd, c.owner, c.owner), 0);
    }
    ::close(fd);
    TempDir dir;
    instance_folder(dir, 1, 30, {{"p.nc", cutting_program(4)}});
    ProgramJob job;
    job.program = KORVAN_PROGRAM;
    job.folder = dir.path();
    job.args = {"p.nc", "-X6", kWorkBox};
    const ProgramEnd end = run_program_job(job);
    const std::string log = read_file(dir.file("korvan.log"));
    planter.close();
    ::shm_unlink(posix.c_str());
    EXPECT_EQ(end.code, 255) << end.err;
    EXPECT_EQ(std::count(end.err.begin(), end.err.end(), '\n'), 1) << end.err;
    EXPECT_NE(end.err.find("the shared block " + posix + " "), std::string::npos) << end.err;
    EXPECT_NE(end.err.find(c.says), std::string::npos) << end.err;
    // Nothing ran: the program never started cutting.
    EXPECT_EQ(log.find("Start Code"), std::string::npos) << log;
  }
  share_ = own_share;
}

}  // namespace
