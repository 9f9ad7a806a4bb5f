// Platform's own global records and their one reset: the headless ui
// (message queue, dispatch record, timers, virtual clock, key table and key
// script, scripted answers and the records of boxes, dialogs, file
// choosers, opened files, started programs, titles, progress and cursor),
// the window flush throttle,
// the headless sound recorder, and the scripted random parts of save
// temporaries.
//
// What is installed from outside stays as it is: the ui and sound
// backends, the message handler and the message log sink are the program's
// wiring, and the thread affinity remembered by the system queries is what
// they restore.
#pragma once

// Returns the headless ui and the sound recorder to their start-up state.
void reset_platform_state();
