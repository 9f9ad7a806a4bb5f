// The version and environment dialog: the product and edition, the wheel
// kind, the work's memory, the OS and the memory situation, the latter
// refreshed every second by the dialog's own timer while it stands; and
// the control-origin popup, which tells where the control coordinates'
// origin lies in machine coordinates.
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

// Control ids of the control-origin popup.
enum OriginPopupId : int {
  kOriginPopupHeading = 1192,
  kOriginPopupVerdict = 1049,  // same as, or different from, the machine's origin
  kOriginPopupXLabel = 1189,
  kOriginPopupYLabel = 1190,
  kOriginPopupZLabel = 1191,
  kOriginPopupX = 1050,
  kOriginPopupY = 1051,
  kOriginPopupZ = 1052,
  kOriginPopupFooter = 1193,
};
inline constexpr int kOriginPopupResource = 225;
inline constexpr const char* kOriginPopupName = "control origin";

// The popup as it opens (modeless, no caption, topmost), its procedure
// included: OK ends it with 1, Cancel and any mouse button pressed or
// released on it with 0.
Dialog make_control_origin_popup();
void control_origin_popup_proc(Dialog& dialog, const DialogEvent& event);
// Opens it with its top left at the view's pixel (x, y), closing one that
// stands; 1 when shown.
int open_control_origin_popup(int32_t x, int32_t y);
// Closes it when it stands (the main window's next click, a run starting,
// the window closing).
void close_control_origin_popup();
