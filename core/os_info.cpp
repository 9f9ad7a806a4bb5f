// The operating-system record.
#include "core/os_info.h"

OsVersionInfo os_version_info;

void reset_os_version_info() { os_version_info = OsVersionInfo{}; }
