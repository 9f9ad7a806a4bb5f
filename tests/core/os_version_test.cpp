// What the system knows of the OS and the machine.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "core/state.h"
#include "core/services.h"
#include "platform/system.h"

TEST(release_names, windows_10_and_11_tables) {
  struct Case {
    bool windows11;
    int32_t build;
    const char* name;
  };
  // A build missing from the table is shown by its number, never by the nearest release: 19045 is
  // 22H2 but 19046 gives "Build19046". The two tables are separate, so 22631 has a name only under
  // Windows 11. Build 0 gives an empty text.
  const Case cases[] = {
      {false, 10240, " Ver 1507"}, {false, 17763, " Ver 1809"}, {false, 19041, " Ver 2004"},
      {false, 19042, " Ver 20H2"}, {false, 19045, " Ver 22H2"}, {false, 19046, " Build19046"},
      {false, 0, ""},              {false, 22631, " Build22631"},
      {true, 21996, " Ver PREV"},  {true, 22000, " Ver 21H2"},  {true, 22621, " Ver 22H2"},
      {true, 22631, " Ver 23H2"},  {true, 26100, " Ver 24H2"},  {true, 22635, " Build22635"},
      {true, 0, ""},               {true, 19045, " Build19045"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.build) + (c.windows11 ? " (11)" : " (10)"));
    EXPECT_EQ(c.windows11 ? format_win11_release_name(c.build) : format_win10_release_name(c.build), c.name);
  }
}

TEST(make_os_version_text, kernel_name_and_no_windows_code) {
  reset_os_version_info();
  // The start values are ones the function must not leave behind, so an output it forgot to set
  // shows up.
  int32_t code = -1, build = -1;
  std::string name, service_pack;
  make_os_version_text(code, build, name, service_pack);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(build, 0);
  EXPECT_EQ(name.rfind("Linux ", 0), 0u) << name;
  // Without a service pack the text is five blanks, not an empty string.
  EXPECT_EQ(service_pack, "     ");
  // The results are also kept in the global record, which must agree with what the caller got.
  EXPECT_EQ(os_version_info.version_code, 0);
  EXPECT_EQ(os_version_info.build_number, 0);
  EXPECT_EQ(os_version_info.wow64, 0);
  EXPECT_EQ(os_version_info.os_name, name);
  EXPECT_EQ(os_version_info.service_pack, service_pack);
  EXPECT_EQ(os_version_info.update_suffix_level, 0);
  int32_t build2 = 99;
  EXPECT_EQ(get_os_version_code(0, build2), 0);
  EXPECT_EQ(build2, 0);
  reset_os_version_info();
}

TEST(get_frame_metrics, by_version_family_and_border) {
  struct Case {
    int32_t code, border, a, b;
  };
  // Codes that differ by 100 behave alike: 175 as 75, 160 as 60. From 70 up the border does not
  // matter. Below 60 the rows fit a = 4 - border and b = 3a, so border 1 gives 3 and 9. In the
  // sixties borders 1 and 4 give 0, and larger ones turn negative, 5 giving -2 and -6.
  const Case cases[] = {
      {75, 0, 2, 7},  {75, 1, 2, 7},   {75, 9, 2, 7},  {70, 3, 2, 7},   {99, 3, 2, 7},
      {175, 5, 2, 7}, {60, 4, 0, 0},   {65, 1, 0, 0},  {60, 5, -2, -6}, {160, 6, -3, -9},
      {50, 1, 3, 9},  {40, 4, 0, 0},   {0, 2, 2, 6},   {125, 1, 3, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.border));
    int32_t a = -100, b = -100;
    get_frame_metrics(c.code, c.border, a, b);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}

TEST(machine, bits_processors_and_memory) {
  EXPECT_EQ(get_program_bits(), 64);
  EXPECT_GE(get_processor_count(), 1);
  // The figures depend on the host, so only their relations are checked. Starting from -1 makes an
  // output that was never set fail its lower bound.
  double tp = -1, ap = -1, tf = -1, af = -1, tv = -1, av = -1;
  get_memory_status_kb(tp, ap, tf, af, tv, av);
  EXPECT_GT(tp, 0);
  EXPECT_GE(ap, 0);
  EXPECT_LE(ap, tp);
  EXPECT_GE(af, 0);
  EXPECT_LE(af, tf);
  EXPECT_GT(tv, 0);
  EXPECT_GE(av, 0);
  EXPECT_LE(av, tv);
}

TEST(inactive_services, composition_and_themes_answer_off) {
  int32_t exists = 7, enabled = 7;
  query_dwm_composition(exists, enabled);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(enabled, 0);
  EXPECT_EQ(enable_dialog_theme(nullptr), 0);
  free_uxtheme();
}

TEST(set_main_thread_ideal_processor, only_a_valid_processor_on_a_multiprocessor) {
  const uint64_t before = thread_affinity_bits();
  const int count = get_processor_count();
  // Processors are numbered from 0, so count itself is already out of range. A refused call must
  // leave the thread's mask as it was.
  EXPECT_EQ(set_main_thread_ideal_processor(-1), 0);
  EXPECT_EQ(set_main_thread_ideal_processor(count), 0);
  EXPECT_EQ(set_main_thread_ideal_processor(count + 5), 0);
  EXPECT_EQ(thread_affinity_bits(), before);
  // The lowest set bit is the first processor this thread may use: a mask of binary 1100 gives 2.
  // Processor 0 is not taken for granted, as the process may be confined to others. An empty mask
  // is handled apart because countr_zero would answer 64.
  const int first = before ? std::countr_zero(before) : 0;
  if (count <= 1 || first >= count) {
    EXPECT_EQ(set_main_thread_ideal_processor(0), 0);
    GTEST_SKIP() << "one usable processor";
  }
  ASSERT_EQ(set_main_thread_ideal_processor(first), 1);
  EXPECT_EQ(thread_affinity_bits(), uint64_t{1} << first);
  // The mask belongs to the thread and would stay narrowed for the tests that run after this one.
  ASSERT_EQ(restore_thread_affinity(), 1);
  EXPECT_EQ(thread_affinity_bits(), before);
}
