// Kernel and machine queries: meminfo parsing, memory figures, processor
// count and thread affinity.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <bit>

// Each key is looked up in the same text. "Mem" must fail although three lines begin with it, and
// "Broken" because no number follows its colon.
TEST(parse_meminfo_kb, finds_whole_keys_only) {
  // The last line has a tab before its number and no newline after it, so VmSize covers both.
  const char* text =
      "MemTotal:       16303412 kB\n"
      "MemFree:          812340 kB\n"
      "MemAvailable:    9876543 kB\n"
      "SwapTotal:             0 kB\n"
      "Broken:     none\n"
      "VmSize:\t  123456 kB";
  struct Case {
    const char* key;
    bool found;
    uint64_t kb;
  };
  const Case cases[] = {
      {"MemTotal", true, 16303412}, {"MemFree", true, 812340}, {"MemAvailable", true, 9876543},
      {"SwapTotal", true, 0},       {"VmSize", true, 123456},  {"Mem", false, 0},
      {"SwapFree", false, 0},       {"Broken", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // No case expects 77, so a lookup that returns true without writing kb fails below, even for
    // SwapTotal's 0.
    uint64_t kb = 77;
    EXPECT_EQ(parse_meminfo_kb(text, c.key, kb), c.found);
    if (c.found) {
      EXPECT_EQ(kb, c.kb);
    }
  }
}

TEST(read_memory_status, figures_are_consistent) {
  MemoryStatusBytes m;
  ASSERT_TRUE(read_memory_status(m));
  EXPECT_GT(m.total_physical, 0u);
  EXPECT_LE(m.available_physical, m.total_physical);
  // Zero swap passes, as on a machine without any.
  EXPECT_LE(m.available_swap, m.total_swap);
  EXPECT_GT(m.total_virtual, 0u);
  EXPECT_LE(m.available_virtual, m.total_virtual);
}

TEST(kernel_name_and_release, names_the_kernel_and_its_release) {
  const std::string name = kernel_name_and_release();
  // Searching back from position 0 can match only at the start, making this a prefix test.
  EXPECT_EQ(name.rfind("Linux ", 0), 0u) << name;
  EXPECT_GT(name.size(), 6u);
}

TEST(hardware_processor_count, at_least_one) { EXPECT_GE(hardware_processor_count(), 1); }

TEST(pin_thread_to_cpu, pins_and_restores_the_start_up_mask) {
  const uint64_t before = thread_affinity_bits();
  // An empty mask must stop the test: countr_zero would give 64, an undefined shift below.
  ASSERT_NE(before, 0u);
  EXPECT_EQ(pin_thread_to_cpu(-1), 0);
  EXPECT_EQ(thread_affinity_bits(), before);
  // Takes the lowest CPU already allowed, since CPU 0 may not be: mask 0b1100 gives 2, and pinning
  // leaves 0b100.
  const int first = std::countr_zero(before);
  ASSERT_EQ(pin_thread_to_cpu(first), 1);
  EXPECT_EQ(thread_affinity_bits(), uint64_t{1} << first);
  // A second pin must not make the pinned mask the one to come back to.
  ASSERT_EQ(pin_thread_to_cpu(first), 1);
  ASSERT_EQ(restore_thread_affinity(), 1);
  EXPECT_EQ(thread_affinity_bits(), before);
}
