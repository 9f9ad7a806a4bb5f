// The start-up wiring of the hook records between the layers: each lower
// subsystem declares what it asks of the ones above it, and this one place
// fills every such record with the higher layer's functions.
#pragma once

// Fills the hook records of core (controller, tool and machine tables, the
// table reload), the interpreter (block words, next-block engine) and the
// cutting stamp. Idempotent; called once at start-up, and again after a
// subsystem's reset has emptied its own hook records.
void install_startup_hooks();

// Fills the hook records that reach the main window: the window image the
// drawing draws into, the work's view fit, menus and rotation centre, and
// the desktop's handler of opened files (the window procedure is installed
// once by install_startup_hooks). Called when the window is created (tests of the
// run alone go without).
void install_window_hooks();
