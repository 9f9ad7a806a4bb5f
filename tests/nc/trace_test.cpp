// The motion trace against arcs computed here: a full circle commanded by
// its centre alone (no end point) is one motion that starts and ends at the
// tool's position, on the circle around start + centre words, through 2 pi.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"
#include "trace/trace.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// One motion line of the trace: "line Gnn Xx Yy Zz [C(x,y,z) As] [Ff] [Tt]".
struct TracedMotion {
  int line = 0;
  int g = -1;
  double end[3] = {};
  bool arc = false;
  double centre[3] = {};
  double sweep = 0;
};

bool read_number(std::string_view& s, double& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{}) return false;
  s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()));
  return true;
}

bool skip(std::string_view& s, std::string_view what) {
  if (!s.starts_with(what)) return false;
  s.remove_prefix(what.size());
  return true;
}

// The motions of a trace; a line that is not a motion (the end, an error)
// is left out.
std::vector<TracedMotion> motions_of(const std::string& trace) {
  std::vector<TracedMotion> out;
  std::size_t from = 0;
  while (from < trace.size()) {
    std::size_t end = trace.find('\n', from);
    if (end == std::string::npos) end = trace.size();
    std::string_view s(trace.data() + from, end - from);
    from = end + 1;
    while (s.starts_with(' ')) s.remove_prefix(1);
    TracedMotion m;
    double line = 0, g = 0;
    if (!read_number(s, line) || !skip(s, " G") || !read_number(s, g)) continue;
    m.line = static_cast<int>(line);
    m.g = static_cast<int>(g);
    const char* axes[3] = {" X", " Y", " Z"};
    bool ok = true;
    for (int a = 0; a < 3 && ok; ++a) ok = skip(s, axes[a]) && read_number(s, m.end[a]);
    if (!ok) continue;
    if (skip(s, " C(")) {
      m.arc = read_number(s, m.centre[0]) && skip(s, ",") && read_number(s, m.centre[1]) && skip(s, ",") &&
              read_number(s, m.centre[2]) && skip(s, ") A") && read_number(s, m.sweep);
      if (!m.arc) continue;
    }
    out.push_back(m);
  }
  return out;
}

TEST(trace_program, a_full_circle_without_an_end_point_is_one_motion_around_its_centre) {
  struct Case {
    const char* what;
    const char* plane;    // G17, G18 or G19
    int g;                // 2 or 3
    double centre[3];     // the centre words I, J, K (0 where not given)
    const char* words;    // the arc block's words after G and the plane
    double rise;          // the end's change along the plane's normal (a helix)
  };
  const Case cases[] = {
      {"XY, clockwise", "G17", 2, {5, 0, 0}, "I5. J0", 0},
      {"XY, counter-clockwise, slanted centre", "G17", 3, {-3, 4, 0}, "I-3. J4.", 0},
      {"ZX", "G18", 2, {3, 0, 4}, "I3. K4.", 0},
      {"YZ", "G19", 3, {0, -5, 0}, "J-5. K0", 0},
      {"XY helix, only Z named", "G17", 2, {0, 2.5, 0}, "Z-4. J2.5", -3},
      {"XY, the end point named and equal to the start", "G17", 3, {4, 0, 0}, "X10. Y20. I4.", 0},
  };
  const double start[3] = {10, 20, -1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The block after the circle names no axis and no centre in the arc's
    // mode: it moves nothing, in the run as in the trace.
    const std::string program = std::string("%\nO0001\nG90 G54 G00 X10. Y20. Z10.\nG01 Z-1. F100\n") + c.plane +
                                " G0" + std::to_string(c.g) + " " + c.words + "\nF200\nG00 Z10.\nM30\n%\n";
    const std::string trace = trace_program(
        {sample_path("hanuc.ctl"), sample_path("oguma.mtl"), sample_path("atc.ttl"), dir.write("circle.nc", program)});
    const std::vector<TracedMotion> m = motions_of(trace);
    ASSERT_EQ(m.size(), 4u) << trace;
    EXPECT_TRUE(trace.ends_with("end\n")) << trace;
    const TracedMotion& arc = m[2];
    EXPECT_EQ(arc.line, 5) << trace;
    EXPECT_EQ(arc.g, c.g) << trace;
    ASSERT_TRUE(arc.arc) << trace;
    // The arc begins where the plunge ended.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(m[1].end[a], start[a], 1e-9) << a;
    // The plane's axes, and its normal.
    const int p = c.plane[2] == '7' ? 0 : c.plane[2] == '8' ? 2 : 1;
    const int q = c.plane[2] == '7' ? 1 : c.plane[2] == '8' ? 0 : 2;
    const int n = 3 - p - q;
    double expected_centre[3] = {start[0], start[1], start[2]};
    expected_centre[p] += c.centre[p];
    expected_centre[q] += c.centre[q];
    const double radius = std::hypot(c.centre[p], c.centre[q]);
    EXPECT_NEAR(arc.centre[p], expected_centre[p], 1e-4);
    EXPECT_NEAR(arc.centre[q], expected_centre[q], 1e-4);
    // It ends where it began, in the plane, after a whole turn; both lie on
    // the circle.
    EXPECT_NEAR(arc.end[p], start[p], 1e-4);
    EXPECT_NEAR(arc.end[q], start[q], 1e-4);
    EXPECT_NEAR(arc.end[n], start[n] + c.rise, 1e-4);
    EXPECT_NEAR(std::hypot(start[p] - arc.centre[p], start[q] - arc.centre[q]), radius, 1e-4);
    EXPECT_NEAR(std::hypot(arc.end[p] - arc.centre[p], arc.end[q] - arc.centre[q]), radius, 1e-4);
    EXPECT_NEAR(arc.sweep, kTwoPi, 1e-6);
    // The retract starts from the circle's end.
    EXPECT_EQ(m[3].line, 7);
    EXPECT_NEAR(m[3].end[2], 10, 1e-9);
  }
}

}  // namespace
