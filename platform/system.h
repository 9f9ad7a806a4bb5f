// What the machine and the kernel say about themselves: the kernel's name
// and release, the processor count, memory figures and the CPU affinity of
// the calling thread.
//
// Invariant: every query answers something usable when the kernel refuses
// (an empty name, one processor, zero memory) and never throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "sysname release" from uname(), such as "Linux 6.1.0-18-amd64"; empty
// when uname fails.
std::string kernel_name_and_release();

// The machine's online processors (std::thread::hardware_concurrency), at
// least 1.
int hardware_processor_count();

// Memory figures in bytes.
struct MemoryStatusBytes {
  uint64_t total_physical = 0;      // MemTotal
  uint64_t available_physical = 0;  // MemAvailable (MemFree + Buffers + Cached on old kernels)
  uint64_t total_swap = 0;          // SwapTotal
  uint64_t available_swap = 0;      // SwapFree
  uint64_t total_virtual = 0;       // the process's address-space limit (RLIMIT_AS, else the
                                    // user address space of the architecture)
  uint64_t available_virtual = 0;   // that limit minus the process's VmSize, at least 0
};
// Fills `out` from /proc/meminfo and /proc/self/status, falling back to
// sysinfo() for the physical and swap figures; false when neither answers.
bool read_memory_status(MemoryStatusBytes& out);

// The value of `key` (such as "MemTotal") in text laid out as /proc/meminfo
// ("Key:   123 kB" per line), in kB; false when the key is absent.
bool parse_meminfo_kb(std::string_view text, std::string_view key, uint64_t& kb);

// Pins the calling thread to processor `cpu`. The thread's affinity before
// the first successful call is remembered (once). 1 on success, 0 when the
// kernel refuses or `cpu` is negative.
int pin_thread_to_cpu(int cpu);
// Restores the affinity remembered by pin_thread_to_cpu; 0 when nothing was
// remembered or the kernel refuses.
int restore_thread_affinity();
// The processors the calling thread may run on, as a bit set of the first
// 64; 0 when the kernel refuses.
uint64_t thread_affinity_bits();

// SIGINT and SIGTERM noted instead of ending the process at once, so that
// a batch job closes its window as the user's close does (a run aborts at
// its next abort test) and leaves no file half written. Whether one came.
void catch_termination_signals();
bool termination_requested();
