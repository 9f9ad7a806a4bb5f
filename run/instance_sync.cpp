// Instance synchronisation: the barrier over the SyncStateBlock, the
// MAPFILE record, and the run's writes into both (see instance_sync.h).
//
// The barrier's states, for the own slot (n the control byte's index):
//   0 running  -> 2 arrived                         [pass_sync_barrier]
//   1 released -> 0, go on                           [pass_sync_barrier]
//   2 arrived, others arrived: control 1 -> 3 paused; control 2 -> end;
//                 else the first participant releases all and goes on
//   3 paused, others paused: control 1 -> pause the run (slot stays 3);
//                 else the first participant releases all and goes on
// Every other case polls again.
#include "run/instance_sync.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "platform/ui.h"
#include "run/state.h"

namespace {

uint8_t load_byte(uint8_t* p) { return std::atomic_ref<uint8_t>(*p).load(std::memory_order_acquire); }
void store_byte(uint8_t* p, uint8_t v) { std::atomic_ref<uint8_t>(*p).store(v, std::memory_order_release); }

uint8_t slot_state(const SyncBlock& b, int k) { return load_byte(b.bytes + k); }
uint8_t control_of(const SyncBlock& b) { return load_byte(b.bytes + b.n); }

// Every other slot below n holds one of the two states (or is absent).
int others_hold(const SyncBlock& b, int own, uint8_t one, uint8_t other) {
  for (int k = 0; k < b.n; ++k) {
    if (k == own) continue;
    const uint8_t s = slot_state(b, k);
    if (s != one && s != other && s != kSlotAbsent) return 0;
  }
  return 1;
}

// The SYNC NO of the slots that have not arrived: "2, 3".
std::string slots_not_arrived(const SyncBlock& b) {
  std::string out;
  for (int k = 0; k < b.n; ++k) {
    const uint8_t s = slot_state(b, k);
    if (k == b.own || s == kSlotArrived || s == kSlotPaused || s == kSlotAbsent) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(k + 1);
  }
  return out;
}

using Clock = std::chrono::steady_clock;

int64_t micros_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

}  // namespace

int first_participating_instance(const SyncBlock& b) {
  for (int k = 0; k < b.n; ++k)
    if (slot_state(b, k) != kSlotAbsent) return k;
  return 0;
}

int others_arrived(const SyncBlock& b, int own) { return others_hold(b, own, kSlotArrived, kSlotPaused); }

int others_paused(const SyncBlock& b, int own) { return others_hold(b, own, kSlotPaused, kSlotPaused); }

void release_instances(const SyncBlock& b) {
  for (int k = 0; k < b.n; ++k) {
    std::atomic_ref<uint8_t> slot(b.bytes[k]);
    uint8_t seen = slot.load(std::memory_order_acquire);
    // A coordinator may mark the slot absent meanwhile: that mark stays.
    while (seen != kSlotAbsent &&
           !slot.compare_exchange_weak(seen, kSlotReleased, std::memory_order_acq_rel, std::memory_order_acquire)) {
    }
  }
  store_byte(b.bytes + b.own, kSlotRunning);
}

void clear_sync_block(const SyncBlock& b) {
  for (int k = 0; k < kSyncBlockSize; ++k) {
    uint8_t* p = b.bytes + k;
    if (k == b.n || load_byte(p) != kSlotAbsent) store_byte(p, 0);
  }
}

void mark_sync_run_end(const SyncBlock& b) {
  store_byte(b.bytes + b.n, kControlEnd);
  store_byte(b.bytes + b.own, kSlotArrived);
}

void wait_between_sync_polls(int64_t waited_us, void*) {
  // Yielding keeps a barrier that others reach at once fast; a longer wait
  // sleeps, so that waiting instances do not hold a processor each.
  if (waited_us < kSyncSpinUs) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::microseconds(kSyncSleepUs));
}

