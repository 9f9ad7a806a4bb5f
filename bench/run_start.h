// The start every whole-run case shares: the stock defined as the work,
// tool 1 in the spindle (not every program changes to it: tiger.nc has no
// T word) and the control point above the stock, so the first rapid does
// not plunge through the work.
#pragma once

#include "case_result.h"

// kCaseRan with `grid_bytes` set, or kCaseNoWork when the grid cannot be
// allocated.
int32_t start_on_stock(const BenchProgram& program, double pitch, uint64_t& grid_bytes);
