/*
 * Puts the core, nc, cutting and work records back to their start around each test and supplies
 * tools for the one global work. A test makes a work from a box, may overwrite its surface from a
 * seed, takes a picture, runs an operation and compares the picture with what then stands. All of
 * this goes through work_grid and its companion records, so a picture has to be taken before the
 * operation. The remaining functions build byte strings for hand-made files.
 */
#include "work/work_test_support.h"

#include <cstring>
#include <random>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "nc/state.h"
#include "work/state.h"
#include "work/work_define.h"

void WorkTest::SetUp() {
  HeadlessUiTest::SetUp();
  reset_core_state();
  reset_nc_state();
  reset_cutting_state();
  reset_work_state();
}

// Goes through the set-up backwards, the work first and the base class last, so the records are
// reset while the base fixture still stands.
void WorkTest::TearDown() {
  reset_work_state();
  reset_cutting_state();
  reset_nc_state();
  reset_core_state();
  HeadlessUiTest::TearDown();
}

void make_box_work(const Vec3& min, const Vec3& max, double pitch) {
  ini_settings.auto_pitch = 0;
  ini_settings.user_pitch = pitch;
  ini_settings.work_pitch = pitch;
  // ASSERT_EQ leaves only this function: the failure is recorded, but the calling test runs on
  // unless it checks for it.
  ASSERT_EQ(make_work_from_box(min, max), 1);
}

void scribble_work(uint32_t seed) {
  WorkGrid& g = work_grid;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> height(static_cast<float>(g.bottom_z), static_cast<float>(g.top_z));
  for (int64_t k = 0; k < g.point_count; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    g.current_heights[i] = height(gen);
    g.current_attributes[i] = static_cast<uint8_t>(gen() & 0xFF);
    // The tag is drawn only where tags exist, so from the second point on the same seed gives
    // other heights in a work without them.
    if (!g.line_tags.empty()) g.line_tags[i] = static_cast<int32_t>(gen());
  }
  g.work_state = kWorkCut;
}

WorkPicture take_work_picture() {
  const WorkGrid& g = work_grid;
  // The values must follow the declaration order of WorkPicture; many neighbours are doubles, so a
  // swapped pair would still compile.
  return {g.nx,
          g.ny,
          g.work_state,
          g.mark_state,
          g.pitch,
          g.origin_x,
          g.origin_y,
          work_extent.origin_z,
          g.top_z,
          g.bottom_z,
          work_extent.max_x,
          work_extent.max_y,
          current_heights_copy(),
          current_attributes_copy(),
          line_tags_copy(),
          control_point,
          modal_state.program_origin,
          work_definition,
          ini_settings.work_pitch};
}

void expect_work_picture(const WorkPicture& a, const char* name, bool with_tags) {
  // The comparisons below are exact, without a tolerance, so an operation and its reverse must
  // give back equal values.
  const WorkPicture b = take_work_picture();
  EXPECT_EQ(a.nx, b.nx) << name;
  EXPECT_EQ(a.ny, b.ny) << name;
  EXPECT_EQ(a.work_state, b.work_state) << name;
  EXPECT_EQ(a.mark_state, b.mark_state) << name;
  EXPECT_EQ(a.pitch, b.pitch) << name;
  EXPECT_EQ(a.origin_x, b.origin_x) << name;
  EXPECT_EQ(a.origin_y, b.origin_y) << name;
  EXPECT_EQ(a.origin_z, b.origin_z) << name;
  EXPECT_EQ(a.top_z, b.top_z) << name;
  EXPECT_EQ(a.bottom_z, b.bottom_z) << name;
  EXPECT_EQ(a.max_x, b.max_x) << name;
  EXPECT_EQ(a.max_y, b.max_y) << name;
  EXPECT_EQ(a.heights, b.heights) << name;
  EXPECT_EQ(a.attributes, b.attributes) << name;
  if (with_tags) {
    EXPECT_EQ(a.tags, b.tags) << name;
  }
  EXPECT_TRUE(a.control_point == b.control_point) << name;
  EXPECT_TRUE(a.program_origin == b.program_origin) << name;
  EXPECT_TRUE(a.definition == b.definition) << name;
  EXPECT_EQ(a.work_pitch, b.work_pitch) << name;
  std::string problem;
  EXPECT_EQ(check_work_grid(&problem), 1) << name << ": " << problem;
}

std::vector<float> current_heights_copy() {
  const WorkGrid& g = work_grid;
  return {g.current_heights.begin(), g.current_heights.begin() + g.point_count};
}
std::vector<uint8_t> current_attributes_copy() {
  const WorkGrid& g = work_grid;
  return {g.current_attributes.begin(), g.current_attributes.begin() + g.point_count};
}
std::vector<int32_t> line_tags_copy() {
  const WorkGrid& g = work_grid;
  // Without tags, begin() + point_count would run past the end of the empty vector.
  if (g.line_tags.empty()) return {};
  return {g.line_tags.begin(), g.line_tags.begin() + g.point_count};
}

namespace {
template <typename T>
std::string raw(T v) {
  std::string s(sizeof v, '\0');
  // The bytes are copied in the host's own order, so the little-endian helpers below need a
  // little-endian host.
  std::memcpy(s.data(), &v, sizeof v);
  return s;
}
}  // namespace

std::string le_i32(int32_t v) { return raw(v); }
std::string le_f32(float v) { return raw(v); }
std::string le_f64(double v) { return raw(v); }

std::string dmf_header(const double (&placement)[12], int32_t nx, int32_t ny, double pitch, double scale,
                       int32_t level, int32_t uniform) {
  std::string h = "KORVAN          ";
  for (double v : placement) h += le_f64(v);
  h += le_i32(nx) + le_i32(ny) + le_i32(2) + le_f64(pitch) + le_f64(pitch) + le_f64(scale) + le_i32(level) +
       le_i32(uniform);
  return h;
}

std::string dmf_identity_header(double x, double y, double z, int32_t nx, int32_t ny, double pitch, double scale,
                                int32_t level, int32_t uniform) {
  const double m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
  return dmf_header(m, nx, ny, pitch, scale, level, uniform);
}

std::string dmf_trailer_f32(float bottom) { return le_i32(0) + le_i32(1) + le_f32(bottom); }
