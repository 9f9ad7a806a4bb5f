// The headless backend as the ui service installs it by default, and the
// one piece of the service's own state its reset clears; not for the
// system's code, which goes through platform/ui.h.
#pragma once

#include "platform/ui.h"

// The headless backend: it serves whenever no other backend is installed.
UiBackend& headless_backend();
// Forgets every dropped name not taken (the headless reset; ui.cpp keeps
// the names, which belong to the service, not to a backend).
void forget_dropped_files();
