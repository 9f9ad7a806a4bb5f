// The instance barrier under many schedules: simulated instances on
// threads over one block, each with its own random pauses between polls
// and between blocks; and real runs of this process beside a simulated
// peer: the pause, G and timer 5, the abort, the end of the shortest
// program, and the MAPFILE record a peer takes block by block.
#include "run/instance_sync.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "run/run_loop.h"
#include "run/run_stops.h"
#include "ui/startup_hooks.h"
#include "ui/run_fixture.h"

namespace {

using namespace run_fixture;

// Timer 5's blink while a run is suspended, ms.
constexpr int64_t kBlinkMs = 500;

// Random pauses between polls: nothing, a yield, or a short sleep.
void random_pause(int64_t, void* context) {
  auto& rng = *static_cast<std::minstd_rand*>(context);
  switch (rng() % 4) {
    case 0: break;
    case 1: std::this_thread::yield(); break;
    case 2: std::this_thread::sleep_for(std::chrono::microseconds(rng() % 50)); break;
    default: {
      std::atomic<int> spin{0};
      for (int k = static_cast<int>(rng() % 200); k > 0; --k) spin.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

// A barrier that cannot hang the suite: 20 s and it fails instead.
SyncWaitPolicy test_policy(std::minstd_rand& rng) {
  SyncWaitPolicy p;
  p.timeout_ms = 20000;
  p.between_polls = &random_pause;
  p.context = &rng;
  return p;
}

struct alignas(8) Block {
  std::array<uint8_t, kSyncBlockSize> bytes{};
};

uint8_t peek(const Block& b, int k) { return std::atomic_ref<const uint8_t>(b.bytes[static_cast<std::size_t>(k)]).load(); }
void poke(Block& b, int k, uint8_t v) { std::atomic_ref<uint8_t>(b.bytes[static_cast<std::size_t>(k)]).store(v); }

TEST(sync_barrier, no_instance_passes_a_barrier_before_all_passed_the_one_before) {
  struct Case {
    int n;
    std::vector<int> absent;  // slots a coordinator marked 9
  };
  const Case cases[] = {{2, {}}, {3, {}}, {5, {}}, {8, {}}, {3, {1}}, {4, {0, 2}}, {3, {0}}};
  constexpr int kBarriers = 150;
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << "n " << c.n << " seed " << seed);
      Block block;
      std::vector<bool> absent(static_cast<std::size_t>(c.n), false);
      for (int a : c.absent) {
        absent[static_cast<std::size_t>(a)] = true;
        poke(block, a, kSlotAbsent);
      }
      std::vector<std::atomic<int>> passed(static_cast<std::size_t>(c.n));
      std::atomic<int> early{0}, not_go{0}, absent_touched{0};
      std::vector<std::thread> threads;
      for (int own = 0; own < c.n; ++own) {
        if (absent[static_cast<std::size_t>(own)]) continue;
        threads.emplace_back([&, own] {
          std::minstd_rand rng(seed * 977 + static_cast<unsigned>(own));
          const SyncWaitPolicy policy = test_policy(rng);
          for (int k = 1; k <= kBarriers; ++k) {
            if (pass_sync_barrier(SyncBlock{block.bytes.data(), c.n, own}, policy) != kBarrierGo) ++not_go;
            for (int j = 0; j < c.n; ++j)
              if (!absent[static_cast<std::size_t>(j)] && passed[static_cast<std::size_t>(j)].load() < k - 1) ++early;
            passed[static_cast<std::size_t>(own)].store(k);
            for (int a : c.absent)
              if (peek(block, a) != kSlotAbsent) ++absent_touched;
            random_pause(0, &rng);  // the block
          }
        });
      }
      for (std::thread& t : threads) t.join();
      EXPECT_EQ(early.load(), 0);
      EXPECT_EQ(not_go.load(), 0);
      EXPECT_EQ(absent_touched.load(), 0);
      for (int j = 0; j < c.n; ++j)
        EXPECT_EQ(passed[static_cast<std::size_t>(j)].load(), absent[static_cast<std::size_t>(j)] ? 0 : kBarriers);
    }
  }
}

TEST(sync_barrier, a_total_of_one_passes_alone_and_the_helpers_read_the_block) {
  Block block;
  std::minstd_rand rng(1);
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(pass_sync_barrier(SyncBlock{block.bytes.data(), 1, 0}, test_policy(rng)), 0);
  EXPECT_EQ(peek(block, 0), kSlotRunning);
  EXPECT_EQ(peek(block, 1), kControlGo);
  // The helpers against the slots as they stand.
  const uint8_t slots[] = {9, 2, 3, 0, 9};
  for (int k = 0; k < 5; ++k) poke(block, k, slots[k]);
  const SyncBlock b{block.bytes.data(), 5, 1};
  EXPECT_EQ(first_participating_instance(b), 1);
  EXPECT_EQ(others_arrived(b, 1), 0);  // slot 3 runs
  EXPECT_EQ(others_arrived(b, 3), 1);
  EXPECT_EQ(others_paused(b, 3), 0);   // slot 1 only arrived
  poke(block, 1, kSlotPaused);
  EXPECT_EQ(others_paused(b, 3), 1);
  EXPECT_EQ(others_arrived(SyncBlock{block.bytes.data(), 0, 0}, 0), 1);
  for (int k = 0; k < 5; ++k) poke(block, k, kSlotAbsent);
  EXPECT_EQ(first_participating_instance(b), 0);
  // The release leaves absence marks; the run start keeps them too.
  const uint8_t before[] = {2, 9, 3, 9, 2};
  for (int k = 0; k < 5; ++k) poke(block, k, before[k]);
  poke(block, 5, kControlEnd);
  release_instances(SyncBlock{block.bytes.data(), 5, 2});
  const uint8_t released[] = {1, 9, 0, 9, 1, kControlEnd};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(peek(block, k), released[k]) << k;
  clear_sync_block(SyncBlock{block.bytes.data(), 5, 2});
  const uint8_t cleared[] = {0, 9, 0, 9, 0, 0, 0, 0, 0};
  for (int k = 0; k < kSyncBlockSize; ++k) EXPECT_EQ(peek(block, k), cleared[k]) << k;
}

// Each simulated instance runs `blocks` blocks with a barrier before each;
// a pause answered parks it until the control byte is no longer 1 (what
// timer 5 does), then it passes the barrier again.
struct Instance {
  int blocks = 0;
  std::atomic<int> passed{0};  // barriers passed with 0
  std::atomic<int> pauses{0};  // 3 answered
  int paused_at = -1;      // `passed` when the pause came
  int all_paused_seen = 0; // every participating slot held 3 when it came
  int result = 0;          // 4 when it ended at a barrier, else 0
};

void run_instance(Block& block, int n, int own, Instance& me, unsigned seed) {
  std::minstd_rand rng(seed);
  const SyncWaitPolicy policy = test_policy(rng);
  const SyncBlock b{block.bytes.data(), n, own};
  while (me.passed < me.blocks) {
    const int r = pass_sync_barrier(b, policy);
    if (r == kBarrierEnd) {
      me.result = r;
      return;
    }
    if (r == kBarrierPause) {
      ++me.pauses;
      me.paused_at = me.passed;
      bool all = true;
      for (int k = 0; k < n; ++k) all = all && peek(block, k) == kSlotPaused;
      me.all_paused_seen += all ? 1 : 0;
      while (peek(block, n) == kControlPause) std::this_thread::yield();
      continue;
    }
    ++me.passed;
    random_pause(0, &rng);
  }
  mark_sync_run_end(b);
}

TEST(sync_barrier, a_pause_brings_all_to_3_and_the_next_barrier_releases_them) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    constexpr int n = 3;
    Block block;
    std::array<Instance, n> inst;
    for (Instance& i : inst) i.blocks = 3000;
    std::vector<std::thread> threads;
    for (int own = 0; own < n; ++own)
      threads.emplace_back([&, own] { run_instance(block, n, own, inst[static_cast<std::size_t>(own)], seed * 31 + own); });
    // The coordinator asks for a pause, waits for every slot at 3, clears it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (inst[seed % n].passed.load() < static_cast<int>(10 * seed) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    poke(block, n, kControlPause);
    // Every slot reaches 3 and each instance hears 3 while the request stands.
    bool all_paused = false;
    while (!all_paused && std::chrono::steady_clock::now() < deadline) {
      all_paused = inst[0].pauses.load() == 1 && inst[1].pauses.load() == 1 && inst[2].pauses.load() == 1;
      std::this_thread::yield();
    }
    EXPECT_TRUE(all_paused);
    for (int k = 0; k < n; ++k) EXPECT_EQ(peek(block, k), kSlotPaused) << k;
    poke(block, n, kControlGo);
    for (std::thread& t : threads) t.join();
    // The last instance to end wrote the end marks; every one else had ended.
    for (const Instance& i : inst) {
      EXPECT_EQ(i.pauses, 1);
      EXPECT_EQ(i.all_paused_seen, 1);
      EXPECT_EQ(i.paused_at, inst[0].paused_at);
    }
    const int ended = static_cast<int>(std::count_if(inst.begin(), inst.end(), [](const Instance& i) { return i.result == 0; }));
    EXPECT_GE(ended, 1);
    for (const Instance& i : inst) EXPECT_GE(i.passed, i.blocks - 1);
  }
}

