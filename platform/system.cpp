// Kernel and machine queries on Linux: uname, /proc/meminfo, sysinfo,
// getrlimit and the pthread affinity calls.
//
// Invariant: the remembered affinity is taken once, before the first pin,
// and never overwritten, so a restore always returns to the start-up mask.
#include "platform/system.h"

#include <signal.h>

#include <csignal>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <thread>

#include "platform/files.h"
#include "platform/text.h"

namespace {

// One mask serves the whole process: it comes from the thread that pins first, and a restore
// applies it to whichever thread asks.
cpu_set_t g_saved_affinity;
bool g_affinity_saved = false;

// The user address space when no limit is set: 47 bits on x86-64 and on
// aarch64 with 48-bit tables, 4 GiB for a 32-bit process.
constexpr uint64_t kUserAddressSpace = sizeof(void*) == 8 ? (uint64_t{1} << 47) : (uint64_t{1} << 32);

}  // namespace

std::string kernel_name_and_release() {
  struct utsname u;
  if (::uname(&u) != 0) return {};
  return std::string(u.sysname) + " " + u.release;
}

int hardware_processor_count() {
  // The machine's processors, as the system's own count was; 0 means the
  // library could not tell.
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

// Walks the text line by line and takes the digits after the first line that starts with the key
// and a colon: "MemTotal:   2048 kB" gives 2048. The unit is not looked at, and kb keeps its old
// value when the result is false, which callers rely on for their zero defaults.
bool parse_meminfo_kb(std::string_view text, std::string_view key, uint64_t& kb) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The length test comes first so that line[key.size()] exists. Matching from the line's start
    // and requiring the colon keeps "Cached" from taking the "SwapCached:" line.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    std::string_view rest = line.substr(key.size() + 1);
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i >= rest.size() || rest[i] < '0' || rest[i] > '9') return false;
    uint64_t value = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) value = value * 10 + (rest[i] - '0');
    kb = value;
    return true;
  }
  return false;
}

bool read_memory_status(MemoryStatusBytes& out) {
  out = MemoryStatusBytes{};
  bool known = false;
  std::string meminfo;
  if (read_whole_file("/proc/meminfo", meminfo)) {
    uint64_t total = 0, available = 0, swap_total = 0, swap_free = 0;
    if (parse_meminfo_kb(meminfo, "MemTotal", total)) {
      known = true;
      // A key missing from this sum simply counts as 0, because the parser leaves its variable
      // alone.
      if (!parse_meminfo_kb(meminfo, "MemAvailable", available)) {
        uint64_t free_kb = 0, buffers = 0, cached = 0;
        parse_meminfo_kb(meminfo, "MemFree", free_kb);
        parse_meminfo_kb(meminfo, "Buffers", buffers);
        parse_meminfo_kb(meminfo, "Cached", cached);
        available = free_kb + buffers + cached;
      }
      parse_meminfo_kb(meminfo, "SwapTotal", swap_total);
      parse_meminfo_kb(meminfo, "SwapFree", swap_free);
      out.total_physical = total * 1024;
      out.available_physical = available * 1024;
      out.total_swap = swap_total * 1024;
      out.available_swap = swap_free * 1024;
    }
  }
  // Only a missing MemTotal, or an unreadable file, leads here; absent swap lines just stay 0.
  if (!known) {
    struct sysinfo si;
    if (::sysinfo(&si) == 0) {
      known = true;
      // sysinfo counts in blocks of mem_unit bytes; a unit of 0 is taken as plain bytes. The
      // 64-bit unit also makes the products below 64-bit in a 32-bit process.
      const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
      out.total_physical = si.totalram * unit;
      out.available_physical = (si.freeram + si.bufferram) * unit;
      out.total_swap = si.totalswap * unit;
      out.available_swap = si.freeswap * unit;
    }
  }
  struct rlimit limit;
  out.total_virtual = kUserAddressSpace;
  // A limit at or above the architecture's address space says nothing new, so only a smaller one
  // replaces it.
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kUserAddressSpace)
    out.total_virtual = limit.rlim_cur;
  uint64_t vm_size_kb = 0;
  std::string status;
  // The status file uses the same "Key: n kB" layout, so the same parser serves. If it can't be
  // read, usage stays 0 and the whole range counts as available.
  if (read_whole_file("/proc/self/status", status)) parse_meminfo_kb(status, "VmSize", vm_size_kb);
  const uint64_t used = vm_size_kb * 1024;
  // The comparison keeps the unsigned subtraction from wrapping to a huge figure when usage
  // reaches the limit.
  out.available_virtual = used < out.total_virtual ? out.total_virtual - used : 0;
  return known;
}

int pin_thread_to_cpu(int cpu) {
  // CPU_SET has room only for indices below CPU_SETSIZE.
  if (cpu < 0 || cpu >= CPU_SETSIZE) return 0;
  const pthread_t self = ::pthread_self();
  if (!g_affinity_saved) {
    CPU_ZERO(&g_saved_affinity);
    // If the mask can't be read, nothing is pinned, since there would be no way back; the flag
    // stays false and the next call tries again.
    if (::pthread_getaffinity_np(self, sizeof(g_saved_affinity), &g_saved_affinity) != 0) return 0;
    g_affinity_saved = true;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return ::pthread_setaffinity_np(self, sizeof(set), &set) == 0 ? 1 : 0;
}

int restore_thread_affinity() {
  if (!g_affinity_saved) return 0;
  return ::pthread_setaffinity_np(::pthread_self(), sizeof(g_saved_affinity), &g_saved_affinity) == 0 ? 1 : 0;
}

uint64_t thread_affinity_bits() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::pthread_getaffinity_np(::pthread_self(), sizeof(set), &set) != 0) return 0;
  uint64_t bits = 0;
  // cpu_set_t holds more processors than the result has bits, so those from 64 up are left out.
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) bits |= uint64_t{1} << i;
  return bits;
}

namespace {
// A volatile sig_atomic_t is a type that a signal handler may portably write. Nothing sets it back
// to 0, so a noted request stands until the process ends.
volatile std::sig_atomic_t g_termination = 0;
void note_termination(int) { g_termination = 1; }
}  // namespace

void catch_termination_signals() {
  // The zeroed sa_flags leave SA_RESTART off, so a blocking system call that the signal interrupts
  // can fail with EINTR.
  struct sigaction action {};
  action.sa_handler = &note_termination;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool termination_requested() { return g_termination != 0; }
