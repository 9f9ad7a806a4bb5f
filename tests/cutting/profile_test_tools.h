// Tools for the profile and query tests, read from a tool table text by the
// real reader and selected by select_tool, with their underside worked out
// by hand from the table values (heights above the tip, mm) as the oracle.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ini_settings.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "cutting/current_tool.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "support/test_support.h"

namespace profile_tools {

constexpr double kDegree = 0.0174532925199433;

inline const char* const kToolTable =
    "MAGAZINE 1\nFLAT 10, 30\n"
    "MAGAZINE 2\nBALL 10, 30\n"
    "MAGAZINE 3\nBULL 10, 2, 30\n"
    "MAGAZINE 4\nTAPERBALL 2, 5, 30\n"
    "MAGAZINE 5\nCUTTER 10, 0, 0, 0, 30;4, 0, 30\n"  // drill point with a tip flat of D 4
    "MAGAZINE 6\nOVAL 10, 3, 5, 20\n"                // B = R
    "MAGAZINE 7\nOVALR 10, 3, 8, 1, 20\n"            // B > R with a corner
    "MAGAZINE 8\nBULL 10, -2, 30\n"                  // concave corner
    "MAGAZINE 9\nFLAT 10, 30\nLENGTH 40\nARBOR 30, 20, 50, 30\n"
    "MAGAZINE 10\nFLAT 6, 20\nLENGTH2 50, 20, 10, 12\nARBOR2 30, 20, 50, 30\n"
    "MAGAZINE 11\nBALL 6, 18\nLENGTH3 50, 25, 8, 1.5, 30, 10\nARBOR3 28, 20, 1, 40, 30, 0, 50\n"
    "MAGAZINE 12\nFLAT 6, 20\nLENGTH2 50, 20, 10, 12\n"
    "MAGAZINE 13\nBALL 6, 18\nLENGTH3 50, 25, 8, 0, 30, 10\n"  // no A angle: no taper stage
    "MAGAZINE 14\nCUTTER 10, 1, 4, 1, 30;2, 10;14, 25\n"       // both angles and a corner
    "MAGAZINE 15\nFLAT 4, 10\nLENGTH 3\nARBOR 8, 2, 14, 3\n"
    "MAGAZINE 16\nBALL 4, 10\nLENGTH3 4, 1, 1, 10, 30, 6\nARBOR3 10, 2, 0, 14, 2, 1, 20\n"
    "MAGAZINE 17\nFLAT 0.002, 5\n";

inline double sphere(double rc, double r) { return rc - std::sqrt(std::max(0.0, rc * rc - r * r)); }

// The underside of each tool at r, as the sweeps see it (the flank line
// beyond the last radius); null where no closed form is written out.
inline double oracle(int tool, double r) {
  switch (tool) {
    case 1: return 0;
    case 2: return r <= 5 ? sphere(5, r) : 5;
    case 3: return r <= 3 ? 0 : r <= 5 ? sphere(2, r - 3) : 2;
    case 4: {
      // Ball of radius 2 about the axis, tangent to a 5 degree flank line.
      const double a = 5 * kDegree, touch = 2 * std::cos(a);
      return r <= touch ? sphere(2, r) : 2 * (1 - std::sin(a)) + (r - touch) / std::tan(a);
    }
    case 5: return r <= 2 ? 0 : (std::min(r, 5.0) - 2) * std::tan(30 * kDegree);
    case 6: return r <= 5 ? 3 * (1 - std::sqrt(1 - r * r / 25)) : 3;
    case 8: return r <= 3 ? 0 : r <= 5 ? std::sqrt(4 - (5 - r) * (5 - r)) : 2;
    case 9: return r <= 5 ? 0 : r <= 15 ? 40 : r <= 25 ? 60 : 0;
    case 10: {
      // The first ARBOR2 step reaches out to the shank radius widened by
      // the pitch (1 mm): sqrt((6 + 1)^2 + 1 / 4).
      const double widened_shank = std::sqrt(49.25);
      if (r <= 3) return 0;
      if (r <= 6) return 20 + (r - 3) * 10 / 3;
      if (r <= widened_shank) return 50;
      if (r <= 15) return 50 + 20 * (r - widened_shank) / (15 - widened_shank);
      if (r <= 25) return 70 + 30 * (r - 15) / 10;
      return 0;
    }
    case 11: {
      const double taper_top = 3 + 8 * std::tan(1.5 * kDegree);
      if (r <= 3) return sphere(3, r);
      if (r <= taper_top) return 25 + (r - 3) / std::tan(1.5 * kDegree);
      if (r <= 5) return 33 + (r - taper_top) / std::tan(30 * kDegree);
      if (r <= 14) return 50;
      if (r <= 20) return 50 + 20 * (r - 14) / 6;  // a conical step
      if (r <= 25) return 100;                     // a straight one
      return 3;
    }
    case 12: return r <= 3 ? 0 : r <= 6 ? 20 + (r - 3) * 10 / 3 : 0;
    case 13: return r <= 3 ? sphere(3, r) : r <= 5 ? 33 + (r - 3) / std::tan(30 * kDegree) : 3;
    case 15: return r <= 2 ? 0 : r <= 4 ? 3 : r <= 7 ? 5 : 0;
    case 16: {
      const double taper_top = 2 + std::tan(10 * kDegree);
      if (r <= 2) return sphere(2, r);
      if (r <= taper_top) return 1 + (r - 2) / std::tan(10 * kDegree);
      if (r <= 3) return 2 + (r - taper_top) / std::tan(30 * kDegree);
      if (r <= 5) return 4;
      if (r <= 7) return 6;                  // a straight step
      if (r <= 10) return 6 + 2 * (r - 7) / 3;  // a conical one
      return 2;
    }
    case 17: return 0;
  }
  return NAN;
}
inline bool has_oracle(int tool) { return !std::isnan(oracle(tool, 0)); }

// Allocates a level work grid of nx x ny points at `pitch` (mm) with every
// height at h, no attributes and no line tags, its top at 0. Returns what
// alloc_work_grid returns (1 when allocated).
inline int make_level_work_grid(int32_t nx, int32_t ny, double pitch, float h = 0.0f) {
  work_grid.nx = nx;
  work_grid.ny = ny;
  work_grid.pitch = pitch;
  work_grid.pitch_sq = pitch * pitch;
  const int rc = alloc_work_grid(1);
  if (rc != 1) return rc;
  work_grid.top_z = 0;
  work_grid.work_state = kWorkDefined;
  std::fill(work_grid.current_heights.begin(), work_grid.current_heights.end(), h);
  std::fill(work_grid.current_attributes.begin(), work_grid.current_attributes.end(), uint8_t{0});
  std::fill(work_grid.line_tags.begin(), work_grid.line_tags.end(), 0);
  return rc;
}

// Resets the records the tools depend on and reads the table; the caller
// sets the INI values selection reads and then calls select_tool.
class ToolTableFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_ini_settings();
    reset_command_line_options();
    reset_table_file_state();
    reset_machine_settings();
    reset_tool_table();
    reset_cutting_state();
    tool_table_hooks = ToolTableHooks{};
    ini_settings.max_magazine = 20;
    alloc_tool_arrays();
    table_file_state.tool_table.path = dir_.write("tools.ttl", kToolTable);
    ASSERT_EQ(read_tool_table(), 1);
    work_grid.pitch = 1.0;
  }
  void TearDown() override {
    reset_tool_table();
    reset_cutting_state();
    reset_machine_settings();
    reset_ini_settings();
  }
  // Selects tool n for the current pitch, as a run start does.
  const CurrentTool& select(int n) {
    EXPECT_EQ(select_tool(n, 0, work_grid.pitch), 1) << "tool " << n;
    return current_tool;
  }
  TempDir dir_;
};

}  // namespace profile_tools
