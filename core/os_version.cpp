// What the system knows of the operating system and the machine: the OS
// record, the Windows release-name tables, processors, memory, the main
// window's frame corrections and the Windows-only services that stay
// inactive on Linux (composition, dialog themes).
//
// Invariant: os_version_info is filled once at start-up, before the INI
// file is read, and not changed afterwards.
#include <algorithm>

#include "core/state.h"
#include "core/services.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

struct ReleaseName {
  int32_t build;
  const char* name;
};

constexpr ReleaseName kWin10Releases[] = {
    {10240, "1507"}, {10586, "1511"}, {14393, "1607"}, {15063, "1703"}, {16299, "1709"},
    {17134, "1803"}, {17763, "1809"}, {18363, "1909"}, {19041, "2004"}, {19042, "20H2"},
    {19043, "21H1"}, {19044, "21H2"}, {19045, "22H2"},
};

constexpr ReleaseName kWin11Releases[] = {
    {21996, "PREV"}, {22000, "21H2"}, {22621, "22H2"}, {22631, "23H2"}, {26100, "24H2"},
};

template <std::size_t N>
std::string format_release_name(const ReleaseName (&table)[N], int32_t build) {
  if (build == 0) return {};
  for (const ReleaseName& r : table)
    if (r.build == build) return std::string(" Ver ") + r.name;
  return format_c(" Build%d", build);
}

// The version code without the WOW64 raise of 100.
int32_t base_version_code(int32_t code) { return code >= 100 ? code - 100 : code; }

}  // namespace

void make_os_version_text(int32_t& code, int32_t& build, std::string& name, std::string& service_pack) {
  OsVersionInfo info;
  info.wow64 = 0;  // a 64-bit program: there is no 32-bit layer to detect
  info.version_code = get_os_version_code(info.wow64, info.build_number);
  info.os_name = kernel_name_and_release();
  info.service_pack = "     ";
  info.update_suffix_level = 0;
  os_version_info = info;
  code = info.version_code;
  build = info.build_number;
  name = info.os_name;
  service_pack = info.service_pack;
}

int32_t get_os_version_code(int32_t wow64, int32_t& build) {
  (void)wow64;  // no code to raise
  build = 0;
  return 0;
}

std::string format_win10_release_name(int32_t build) { return format_release_name(kWin10Releases, build); }

std::string format_win11_release_name(int32_t build) { return format_release_name(kWin11Releases, build); }

int get_program_bits() { return 64; }

int get_processor_count() { return std::max(hardware_processor_count(), 1); }

void get_memory_status_kb(double& total_physical, double& available_physical, double& total_page_file,
                          double& available_page_file, double& total_virtual, double& available_virtual) {
  MemoryStatusBytes m;
  read_memory_status(m);
  // 64-bit figures: the 32-bit cap of the old status call does not apply.
  total_physical = static_cast<double>(m.total_physical) / 1024.0;
  available_physical = static_cast<double>(m.available_physical) / 1024.0;
  total_page_file = static_cast<double>(m.total_swap) / 1024.0;
  available_page_file = static_cast<double>(m.available_swap) / 1024.0;
  total_virtual = static_cast<double>(m.total_virtual) / 1024.0;
  available_virtual = static_cast<double>(m.available_virtual) / 1024.0;
}

void get_frame_metrics(int32_t version_code, int32_t border, int32_t& a, int32_t& b) {
  const int32_t base = base_version_code(version_code);
  const bool windows10_or_later = base >= 70 && base <= 99;
  const bool windows8 = base >= 60 && base <= 69;
  if (windows10_or_later) {
    a = 2;
    b = 7;
  } else if (!windows8) {
    a = 4 - border;
    b = 12 - 3 * border;
  } else if (border > 4) {
    a = 3 - border;
    b = 9 - 3 * border;
  } else {
    a = 0;
    b = 0;
  }
}

void query_dwm_composition(int32_t& exists, int32_t& enabled) {
  exists = 0;
  enabled = 0;
}

int enable_dialog_theme(const void* dialog) {
  (void)dialog;
  return 0;
}

void free_uxtheme() {}

int set_main_thread_ideal_processor(int processor) {
  if (processor < 0) return 0;
  const int count = get_processor_count();
  if (count <= 1 || processor >= count) return 0;
  return pin_thread_to_cpu(processor);
}