TEST(sync_barrier, the_end_of_the_shortest_program_ends_the_others_at_their_next_barrier) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    constexpr int n = 3;
    Block block;
    std::array<Instance, n> inst;
    inst[0].blocks = 30;
    inst[1].blocks = 7;   // the shortest
    inst[2].blocks = 50;
    std::vector<std::thread> threads;
    for (int own = 0; own < n; ++own)
      threads.emplace_back([&, own] { run_instance(block, n, own, inst[static_cast<std::size_t>(own)], seed * 7 + own); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(inst[1].result, 0);
    EXPECT_EQ(inst[1].passed, 7);
    for (int k : {0, 2}) {
      EXPECT_EQ(inst[static_cast<std::size_t>(k)].result, kBarrierEnd) << k;
      EXPECT_GE(inst[static_cast<std::size_t>(k)].passed, 7) << k;
      EXPECT_LE(inst[static_cast<std::size_t>(k)].passed, 8) << k;
    }
    EXPECT_EQ(peek(block, n), kControlEnd);
  }
}

TEST(sync_barrier, an_instance_that_stops_arriving_ends_the_others_at_the_timeout) {
  struct Case {
    int64_t timeout_ms;
    bool stop;
    int end;
  };
  for (const Case c : {Case{60, false, kWaitEndTimedOut}, Case{0, true, kWaitEndStopped}}) {
    Block block;
    SyncWaitPolicy policy;
    policy.timeout_ms = c.timeout_ms;
    int polls = 0;
    if (c.stop) {
      policy.context = &polls;
      policy.stop_requested = [](void* p) { return ++*static_cast<int*>(p) > 50 ? 1 : 0; };
    }
    // Slot 1 passed barrier 0 with us and then died; slot 2 is absent.
    poke(block, 2, kSlotAbsent);
    const auto start = std::chrono::steady_clock::now();
    SyncWaitReport report;
    EXPECT_EQ(pass_sync_barrier(SyncBlock{block.bytes.data(), 4, 0}, policy, &report), kBarrierEnd);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(report.end, c.end);
    EXPECT_EQ(report.not_arrived, "2, 4");
    EXPECT_EQ(peek(block, 4), kControlEnd);
    if (!c.stop) {
      EXPECT_GE(waited, std::chrono::milliseconds(60));
      EXPECT_LT(waited, std::chrono::seconds(5));
    }
    // The one still there ends at its next barrier, without waiting for
    // slot 4, which never comes.
    poke(block, 1, kSlotRunning);
    SyncWaitPolicy bounded;
    bounded.timeout_ms = 10000;
    SyncWaitReport next;
    EXPECT_EQ(pass_sync_barrier(SyncBlock{block.bytes.data(), 4, 1}, bounded, &next), kBarrierEnd);
    EXPECT_EQ(next.end, kWaitEndProtocol);
  }
}

