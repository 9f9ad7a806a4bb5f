// A stand-in instance for the tests that run several processes: it joins
// the named block, passes the barrier before each of its blocks as a run
// does, and tells how it ended. A pause answered waits (as timer 5 does)
// until the control byte leaves 1.
//
//   sync-peer NAME N SLOT BLOCKS TIMEOUT_MS RESULT_FILE
//
// Exit codes: 0 the program's end, 2 ended at a barrier by the others,
// 3 SYNC TIMEOUT ran out, 1 bad arguments or no block.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/shm.h"
#include "run/instance_sync.h"

namespace {

int finish(const std::string& result_file, const char* how, int passed, int code) {
  std::ofstream(result_file) << how << " " << passed << "\n";
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: sync-peer NAME N SLOT BLOCKS TIMEOUT_MS RESULT_FILE\n");
    return 1;
  }
  const std::string name = argv[1];
  const int n = std::atoi(argv[2]);
  const int slot = std::atoi(argv[3]);
  const int blocks = std::atoi(argv[4]);
  const std::string result_file = argv[6];
  SharedMemory memory;
  if (memory.create_or_join(name, kSyncBlockSize) != kShmOk) {
    std::fprintf(stderr, "sync-peer: %s\n", memory.last_error().c_str());
    return 1;
  }
  auto* bytes = static_cast<uint8_t*>(memory.payload());
  const SyncBlock block{bytes, n, slot};
  SyncWaitPolicy policy;
  policy.timeout_ms = std::atoll(argv[5]);
  int passed = 0;
  while (passed < blocks) {
    SyncWaitReport report;
    const int r = pass_sync_barrier(block, policy, &report);
    if (r == kBarrierEnd) {
      const bool timed_out = report.end == kWaitEndTimedOut;
      return finish(result_file, timed_out ? "timeout" : "ended", passed, timed_out ? 3 : 2);
    }
    if (r == kBarrierPause) {
      while (std::atomic_ref<uint8_t>(bytes[n]).load() == kControlPause)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    ++passed;
    std::ofstream(result_file) << "passed " << passed << "\n";
  }
  mark_sync_run_end(block);
  return finish(result_file, "done", passed, 0);
}