int pass_sync_barrier(const SyncBlock& b, const SyncWaitPolicy& policy, SyncWaitReport* report) {
  if (report) *report = SyncWaitReport{};
  const Clock::time_point start = Clock::now();
  for (;;) {
    uint8_t* own = b.bytes + b.own;
    const uint8_t s = load_byte(own);
    if (s == kSlotRunning) {
      store_byte(own, kSlotArrived);
      continue;
    }
    if (s == kSlotReleased) {
      store_byte(own, kSlotRunning);
      return kBarrierGo;
    }
    if (s == kSlotArrived) {
      const uint8_t c = control_of(b);
      // An end request ends the wait without waiting for the others: an
      // instance that ended while a release was under way may hold 1 and
      // never arrive again.
      if (c == kControlEnd) return kBarrierEnd;
      if (others_arrived(b, b.own)) {
        if (c == kControlPause) {
          store_byte(own, kSlotPaused);
          continue;
        }
        if (b.own == first_participating_instance(b)) {
          release_instances(b);
          return kBarrierGo;
        }
      }
    } else if (s == kSlotPaused && others_paused(b, b.own)) {
      if (control_of(b) == kControlPause) return kBarrierPause;
      if (b.own == first_participating_instance(b)) {
        release_instances(b);
        return kBarrierGo;
      }
    }
    const int64_t waited = micros_since(start);
    const bool stopped = policy.stop_requested(policy.context) != 0;
    const bool timed_out = policy.timeout_ms > 0 && waited >= policy.timeout_ms * 1000;
    if (stopped || timed_out) {
      if (report) {
        report->end = stopped ? kWaitEndStopped : kWaitEndTimedOut;
        report->not_arrived = slots_not_arrived(b);
      }
      // The others end at their next barrier, as after an abort.
      store_byte(b.bytes + b.n, kControlEnd);
      return kBarrierEnd;
    }
    policy.between_polls(waited, policy.context);
  }
}

std::string sync_setting_problem(int mode, int32_t total, int32_t number) {
  if (mode != kSyncSync) return {};
  const int32_t slot = number < 1 ? 0 : number - 1;
  if (total < 1 || total > kMaxSyncInstances)
    return "SYNC TOTAL " + std::to_string(total) + " is not 1 to " + std::to_string(kMaxSyncInstances);
  if (slot >= total)
    return "SYNC NO " + std::to_string(number) + " is not 1 to SYNC TOTAL " + std::to_string(total);
  return {};
}

void attach_instance_sync(int mode, void* payload) {
  InstanceSync& is = instance_sync;
  is = InstanceSync{};
  if (payload == nullptr || (mode != kSyncSync && mode != kSyncMapFile)) return;
  is.bytes = static_cast<uint8_t*>(payload);
  is.mode = mode;
  is.total = ini_settings.sync_total;
  is.slot = ini_settings.sync_slot;
}