TEST(sync_settings, bounds_that_would_share_a_slot_run_alone) {
  struct Case {
    int mode;
    int32_t total, number;
    bool alone;
  };
  const Case cases[] = {{kSyncSync, 9, 1, true},  {kSyncSync, 2, 3, true},   {kSyncSync, 0, 0, true},
                        {kSyncSync, -1, 1, true}, {kSyncSync, 2, 2, false},  {kSyncSync, 2, 0, false},
                        {kSyncSync, 8, 8, false}, {kSyncSync, 1, 1, false},  {kSyncMapFile, 0, 0, false},
                        {kSyncNone, 9, 9, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(!sync_setting_problem(c.mode, c.total, c.number).empty(), c.alone) << c.total << " " << c.number;
  }
  EXPECT_NE(sync_setting_problem(kSyncSync, 9, 1).find("SYNC TOTAL 9"), std::string::npos);
  EXPECT_NE(sync_setting_problem(kSyncSync, 2, 3).find("SYNC NO 3"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Real runs beside a simulated peer

const char* const kLongSlot =
    "%\n"
    "G90 G54 T1 M06\n"
    "G00 X5.05 Y10.05 Z5.\n"
    "G01 Z-2. F100\n"
    "X10.05\n"
    "X15.05\n"
    "X20.05\n"
    "X25.05\n"
    "Y12.05\n"
    "X5.05\n"
    "G00 Z5.\n"
    "M30\n"
    "%\n";

class SyncRun : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    ini_settings.sync_mode = kSyncSync;
    ini_settings.sync_total = 2;
    ini_settings.sync_slot = 0;
    ini_settings.sync_timeout = 20;
    attach_instance_sync(kSyncSync, block_.bytes.data());
  }
  void TearDown() override {
    if (peer_.joinable()) {
      poke(block_, ini_settings.sync_total, kControlEnd);
      peer_.join();
    }
    RunLoop::TearDown();
  }
  // The peer in slot `own` of `n`: barriers until one ends it; a pause
  // waits for the control byte to leave 1. After `pause_after` passes it
  // asks for a pause (0: never).
  void start_peer(int pause_after, int n = 2, int own = 1) {
    peer_ = std::thread([this, pause_after, n, own] {
      std::minstd_rand rng(5);
      SyncWaitPolicy policy = test_policy(rng);
      const SyncBlock b{block_.bytes.data(), n, own};
      for (;;) {
        const int r = pass_sync_barrier(b, policy);
        if (r == kBarrierEnd) return;
        if (r == kBarrierPause) {
          ++peer_pauses_;
          while (peek(block_, n) == kControlPause) std::this_thread::yield();
          continue;
        }
        if (++peer_passed_ == pause_after) poke(block_, n, kControlPause);
      }
    });
  }
  // Ticks timer 5 until the run is suspended or idle (real time passes too:
  // the peer works meanwhile).
  void tick_until(bool suspended) {
    for (int k = 0; k < 20000 && (run_is_suspended() != 0) != suspended && run_is_active(); ++k) {
      advance_clock_ms(kBlinkMs);
      dispatch_queued_messages(10);
      std::this_thread::yield();
    }
  }
  Block block_;
  std::thread peer_;
  std::atomic<int> peer_passed_{0}, peer_pauses_{0};
};

TEST_F(SyncRun, a_pause_suspends_g_clears_it_and_timer_5_resumes_with_the_peer) {
  define_work({});
  const std::string path = dir_.write("alone.nc", kLongSlot);
  // The oracle: the same program alone.
  ini_settings.sync_mode = kSyncNone;
  set_nc_file_path(path);
  handle_run_command(kCmdRealCutting);
  ASSERT_EQ(run_state.run_end_code, 0);
  const std::vector<float> alone = heights();
  define_work({});
  ini_settings.sync_mode = kSyncSync;
  start_peer(3);
  set_nc_file_path(path);
  handle_run_command(kCmdRealCutting);
  ASSERT_TRUE(run_is_suspended());
  EXPECT_EQ(sync_slot_paused(), 1);
  EXPECT_EQ(sync_control(), kControlPause);
  // Timer 5 keeps it suspended while the pause is asked for.
  advance_clock_ms(kBlinkMs * 3);
  dispatch_queued_messages(10);
  EXPECT_TRUE(run_is_suspended());
  // The peer hears the pause too before G clears it (a G before that lets
  // it pass without suspending, which the protocol allows).
  for (int k = 0; k < 20000 && peer_pauses_.load() == 0; ++k) std::this_thread::sleep_for(std::chrono::microseconds(100));
  ASSERT_EQ(peer_pauses_.load(), 1);
  post_message({kWmKeyDown, 'G', 0});
  dispatch_queued_messages(10);
  EXPECT_EQ(sync_control(), kControlGo);
  tick_until(false);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(run_state.abnormal_end, 0);
  peer_.join();
  EXPECT_EQ(peer_pauses_.load(), 1);
  EXPECT_TRUE(same_bits(heights(), alone));
  // The run's end marks.
  EXPECT_EQ(peek(block_, 0), kSlotArrived);
  EXPECT_EQ(peek(block_, 2), kControlEnd);
}

TEST_F(SyncRun, the_abort_key_while_suspended_ends_the_run_at_its_next_barrier) {
  define_work({});
  ini_settings.sync_mode = kSyncNone;
  run(kLongSlot, kCmdRealCutting);
  const double whole = removed_volume();
  define_work({});
  ini_settings.sync_mode = kSyncSync;
  start_peer(4);
  run(kLongSlot, kCmdRealCutting);
  ASSERT_TRUE(run_is_suspended());
  const int32_t line_at_pause = motion_block.line_number;
  post_message({kWmKeyDown, kKeyEscape, 0});
  dispatch_queued_messages(10);
  EXPECT_EQ(sync_control(), kControlEnd);
  EXPECT_TRUE(run_is_suspended());  // nothing else happens until timer 5
  tick_until(false);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  // One further block, then the end: less than the whole program was cut.
  EXPECT_LE(motion_block.line_number, line_at_pause + 2);
  EXPECT_LT(removed_volume(), whole);
  peer_.join();
  EXPECT_EQ(peek(block_, 2), kControlEnd);
}

TEST_F(SyncRun, a_wait_for_an_instance_that_never_comes_ends_by_the_abort_key_or_the_timeout) {
  // The abort key, polled while the barrier waits: no limit is set.
  ini_settings.sync_timeout = 0;
  define_work({});
  for (int k = 0; k < 20; ++k) script_key_poll(ini_settings.escape_key, false);
  script_key_poll(ini_settings.escape_key, true);
  run(kLongSlot, kCmdRealCutting);
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(sync_control(), kControlEnd);
  EXPECT_EQ(removed_volume(), 0.0);
  for (const ShownMessage& m : headless_ui().shown) EXPECT_EQ(m.text.find("SYNC TIMEOUT"), std::string::npos);
  // SYNC TIMEOUT: the run ends there, and the window names who is missing.
  ini_settings.sync_timeout = 1;
  define_work({});
  const auto start = std::chrono::steady_clock::now();
  run(kLongSlot, kCmdRealCutting);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(run_state.run_mode, kRunIdle);
  EXPECT_EQ(sync_control(), kControlEnd);
  bool named = false;
  for (const ShownMessage& m : headless_ui().shown)
    named = named || (m.text.find("SYNC TIMEOUT") != std::string::npos && m.text.find("SYNC NO 2") != std::string::npos);
  EXPECT_TRUE(named);
}

TEST_F(SyncRun, a_run_start_clears_the_block_but_keeps_absence_marks) {
  define_work({});
  ini_settings.sync_total = 3;
  attach_instance_sync(kSyncSync, block_.bytes.data());
  poke(block_, 1, kSlotAbsent);
  poke(block_, 2, 5);
  poke(block_, 3, kControlEnd);  // the run before ended
  start_peer(0, 3, 2);
  run(kFlatSlot, kCmdRealCutting);
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(peek(block_, 1), kSlotAbsent);
  peer_.join();
}

// The MAPFILE peer: takes each posted block, remembers it and lets the
// run go on.
class MapFileRun : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    ini_settings.sync_mode = kSyncMapFile;
    attach_instance_sync(kSyncMapFile, record_.data());
  }
  void TearDown() override {
    stop_ = 1;
    if (peer_.joinable()) peer_.join();
    RunLoop::TearDown();
  }
  void start_peer() {
    peer_ = std::thread([this] {
      while (!stop_) {
        const MapFileView v = read_map_file_record(record_.data());
        if (v.state != 1) {
          std::this_thread::yield();
          continue;
        }
        taken_.push_back(v);
        write_map_file_state(record_.data(), 0);
        // The run's next record may only come after this 0.
        while (!stop_ && read_map_file_record(record_.data()).state == 0) std::this_thread::yield();
      }
    });
  }
  alignas(64) std::array<uint8_t, kMapFileRecordSize> record_{};
  std::thread peer_;
  std::atomic<int> stop_{0};
  std::vector<MapFileView> taken_;  // the peer's; read after the join
};

