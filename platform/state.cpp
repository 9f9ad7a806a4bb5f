// The one reset of platform's own records.
#include "platform/state.h"

#include "platform/save_temporaries.h"
#include "platform/sound.h"
#include "platform/ui.h"

void reset_platform_state() {
  reset_headless_ui();
  reset_headless_sound();
  reset_ui_images();
  reset_flush_throttle();
  reset_save_temporaries();
}
