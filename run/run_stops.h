// Stops, the pause, the resume and the abort of a run.
//
// A run stops before a line when the stop mode says so or a one-shot stop
// request was raised; it is then suspended: the run handler has returned
// with the line held by the NC reader, and timer 5 blinks GO and ESC and
// polls what the run waits for (a handshake file another program deletes,
// the instances' shared state). G (or GO) resumes it through the posted
// resume command; the abort key ends it where it stands.
//
// States: running -> suspended (pause) -> running (G, timer 5's resume) or
// idle (abort). While waiting for another program G and the abort key are
// refused.
#pragma once

#include <string>

// 1 when the run must stop before `line`: a stop request (consumed here),
// or the stop mode's rule for the line.
int check_stop_line(const std::string& line);
// check_stop_line on the line to be interpreted next: with PRE READ the
// look-ahead's queued line, otherwise the NC reader's line.
int check_stop_display_line();

// Suspends the run before its held line: the status bar shows the line,
// the work is drawn as it stands, timer 5 starts.
void pause_run();

// The G key (or the GO field): resumes a suspended run that is not waiting.
// Returns 1 when it acted.
int press_go();
// The abort key while suspended (not waiting): ends the run where it
// stopped, without an alarm message or an end sound. Returns 1 when it
// acted.
int abort_suspended_run();
// Timer 5: the blink, the handshake and barrier polls, the resume.
void tick_run_timer();

// The resume command of the current run: kCmdFastResumeBase or
// kCmdResumeBase plus RunMode.
int resume_command_id();