TEST_F(MapFileRun, a_peer_reads_each_block_whole_and_the_run_end_leaves_2) {
  define_work({});
  start_peer();
  run(kLongSlot, kCmdRealCutting);
  // What the run posted, read at each suspension by this thread.
  std::vector<std::pair<int32_t, Vec3>> posted;
  int32_t last_line = -1;
  for (int k = 0; k < 200000 && run_is_active(); ++k) {
    if (run_state.waiting && motion_block.line_number != last_line) {
      last_line = motion_block.line_number;
      posted.push_back({motion_block.line_number, control_point});
    }
    advance_clock_ms(1);
    dispatch_queued_messages(1);
  }
  EXPECT_FALSE(run_is_active());
  EXPECT_EQ(run_state.run_end_code, 0);
  stop_ = 1;
  peer_.join();
  EXPECT_EQ(read_map_file_record(record_.data()).state, 2);
  ASSERT_EQ(taken_.size(), posted.size());
  ASSERT_GE(taken_.size(), 8u);
  for (std::size_t k = 0; k < taken_.size(); ++k) {
    // Posted before the stop test read the line it holds.
    EXPECT_EQ(taken_[k].line + 1, posted[k].first) << k;
    EXPECT_EQ(taken_[k].point, posted[k].second) << k;
  }
}

