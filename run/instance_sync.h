// Instance synchronisation ([Sync] SYNC MODE): the block barrier several
// instances pass together (SYNC), the position record a peer takes block by
// block (MAPFILE), and the run's writes into both.
//
// Invariants:
//  - Every shared byte or word is read and written atomically (acquire
//    loads, release stores), so peers in other processes see the values the
//    protocol gives and nothing half-written.
//  - This program writes 0, 1, 2 and 3 into slots and 0 and 2 into the
//    control byte; a slot holding 9 (absent, set by a coordinator) is never
//    overwritten by this program.
//  - The barrier always ends: the abort key, the window's close and SYNC
//    TIMEOUT end it as an end request does (result 4, control byte 2).
#pragma once

#include <cstdint>
#include <string>

#include "core/geometry_types.h"

// The values of a slot of the block.
enum SyncSlotState : uint8_t {
  kSlotRunning = 0,   // between two barriers
  kSlotReleased = 1,  // may pass
  kSlotArrived = 2,   // waits at the barrier
  kSlotPaused = 3,    // paused at the barrier
  kSlotAbsent = 9,    // does not take part (written by a coordinator)
};
// The values of the control byte (at index n).
enum SyncControlValue : uint8_t { kControlGo = 0, kControlPause = 1, kControlEnd = 2 };
// What the barrier answers.
enum BarrierResult : int { kBarrierGo = 0, kBarrierPause = 3, kBarrierEnd = 4 };
// The bytes of the two layouts.
inline constexpr int kSyncBlockSize = 9;
inline constexpr int kMapFileRecordSize = 120;
// SYNC TIMEOUT 0 in batch mode, where nobody can press a key.
inline constexpr int64_t kBatchSyncTimeoutMs = 300000;
// The barrier spins by yielding this long, then sleeps between polls.
inline constexpr int64_t kSyncSpinUs = 2000;
inline constexpr int64_t kSyncSleepUs = 1000;

// One instance's view of a SyncStateBlock: the shared bytes, n (SYNC TOTAL,
// 1..8: also the index of the control byte) and the own slot (below n).
struct SyncBlock {
  uint8_t* bytes = nullptr;
  int n = 0;
  int own = 0;
};

// The lowest slot below n that is not absent; 0 when there is none.
int first_participating_instance(const SyncBlock& block);
// 1 when every other slot below n holds 2, 3 or 9 (1 also for n 0).
int others_arrived(const SyncBlock& block, int own_slot);
// 1 when every other slot below n holds 3 or 9.
int others_paused(const SyncBlock& block, int own_slot);
// Every slot below n that is not absent becomes 1 (an absence written
// meanwhile survives), then the own slot 0.
void release_instances(const SyncBlock& block);

// Run start: the control byte and every slot below 8 not absent become 0
// (a coordinator's absence marks outlive the runs).
void clear_sync_block(const SyncBlock& block);
// Run end: the control byte 2, then the own slot 2 (in this order, so that
// a peer that sees the slot arrived also sees the end request).
void mark_sync_run_end(const SyncBlock& block);

// How the barrier ended when it did not end by the protocol.
enum SyncWaitEnd : int { kWaitEndProtocol = 0, kWaitEndStopped = 1, kWaitEndTimedOut = 2 };
// What a barrier wait may do between its polls. Each poll asks
// `stop_requested` (the abort key, the window's close) and the clock.
inline int never_stop(void*) { return 0; }
void wait_between_sync_polls(int64_t waited_us, void* context);
struct SyncWaitPolicy {
  int64_t timeout_ms = 0;  // real time; 0: no limit
  int (*stop_requested)(void* context) = &never_stop;
  // Between two polls, told how long the wait has lasted (us): the default
  // yields for kSyncSpinUs and then sleeps kSyncSleepUs.
  void (*between_polls)(int64_t waited_us, void* context) = &wait_between_sync_polls;
  void* context = nullptr;
};
struct SyncWaitReport {
  int end = kWaitEndProtocol;  // SyncWaitEnd
  std::string not_arrived;     // timed out: the SYNC NO of the slots that had not arrived, "2, 3"
};
// The barrier of one instance over `block`: 0 go on, 3 pause, 4 end. A
// stop or a timeout writes the control byte 2 and answers 4 (`report`
// says which, when given).
int pass_sync_barrier(const SyncBlock& block, const SyncWaitPolicy& policy, SyncWaitReport* report = nullptr);

// Why this instance cannot take part under `mode` with SYNC TOTAL `total`
// and SYNC NO `number`; empty when it can (or when the mode is not SYNC).
std::string sync_setting_problem(int mode, int32_t total, int32_t number);
// This instance joins the shared bytes `payload` (9 or 120 bytes) for
// `mode`; nullptr leaves it alone (mode 0). Sets instance_sync.
void attach_instance_sync(int mode, void* payload);

// The run's side, over instance_sync (alone, without shared bytes: the
// barrier goes on and every answer is 0).
// The barrier of this instance under the abort key, the window's close and
// SYNC TIMEOUT (a timeout says which instances had not arrived).
int wait_for_instances();
// Run start: the control byte and every slot not absent become 0.
void clear_sync_state();
// Run end: the control byte 2 and the own slot 2.
void finish_sync_state();
// MAPFILE: the line and the point, then `state` last.
void write_map_file_record(int state, int nc_line, const Vec3& point);
int map_file_state();
// The own slot is paused (3).
int sync_slot_paused();
int sync_control();
void set_sync_control(int value);

// The MAPFILE record of `bytes` as a peer reads it.
struct MapFileView {
  int32_t state = 0;
  int32_t line = 0;
  Vec3 point;
};
MapFileView read_map_file_record(const uint8_t* bytes);
void write_map_file_state(uint8_t* bytes, int32_t state);
