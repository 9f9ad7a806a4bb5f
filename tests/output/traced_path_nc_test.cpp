// The traced-stroke program read back by the interpreter under controllers
// that read integer words as increments: it passes through every traced
// point in order, approaches each stroke from 5 mm above its first point,
// lifts to the G92 height between strokes and ends at X0 Y0.
#include "output/traced_path_nc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "nc/state.h"
#include "platform/files.h"
#include "ui/run_fixture.h"
#include "view/state.h"

namespace {

using namespace run_fixture;

// getline drops each line end and yields no empty last line for a text that ends in one, so back()
// is the last line written and can be compared with "%".
std::vector<std::string> lines_of_text(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// DECIMAL POINT= NO is what makes an integer word count increments: with UNIT 1/1000, X10250 is
// 10.25 mm. An empty eor leaves the EOR value blank.
std::string controller_table(const char* unit, const char* eor) {
  return std::string("NAME(MAX20)= TRACE MC\nUNIT= ") + unit + "\nDECIMAL POINT= NO\nEOR= " + eor +
         "\nRUN TYPE= MEMORY\nSTOP OPTION= NONE\n";
}

// The traced points are global and outlive the fixture, so they are cleared after each test,
// before the base class tears down.
class TracedPathProgram : public RunLoop {
 protected:
  void TearDown() override {
    reset_traced_points();
    RunLoop::TearDown();
  }
};

// Points in tracing order. At least one is required, since expected_ends takes front() of each
// stroke.
struct Stroke {
  std::vector<Vec3> points;
};

struct Case {
  const char* name;
  const char* unit;  // the controller's UNIT
  // Increments per millimetre. It has to agree with unit ("1/100" goes with 100), because the G92
  // text and the tolerance are computed from it.
  int32_t per_mm;
  const char* eor;   // blank or "%"
  std::vector<Stroke> strokes;
};

// Flattens the strokes into the one global list. The last field of a point is 1 while its stroke
// goes on and 0 at its last point, so strokes of three, two and one points give 1 1 0, 1 0, 0.
void set_traced(const std::vector<Stroke>& strokes) {
  traced_points.points.clear();
  for (const Stroke& s : strokes) {
    for (size_t i = 0; i < s.points.size(); ++i) {
      const Vec3& p = s.points[i];
      traced_points.points.push_back(TracedPoint{static_cast<float>(p.x), static_cast<float>(p.y),
                                                 static_cast<float>(p.z), i + 1 < s.points.size() ? uint8_t{1} : uint8_t{0}});
    }
  }
  // The count is held apart from the vector and must be set to match it.
  traced_points.count = static_cast<int32_t>(traced_points.points.size());
}

// Where the tool must go, program coordinates after the G92: each
// stroke's approach over its first point (after the lift between strokes),
// its points, the end lift and the return to X0 Y0.
std::vector<Vec3> expected_ends(const std::vector<Stroke>& strokes, double g92_z) {
  // The first stroke adds its points plus two ends, each later one its points plus three, and the
  // close adds two: strokes of 3, 2 and 1 points give 5 + 5 + 4 + 2 = 16 ends.
  std::vector<Vec3> ends;
  for (size_t k = 0; k < strokes.size(); ++k) {
    const Vec3& first = strokes[k].points.front();
    if (k > 0) ends.push_back(Vec3{ends.back().x, ends.back().y, g92_z});
    // The move over the stroke is level at the G92 height: the first starts there, and later ones
    // follow the lift just pushed.
    ends.push_back(Vec3{first.x, first.y, ends.empty() ? g92_z : ends.back().z});
    ends.push_back(Vec3{first.x, first.y, first.z + 5.0});
    for (const Vec3& p : strokes[k].points) ends.push_back(p);
  }
  ends.push_back(Vec3{ends.back().x, ends.back().y, g92_z});
  ends.push_back(Vec3{0, 0, g92_z});
  return ends;
}

TEST_F(TracedPathProgram, the_interpreter_moves_through_every_point_in_order) {
  const Stroke three{{{10.25, 5.5, 1.0}, {12.0, 5.5, 0.75}, {12.0, 8.125, 0.5}}};
  const Stroke two{{{-4.0, 3.0, 2.0}, {-6.5, 3.0, 2.5}}};
  const Stroke one{{{7.0, -2.0, 1.5}}};
  const std::vector<Case> cases = {
      {"one stroke of three points", "1/1000", 1000, "%", {three}},
      {"several strokes", "1/1000", 1000, "%", {three, two, one}},
      {"a single point", "1/1000", 1000, "%", {one}},
      {"hundredths", "1/100", 100, "%", {three, two}},
      {"ten-thousandths", "1/10000", 10000, "%", {two, three}},
      {"no start character", "1/1000", 1000, "", {two, one}},
  };
  const double control_z = 50.0;
  define_work(Work{0, 0, 60, 70, 1.0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_tables(controller_table(c.unit, c.eor).c_str(), kToolTable, "ATC TYPE= DIRECT\n");
    set_traced(c.strokes);
    // Set before writing, because the G92 line is expected to state this height.
    set_control_point(Vec3{control_point.x, control_point.y, control_z});
    const std::string path = dir_.file("strokes.nc");
    ASSERT_EQ(write_traced_path_nc(path), 1);
    std::string text;
    ASSERT_TRUE(read_whole_file(path, text));
    const std::vector<std::string> lines = lines_of_text(text);
    const bool eor = c.eor[0] != '\0';
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front() == "%", eor);
    EXPECT_EQ(lines.back() == "%", eor);
    // The height in increments: Z50000 at 1/1000, Z5000 at 1/100.
    EXPECT_EQ(lines[eor ? 1 : 0], "G92X0Y0Z" + std::to_string(50 * c.per_mm));
    // One approach per program, one G01 line per stroke, one coordinate
    // line per point.
    size_t approaches = 0, g01 = 0, xyz = 0;
    for (const std::string& l : lines) {
      approaches += l.rfind("G00X", 0) == 0;
      g01 += l.rfind("G01", 0) == 0;
      // A point line has to state both X and Z, even where X repeats, as at the two points with X
      // 12.0.
      xyz += l.find('X') != std::string::npos && l.find('Z') != std::string::npos && l.rfind("G92", 0) != 0;
    }
    EXPECT_EQ(approaches, 1u);
    EXPECT_EQ(g01, c.strokes.size());
    EXPECT_EQ(xyz, traced_points.points.size());

    std::vector<MotionRecord> motions;
    record_motions_into(motions);
    set_nc_file_path(path);
    handle_run_command(kCmdCutAndShow);
    // The recorder must let go of the local vector before an ASSERT below can leave the test.
    recorded_motions = nullptr;
    const std::vector<Vec3> want = expected_ends(c.strokes, control_z);
    EXPECT_TRUE(headless_ui().shown.empty()) << "the program runs without a message";
    ASSERT_EQ(motions.size(), want.size());
    // Truncation may lose up to one increment: 8.125 at 1/100 becomes 812, or 8.12 mm, which is
    // 0.005 off. The 1e-9 allows for floating-point rounding.
    const double increment = 1.0 / c.per_mm + 1e-9;
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(motions[i].end.x, want[i].x, increment);
      EXPECT_NEAR(motions[i].end.y, want[i].y, increment);
      EXPECT_NEAR(motions[i].end.z, want[i].z, increment);
    }
  }
}

TEST_F(TracedPathProgram, an_empty_list_writes_no_file_and_says_so) {
  reset_traced_points();
  const std::string path = dir_.file("empty.nc");
  EXPECT_EQ(write_traced_path_nc(path), 0);
  EXPECT_FALSE(file_exists(path));
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_NE(headless_ui().shown[0].text.find(path), std::string::npos);
}

// A failed write leaves the file there before as it was.
TEST_F(TracedPathProgram, a_file_that_cannot_be_written_keeps_what_was_there) {
  set_traced({Stroke{{{1, 2, 3}}}});
  // The folder "gone" is not created here, so the write fails: it returns 0 and shows one message.
  EXPECT_EQ(write_traced_path_nc(dir_.file("gone/strokes.nc")), 0);
  EXPECT_FALSE(file_exists(dir_.file("gone/strokes.nc")));
  EXPECT_EQ(headless_ui().shown.size(), 1u);
}

// Truncation differs from rounding: 1.9999 mm at 1/1000 is 1999.9 increments and gives 1999, and
// the negative gives -1999, not -2000. Finite values too large for 64 bits stop at the type's
// limits, while NaN and infinity give 0.
TEST(truncated_increments, toward_zero_in_64_bits_and_0_for_what_is_not_finite) {
  reset_controller_settings();
  const struct {
    int32_t unit;
    double mm;
    int64_t want;
  } cases[] = {
      {1000, 1.9999, 1999},
      {1000, -1.9999, -1999},
      {100, 0.019, 1},
      {10000, 12.34567, 123456},
      {1000, 3.0e9, 3000000000000},  // beyond 32 bits
      {1000, 1e300, std::numeric_limits<int64_t>::max()},
      {1000, -1e300, std::numeric_limits<int64_t>::min()},
      {1000, std::nan(""), 0},
      {1000, std::numeric_limits<double>::infinity(), 0},
  };
  for (const auto& c : cases) {
    controller_settings.unit = c.unit;
    EXPECT_EQ(truncated_increments(c.mm), c.want) << c.unit << " " << c.mm;
  }
  // The unit is global, so the last case's value must not reach later tests.
  reset_controller_settings();
}

}  // namespace
