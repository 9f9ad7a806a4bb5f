// The start-up action of the command line: the commands of the menu sent
// in order with their parameters (so that no dialog opens), waiting for
// each run to end, and the end of a job that ends by itself.
//
// Invariants:
//  - Nothing is sent once a step has ended the program (the main window
//    destroyed).
//  - A report, a save or the end follows a run only once the run has
//    ended; a suspended run is waited for.
//  - A job that ends by itself never ends as success after a failure: a
//    step that failed or was not available sets exit code -1 and is
//    said in the program log and on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"

// Timer 7's action: the batch operation (load, operation, save, end), else
// the model, the NC program (32771), the report before the run, the run by
// its level, the report after it, the save of the output model and, for
// levels 5 to 7, the end. In batch mode the program always ends after it.
void run_batch_operations();

// The report after a run of `run_level`: 32773 (lParam 1 with level 5 or
// more or the check result file not to be opened, else 0) when the run
// ended without an NC error; then the report mode and the after-run flag
// are cleared.
void send_batch_report(int run_level);

// `text` with its line breaks turned into blanks: scripts read standard
// error by lines.
std::string one_line(std::string text);

// Why the job failed, once: the program log and standard error (through the
// message sink) hear it and the exit code becomes -1.
void fail_batch_job(const std::string& why);

// A warning of the job: the run went on, but not all as written. In a job
// that ends by itself or in batch mode "korvan: warning: <what>" on standard
// error, counted in batch_job.warnings; with the error exit code flag the
// job then fails at its end.
void warn_batch_job(const std::string& what);

// A warning of the job that its run stepped over text this controller does
// not read, as warn_batch_job; counted in batch_job.stepped_over as well.
void warn_stepped_over_in_job(const std::string& what);

// Why the last run failed, on one line: its end code's message and the NC
// line it ended on (without an end code, `said`: what ended it, else the
// pausing alarm it passed), then the program log's path.
std::string describe_run_failure(const std::string& said = std::string());

// A message a batch job would have shown: into the program log, and held
// for standard error until the job's end (say_held_messages).
void hold_job_message(const std::string& text);
// The held messages on standard error, when the job ended without a
// failure; a failed job has said its one line instead.
void say_held_messages();

// For the tests: while set, every message the driver sends (commands with
// their lParam, the paint, the end as kWmClose) goes to `send` instead of
// the window; nullptr restores the window.
using BatchSender = void (*)(const UiMessage& message);
void set_batch_sender_for_test(BatchSender send);