TEST_F(MapFileRun, an_optimising_run_writes_nothing_and_does_not_wait) {
  define_work({});
  ini_settings.opt_nc = 1;
  ini_settings.opt_nc_name_mode = 0;
  ini_settings.target_opt_nc_dir = dir_.path();
  write_map_file_state(record_.data(), 7);
  run(kLongSlot, kCmdCutAndOptimise);
  EXPECT_FALSE(run_is_active());
  EXPECT_EQ(run_state.run_end_code, 0);
  EXPECT_EQ(read_map_file_record(record_.data()).state, 7);
  EXPECT_EQ(read_map_file_record(record_.data()).line, 0);
}

TEST_F(MapFileRun, in_batch_mode_a_wait_polls_by_real_time) {
  install_window_hooks();
  command_line_options.batch = 1;
  define_work({});
  run(kLongSlot, kCmdRealCutting);
  ASSERT_TRUE(run_is_suspended());
  ASSERT_EQ(run_state.waiting, 1);
  const int32_t posted = read_map_file_record(record_.data()).line;
  // The peer takes the block 100 ms later.
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    write_map_file_state(record_.data(), 0);
  });
  const int64_t virtual_start = ui_now_ms();
  const auto start = std::chrono::steady_clock::now();
  while (read_map_file_record(record_.data()).line == posted && run_is_active() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    ASSERT_TRUE(wait_for_message());
    dispatch_queued_messages(1);
  }
  const int64_t real_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  later.join();
  // The polls slept: the run's clock moved no faster than real time, not
  // by thousands of virtual polls while the peer took its 100 ms.
  const int64_t waited = ui_now_ms() - virtual_start;
  EXPECT_GE(real_ms, 100);
  EXPECT_GE(waited, 10);
  EXPECT_LE(waited, real_ms + 10);
  EXPECT_NE(read_map_file_record(record_.data()).line, posted);
  post_message({kWmKeyDown, kKeyEscape, 0});
  dispatch_queued_messages(10);
  EXPECT_FALSE(run_is_active());
}

TEST_F(MapFileRun, the_abort_key_ends_a_wait_and_g_stays_refused) {
  define_work({});
  run(kLongSlot, kCmdRealCutting);
  ASSERT_TRUE(run_is_suspended());
  ASSERT_EQ(run_state.waiting, 1);
  EXPECT_EQ(read_map_file_record(record_.data()).state, 1);
  post_message({kWmKeyDown, 'G', 0});
  dispatch_queued_messages(10);
  advance_clock_ms(100);
  dispatch_queued_messages(10);
  EXPECT_TRUE(run_is_suspended());
  post_message({kWmKeyDown, kKeyEscape, 0});
  dispatch_queued_messages(10);
  EXPECT_FALSE(run_is_active());
  EXPECT_EQ(run_state.waiting, 0);
  EXPECT_EQ(read_map_file_record(record_.data()).state, 2);
}

}  // namespace
