// The whole-run benchmark cases through the real window: the Qt backend
// (the offscreen platform unless QT_QPA_PLATFORM says otherwise), the
// samples' settings, the benchmark's tables and stock, and the run started
// as the user starts it. Run in a child process of its own (run_bench).
// KORVAN_BENCH_SHOT names a PNG file for the window image after the run,
// KORVAN_BENCH_SHOT_RUNNING one for Real Cutting's image as the abort key
// goes down. KORVAN_BENCH_STEPS=N presses the abort key at Real Cutting's
// N-th step instead of after its time, so that two builds can be compared
// on the same steps (under callgrind, say).
#pragma once

#include <string>

#include "case_result.h"

// How the window case starts its run.
enum WindowRunKind : int {
  kWindowF5 = 0,          // the F5 key: cut and show the result
  kWindowRealCutting = 1, // Real Cutting from the menu, ended by the abort key
};

// The view's size of the window cases, pixels.
inline constexpr int kWindowCaseWidth = 1280;
inline constexpr int kWindowCaseHeight = 800;

// Opens the window, sets up the program's tables and stock as the run
// handler's cases do, starts the run and waits for its end (F5: the
// program's end; Real Cutting: the abort key sent after `seconds`). The
// time is from the key or menu choice to the run's return; `stamps` counts
// the steps.
CaseResult run_window_case(const BenchProgram& prog, const std::string& path, double pitch, int stripes,
                           int kind, double seconds);
