// What the work-model tests share: every record they touch back to program
// start around each test, inside a temporary folder (the definitions write
// the INI's NEW CONTROL POINT there), and a small work made from a box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/geometry_types.h"
#include "core/state.h"
#include "support/test_support.h"

class WorkTest : public HeadlessUiTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir dir_{true};
};

// Makes a work of the box min .. max at `pitch` (no automatic pitch);
// fails the test when it cannot.
void make_box_work(const Vec3& min, const Vec3& max, double pitch);

// Gives every point its own height, attribute and line tag (from `seed`),
// and work state 2 (cut).
void scribble_work(uint32_t seed);

// Everything of the work a refused operation must leave alone, or an undo
// must bring back.
struct WorkPicture {
  int32_t nx, ny, work_state, mark_state;
  double pitch, origin_x, origin_y, origin_z, top_z, bottom_z, max_x, max_y;
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  std::vector<int32_t> tags;
  Vec3 control_point, program_origin;
  WorkDefinition definition;
  double work_pitch;
};
WorkPicture take_work_picture();
// Expects the work to be as pictured (line tags only `with_tags`), and the
// grid's invariants to hold.
void expect_work_picture(const WorkPicture& picture, const char* name, bool with_tags = true);

// Copies of the current surface.
std::vector<float> current_heights_copy();
std::vector<uint8_t> current_attributes_copy();
std::vector<int32_t> line_tags_copy();

// Bytes of a little-endian value, for hand-made files.
std::string le_i32(int32_t v);
std::string le_f32(float v);
std::string le_f64(double v);

// A hand-made DMF header: magic, the 12 placement values, nx, ny, 2, the
// pitch twice, the scale, the level code and the uniform flag.
std::string dmf_header(const double (&placement)[12], int32_t nx, int32_t ny, double pitch, double scale,
                       int32_t level, int32_t uniform);
// The identity placement with origin (x, y, z).
std::string dmf_identity_header(double x, double y, double z, int32_t nx, int32_t ny, double pitch, double scale,
                                int32_t level, int32_t uniform);
// The trailer: 0, 1 and the bottom as float32.
std::string dmf_trailer_f32(float bottom);
