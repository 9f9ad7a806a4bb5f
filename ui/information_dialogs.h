// The version and environment dialog: the product and edition, the wheel
// kind, the work's memory, the OS and the memory situation, the latter
// refreshed every second by the dialog's own timer while it stands.
#pragma once

#include <cstdint>

#include "platform/ui.h"

// Control ids of the version dialog.
enum VersionDialogId : int {
  kVersionProduct = 1088,
  kVersionIcon = 1182,
  kVersionWheel = 1087,
  kVersionWorkSize = 1279,
  kVersionOs = 1089,
  kVersionTotalPhysical = 1274,
  kVersionFreePhysical = 1275,
  kVersionTotalVirtual = 1276,
  kVersionFreeVirtual = 1277,
  kVersionWindows = 1278,
  kVersionRefreshTimer = 1,
};
inline constexpr int kVersionDialogResource = 103;
inline constexpr int kProgramIconBitmap = 209;

// The dialog as it opens, its procedure included.
Dialog make_version_dialog();
// Command 104 (and its accelerators): the dialog, modal. kIdOk or kIdCancel.
int version_info_proc(int id, int64_t param);
