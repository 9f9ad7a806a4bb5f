// The work and tools of the cutting benchmarks: a level work of 100 x 60
// mm with its top at 0, and tool 1 of a table of two, defined from its kind
// and diameter alone and selected for the grid's pitch.
#pragma once

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"

// Defines tool 1 as a cutter of `kind` (kCutterBall, kCutterFlat,
// kCutterRadiusMill) and diameter d mm, effective length 30, and selects it.
inline void define_bench_tool(int kind, float d) {
  reset_tool_table();
  ini_settings.max_magazine = 2;
  alloc_tool_arrays();
  CutterRecord& c = tool_table.cutter[1];
  c.defined = 1;
  c.kind = kind;
  c.diameter = d;
  c.corner_radius = kind == kCutterBall ? d / 2 : 0;
  if (kind == kCutterRadiusMill) {
    // A ring of corner radius 2 around a recessed centre of radius 1 that
    // stands 1.5 mm above the tip.
    c.corner_radius = 2;
    c.e_width = 1;
    c.f_height = 1.5f;
  }
  c.effective_length = 30;
  select_tool(1, 0, work_grid.pitch);
}

// Allocates the work grid of 100 x 60 mm at `pitch` mm, its top at 0.
// Returns what alloc_work_grid returns (1 when allocated).
inline int alloc_bench_grid(double pitch) {
  work_grid.nx = static_cast<int32_t>(100.0 / pitch) + 1;
  work_grid.ny = static_cast<int32_t>(60.0 / pitch) + 1;
  work_grid.pitch = pitch;
  work_grid.pitch_sq = pitch * pitch;
  const int rc = alloc_work_grid(1);
  if (rc == 1) work_grid.top_z = 0;
  return rc;
}
