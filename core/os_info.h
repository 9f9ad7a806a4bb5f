// What the system knows of the operating system it runs on.
#pragma once

#include <cstdint>
#include <string>

struct OsVersionInfo {
  int32_t version_code = 0;   // 0 on Linux: none of the Windows families
  int32_t build_number = 0;
  int32_t wow64 = 0;
  std::string os_name;        // kernel name and release, e.g. "Linux 6.1.0"
  std::string service_pack;   // five blanks when there is none
  int32_t update_suffix_level = 0;
};
extern OsVersionInfo os_version_info;
void reset_os_version_info();