namespace {

bool sync_joined() { return instance_sync.bytes != nullptr && instance_sync.mode == kSyncSync; }
bool map_file_joined() { return instance_sync.bytes != nullptr && instance_sync.mode == kSyncMapFile; }

SyncBlock own_block() { return SyncBlock{instance_sync.bytes, instance_sync.total, instance_sync.slot}; }

// The abort key and the window's close while the run waits at the barrier.
int run_stop_requested(void*) {
  // The window's input reaches the key table and the close only through
  // the pump, as during the steps.
  if (run_state.message_pump_enabled) pump_messages_throttled();
  if (run_state.close_pending) return 1;
  return key_down(ini_settings.escape_key) && window_in_foreground() ? 1 : 0;
}

void report_sync_wait_end(const SyncWaitReport& r, int64_t timeout_ms) {
  std::string text;
  if (r.end == kWaitEndTimedOut) {
    text = "instance synchronisation: SYNC TIMEOUT (" + std::to_string(timeout_ms / 1000) +
           " s) ran out; not arrived: SYNC NO " + r.not_arrived;
  } else if (r.end == kWaitEndStopped) {
    text = "instance synchronisation: the run was ended while it waited for the other instances";
  } else {
    text = "instance synchronisation: an end request (an instance ended or was aborted) ended the run at "
           "the barrier before its program's end";
  }
  if (command_line_options.batch) {
    // Nobody reads a window here: the message goes to the program log (and
    // to standard error when nothing else failed).
    show_message_box(text, "korvan", kMbOk | kMbIconError);
    return;
  }
  if (r.end == kWaitEndTimedOut) show_message_box(text, "korvan", kMbOk | kMbIconError);
}

// Little-endian words at fixed offsets of the record, whatever the host.
template <class T>
T little(T v) {
  if constexpr (std::endian::native == std::endian::big) {
    T out = 0;
    for (std::size_t k = 0; k < sizeof(T); ++k) out = static_cast<T>((out << 8) | ((v >> (8 * k)) & 0xFF));
    return out;
  }
  return v;
}
void store_word32(uint8_t* p, int32_t v) {
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(p))
      .store(little(static_cast<uint32_t>(v)), std::memory_order_release);
}
int32_t load_word32(const uint8_t* p) {
  return static_cast<int32_t>(
      little(std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(p)))
                 .load(std::memory_order_acquire)));
}
void store_double(uint8_t* p, double v) {
  std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(p))
      .store(little(std::bit_cast<uint64_t>(v)), std::memory_order_release);
}
double load_double(const uint8_t* p) {
  return std::bit_cast<double>(
      little(std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(const_cast<uint8_t*>(p)))
                 .load(std::memory_order_acquire)));
}

}  // namespace

MapFileView read_map_file_record(const uint8_t* bytes) {
  MapFileView v;
  // The state first: a 1 seen promises the fields written before it.
  v.state = load_word32(bytes);
  v.line = load_word32(bytes + 4);
  v.point = Vec3{load_double(bytes + 8), load_double(bytes + 16), load_double(bytes + 24)};
  return v;
}

void write_map_file_state(uint8_t* bytes, int32_t state) { store_word32(bytes, state); }

int wait_for_instances() {
  if (!sync_joined()) return kBarrierGo;
  SyncWaitPolicy policy;
  policy.timeout_ms = int64_t{ini_settings.sync_timeout} * 1000;
  if (policy.timeout_ms <= 0) policy.timeout_ms = command_line_options.batch ? kBatchSyncTimeoutMs : 0;
  policy.stop_requested = &run_stop_requested;
  SyncWaitReport report;
  const int r = pass_sync_barrier(own_block(), policy, &report);
  // A job that ends by itself and stops short of its program's end is no
  // success, however the barrier ended it.
  const bool job_cut_short = r == kBarrierEnd && (command_line_options.error_exit_code || command_line_options.batch);
  if (report.end != kWaitEndProtocol || job_cut_short) {
    if (command_line_options.error_exit_code || command_line_options.batch) command_line_options.exit_code = -1;
    report_sync_wait_end(report, policy.timeout_ms);
  }
  return r;
}

void clear_sync_state() {
  if (sync_joined()) clear_sync_block(own_block());
}

void finish_sync_state() {
  if (sync_joined()) mark_sync_run_end(own_block());
}

void write_map_file_record(int state, int nc_line, const Vec3& point) {
  if (!map_file_joined()) return;
  uint8_t* b = instance_sync.bytes;
  if (state == 1) {
    // The fields before the state: a peer that sees 1 reads them whole.
    store_word32(b + 4, nc_line);
    store_double(b + 8, point.x);
    store_double(b + 16, point.y);
    store_double(b + 24, point.z);
  }
  store_word32(b, state);
}

int map_file_state() { return map_file_joined() ? load_word32(instance_sync.bytes) : 0; }

int sync_slot_paused() {
  return sync_joined() && load_byte(instance_sync.bytes + instance_sync.slot) == kSlotPaused ? 1 : 0;
}

int sync_control() { return sync_joined() ? load_byte(instance_sync.bytes + instance_sync.total) : 0; }

void set_sync_control(int value) {
  if (sync_joined()) store_byte(instance_sync.bytes + instance_sync.total, static_cast<uint8_t>(value));
}
