// Several processes on one named block: stand-in instances (sync-peer) of
// different lengths end together at the shortest one's end, a coordinator
// pauses and releases them all, and a process killed mid-run ends the
// other at SYNC TIMEOUT.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shm.h"
#include "run/instance_sync.h"
#include "support/test_support.h"

namespace {

// Runs real sync-peer processes against one shared block and judges them by exit code and result
// file. Each test forks its peers with start_peer, follows their progress through result_of, and
// reaps them with wait_for. The fixture holds its own mapping of the block, through which the
// tests read slots and write the control byte. With two peers, bytes 0 and 1 are the slots and
// byte 2 is the control byte.
struct Peer {
  pid_t pid = -1;
  std::string result_file;
};

Peer start_peer(const std::string& name, int n, int slot, int blocks, int timeout_ms, const std::string& file) {
  Peer p;
  p.result_file = file;
  // The program path and six arguments make the argc of 7 that sync-peer insists on, in the order
  // it reads them.
  const std::vector<std::string> args = {KORVAN_SYNC_PEER, name, std::to_string(n), std::to_string(slot),
                                         std::to_string(blocks), std::to_string(timeout_ms), file};
  p.pid = ::fork();
  if (p.pid == 0) {
    // Only the child gets here. If execv fails it exits with 127, a code none of these tests
    // expects.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return p;
}

// The peer's exit code, waiting at most `limit`; -1 when it did not end.
int wait_for(const Peer& p, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(p.pid, &status, WNOHANG);
    // A signal death is told apart from a normal exit: SIGKILL is 9, so a killed peer gives 137.
    // While the peer still runs, waitpid returns 0 and the loop goes on.
    if (r == p.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(p.pid, SIGKILL);
  ::waitpid(p.pid, nullptr, 0);
  return -1;
}

// "done 5", "ended 6", "timeout 3".
std::pair<std::string, int> result_of(const Peer& p) {
  std::ifstream in(p.result_file);
  std::string how;
  // Stays -1 while the file is missing or still empty, so the polling loops below simply read
  // again.
  int passed = -1;
  in >> how >> passed;
  return {how, passed};
}

// The peers change these bytes from other processes, so each read is atomic.
uint8_t peek(void* payload, int k) { return std::atomic_ref<uint8_t>(static_cast<uint8_t*>(payload)[k]).load(); }

class SyncProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running at the same time on separate blocks.
    name_ = "korvan-test-sync-processes-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The test's own view: the block exists before the peers join it.
    ASSERT_EQ(coordinator_.create_or_join(name_, kSyncBlockSize), kShmOk);
  }
  void TearDown() override {
    // A killed peer never gave its count back: the name goes by hand.
    const std::string posix = coordinator_.posix_name();
    coordinator_.close();
    ::shm_unlink(posix.c_str());
  }
  std::string name_;
  SharedMemory coordinator_;
  TempDir dir_;
};

TEST_F(SyncProcesses, programs_of_different_lengths_end_at_the_shortest_ones_end) {
  const Peer shorter = start_peer(name_, 2, 0, 5, 10000, dir_.file("a.txt"));
  const Peer longer = start_peer(name_, 2, 1, 40, 10000, dir_.file("b.txt"));
  EXPECT_EQ(wait_for(shorter), 0);
  EXPECT_EQ(wait_for(longer), 2);
  // Read only after the exit: the peer replaces its last "passed 5" with "done 5" just before it
  // ends.
  EXPECT_EQ(result_of(shorter), (std::pair<std::string, int>{"done", 5}));
  const auto [how, passed] = result_of(longer);
  EXPECT_EQ(how, "ended");
  // The longer peer may be stopped right after the shorter one's five blocks or get through one
  // more, so 5 and 6 both count.
  EXPECT_GE(passed, 5);
  EXPECT_LE(passed, 6);
}

TEST_F(SyncProcesses, a_coordinator_pauses_both_and_releases_them) {
  void* block = coordinator_.payload();
  const Peer a = start_peer(name_, 2, 0, 1000, 10000, dir_.file("a.txt"));
  const Peer b = start_peer(name_, 2, 1, 1000, 10000, dir_.file("b.txt"));
  // Once both run, ask for the pause: both slots reach 3.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A count of 10 shows that peer a is well into its run before the pause is asked for.
  while (result_of(a).second < 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic_ref<uint8_t>(static_cast<uint8_t*>(block)[2]).store(kControlPause);
  bool paused = false;
  while (!paused && std::chrono::steady_clock::now() < deadline) {
    paused = peek(block, 0) == kSlotPaused && peek(block, 1) == kSlotPaused;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Without a pause the counts would keep moving and the check below would mean nothing.
  ASSERT_TRUE(paused);
  // Held while paused.
  const int held = result_of(a).second;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result_of(a).second, held);
  std::atomic_ref<uint8_t>(static_cast<uint8_t*>(block)[2]).store(kControlGo);
  EXPECT_EQ(wait_for(a), 0);
  EXPECT_EQ(wait_for(b), 0);
  // A barrier answered with a pause is tried again without being counted, so both still end at
  // exactly 1000.
  EXPECT_EQ(result_of(a), (std::pair<std::string, int>{"done", 1000}));
  EXPECT_EQ(result_of(b), (std::pair<std::string, int>{"done", 1000}));
}

TEST_F(SyncProcesses, a_process_killed_mid_run_ends_the_other_at_the_timeout) {
  // A million blocks keep the peers from finishing before the kill; the 500 ms timeout keeps the
  // wait short.
  const Peer a = start_peer(name_, 2, 0, 1000000, 500, dir_.file("a.txt"));
  const Peer b = start_peer(name_, 2, 1, 1000000, 500, dir_.file("b.txt"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls the peer about to be killed, so that it dies in the middle of its run.
  while (result_of(b).second < 20 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(b.pid, SIGKILL);
  // Reaping b first confirms it died by the signal, and the clock for a's end starts after that.
  EXPECT_EQ(wait_for(b), 128 + SIGKILL);
  const auto killed_at = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for(a), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - killed_at, std::chrono::seconds(20));
  EXPECT_EQ(result_of(a).first, "timeout");
  // The fixture's mapping outlives both peers, so the end mark can still be read.
  EXPECT_EQ(peek(coordinator_.payload(), 2), kControlEnd);
}

}  // namespace
