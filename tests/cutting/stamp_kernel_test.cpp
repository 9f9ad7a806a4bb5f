// Every row walk of the stamp against the point-by-point walk: the same
// heights, attributes, line tags, per-stamp results, contact record and
// required lengths, bit for bit, for tools with and without shank and
// holder, every kind of step, the check settings that change what a lowered
// point does, and several stripe counts.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/state.h"
#include "cutting/cut_threads.h"
#include "cutting/stamp.h"
#include "cutting/stamp_internal.h"
#include "cutting/stamp_tight.h"
#include "cutting/work_grid.h"
#include "nc/state.h"
#include "profile_test_tools.h"

namespace {

constexpr double kPitch = 0.1;
constexpr int32_t kNx = 161, kNy = 131;

struct Step {
  double x, y, z;
};
struct Motion {
  const char* name;
  Step from, to;
  int steps;
};
const Motion kMotions[] = {
    {"oblique ramp", {-2.0, -1.0, -0.3}, {15.0, 12.0, -1.4}, 17},
    {"along +X", {-3.0, 6.1, -0.7}, {17.0, 6.1, -0.7}, 23},
    {"along -Y", {8.7, 14.5, -0.6}, {8.7, -2.0, -0.6}, 19},
    {"plunge", {7.3, 5.9, 0.4}, {7.3, 5.9, -2.1}, 5},
    {"level oblique", {-1.0, 12.0, -0.5}, {15.0, 1.0, -0.5}, 13},
};

// What a case turns on: checks, sums and run flags.
struct Settings {
  const char* name;
  int arbor, height, chip, interference, penki, volume, torque, fast, optimising, watch;
};
const Settings kSettings[] = {
    {"nothing", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"volume and torque", 0, 0, 0, 0, 0, 1, 1, 0, 0, 0},
    {"penki", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
    {"fast run", 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {"height and chip output", 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {"height and chip marks", 0, 2, 2, 0, 0, 0, 0, 0, 0, 0},
    {"interference", 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {"arbor output", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"arbor cut", 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"arbor stop", 3, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {"optimising", 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {"watched point", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
};

// Flat, ball, bull, taper ball, drill point, oval, concave corner; a flat
// tool with a holder; LENGTH2 and LENGTH3 shanks with holders.
const int kTools[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 16};

// Everything a stamp sequence leaves, in one comparable record.
struct Outcome {
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  std::vector<int32_t> tags;
  std::vector<double> numbers;  // per-stamp results, contact record and lengths, as doubles
};

class StampKernels : public profile_tools::ToolTableFixture {
 protected:
  void SetUp() override {
    ToolTableFixture::SetUp();
    reset_controller_settings();
  }
  void TearDown() override {
    stop_cut_threads();
    free_thread_tables();
    stamp_row_kernel = default_stamp_row_kernel();
    ToolTableFixture::TearDown();
  }
  void make_grid(double pitch = kPitch) {
    reset_work_grid();
    ASSERT_EQ(profile_tools::make_level_work_grid(kNx, kNy, pitch), 1);
    // A few raised islands, so that a walk meets material above points it
    // has passed over.
    for (int32_t j = 0; j < kNy; ++j)
      for (int32_t i = 0; i < kNx; ++i)
        if ((i / 7 + j / 5) % 4 == 0) work_grid.current_heights[static_cast<std::size_t>(j) * kNx + i] = 0.0f;
        else if ((i * 7 + j * 3) % 11 == 0) work_grid.current_heights[static_cast<std::size_t>(j) * kNx + i] = -0.4f;
    std::fill(work_grid.current_attributes.begin(), work_grid.current_attributes.end(), uint8_t{0xC3});
    std::fill(work_grid.line_tags.begin(), work_grid.line_tags.end(), 0);
  }
  // Applied to the selected tool before each run (null: none).
  void (*edit_tool)(CurrentTool& t) = nullptr;
  // Batch mode: nothing is projected, so that a lowered point needs no
  // screen step.
  int32_t batch = 0;
  // Stamps of the last run whose rows the plain rows could take.
  int plain_stamps = 0;
  // The walk, the checks and the pool of a case; the grid is made by the caller.
  void apply_settings(StampRowKernel kernel, const Settings& c, int stripes) {
    stamp_row_kernel = kernel;
    free_thread_tables();
    ini_settings.checks.arbor_check = c.arbor;
    ini_settings.checks.height_check = c.height;
    ini_settings.checks.chip_check = c.chip;
    ini_settings.checks.interference = c.interference;
    ini_settings.checks.rapid_feedrate = 5000;
    ini_settings.v_value = c.torque;
    controller_settings.check_radius_offset_penki = c.penki;
    cutting_run_flags.fast_run = c.fast;
    cutting_run_flags.optimising_run = c.optimising;
    EXPECT_EQ(alloc_thread_tables(stripes, 0), 1);
    cut_thread_tables.min_rows_per_stripe = 0;
    if (stripes > 0) {
      EXPECT_EQ(start_cut_threads(), 1);
    }
  }
  // Selects the tool for the grid's pitch, as a tool change does, with its
  // pen and limit record as the case wants them.
  void take_tool(int tool, const Settings& c) {
    select(tool);
    if (edit_tool != nullptr) edit_tool(current_tool);
    current_tool.pen_code = kPenCodes[static_cast<std::size_t>(tool % 8)];
    tool_table.limit[static_cast<std::size_t>(tool)].kind = c.volume ? kLimit : kLimitNone;
  }
  // Point k of the motion's steps (0 its start).
  static Step step_point(const Motion& m, int k) {
    const double f = static_cast<double>(k) / m.steps;
    return Step{m.from.x + (m.to.x - m.from.x) * f, m.from.y + (m.to.y - m.from.y) * f,
                m.from.z + (m.to.z - m.from.z) * f};
  }
  // The stamp inputs of step k from p to cur.
  static void set_step_inputs(const Step& p, const Step& cur, int k) {
    stamp_inputs.radius_alarm = k % 3 == 0;
    stamp_inputs.line_tag = 100 + k;
    stamp_inputs.previous_point = {p.x, p.y, p.z};
    stamp_inputs.control_point = {cur.x, cur.y, cur.z};
    stamp_inputs.step_x = cur.x;
    stamp_inputs.step_y = cur.y;
    // Every fourth step rapid: the interference and clearance cases.
    stamp_inputs.motion_type = k % 4 == 1 ? kMotionRapid : kMotionLine;
    stamp_inputs.feed = 1000;
  }
  // Stamps the steps of one motion, adding each stamp's results to o.
  void stamp_motion(const Motion& m, const Settings& c, Outcome& o) {
    stamp_inputs.watched_index = c.watch ? 60 * kNx + 70 : -1;
    stamp_inputs.batch = batch;
    Step prev = m.from;
    for (int k = 0; k <= m.steps; ++k) {
      const Step cur = step_point(m, k);
      const Step p = k == 0 ? cur : prev;
      set_step_inputs(p, cur, k);
      EXPECT_EQ(stamp_tool(1, k + 1, cur.x - p.x, cur.y - p.y, cur.z - p.z), kStampDone);
      plain_stamps += plain_rows_fit(stamp_job, current_tool);
      const StampResult& r = stamp_result;
      const ContactRecord& q = contact_record;
      const RequiredToolLengths& l = required_tool_lengths;
      o.numbers.insert(o.numbers.end(),
                       {r.removed_volume, r.volume_moment, double(r.cut), double(r.stamp_class),
                        double(r.clearance_state), double(r.chip_violation), double(r.height_violation),
                        double(r.taper_contact), double(r.holder_contact), double(r.attachment_contact),
                        double(r.watched_hit), q.nearest_radius, q.nearest_height, q.farthest_radius,
                        q.farthest_height, l.protrusion, l.neck_length, l.taper_length, double(l.taper_slope),
                        l.flute_height, double(l.tip_width), double(l.centre_height),
                        double(work_grid.mark_state)});
      prev = cur;
    }
  }
  // Adds the grid as it stands to o.
  void capture_grid(Outcome& o) {
    const std::size_t n = static_cast<std::size_t>(kNx) * kNy;
    o.heights.insert(o.heights.end(), work_grid.current_heights.begin(), work_grid.current_heights.begin() + n);
    o.attributes.insert(o.attributes.end(), work_grid.current_attributes.begin(),
                        work_grid.current_attributes.begin() + n);
    o.tags.insert(o.tags.end(), work_grid.line_tags.begin(), work_grid.line_tags.begin() + n);
  }
  Outcome run(StampRowKernel kernel, int tool, const Motion& m, const Settings& c, int stripes,
              double pitch = kPitch) {
    Outcome o;
    plain_stamps = 0;
    apply_settings(kernel, c, stripes);
    make_grid(pitch);
    take_tool(tool, c);
    reset_required_tool_lengths();
    set_stamp_grid_context();
    stamp_motion(m, c, o);
    stop_cut_threads();
    capture_grid(o);
    return o;
  }
  // One motion of a sequence: its tool, an edit of the tool's profile (null:
  // none) and the pitch of the grid it cuts (a new pitch: a new grid).
  struct Leg {
    int tool;
    void (*edit)(CurrentTool& t);
    double pitch;
    Motion motion;
  };
  // The legs one after another on one grid while the pitch stays, without
  // the grid context being set again by hand: every stamp must notice a new
  // tool, profile or grid by itself.
  Outcome run_legs(StampRowKernel kernel, const std::vector<Leg>& legs, const Settings& c, int stripes) {
    Outcome o;
    plain_stamps = 0;
    apply_settings(kernel, c, stripes);
    reset_required_tool_lengths();
    double pitch = 0;
    for (const Leg& leg : legs) {
      if (leg.pitch != pitch) {
        if (pitch != 0) capture_grid(o);
        pitch = leg.pitch;
        make_grid(pitch);
        if (o.heights.empty()) set_stamp_grid_context();
      }
      edit_tool = leg.edit;
      take_tool(leg.tool, c);
      stamp_motion(leg.motion, c, o);
    }
    edit_tool = nullptr;
    stop_cut_threads();
    capture_grid(o);
    return o;
  }
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// "stamp k, value v: a vs b" for the first number that differs.
std::string first_difference(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
    if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0)
      return "stamp " + std::to_string(k / 23) + ", value " + std::to_string(k % 23) + ": " + std::to_string(a[k]) +
             " vs " + std::to_string(b[k]);
  return "sizes " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
}

// Whether got leaves the grid and the numbers expected leaves, bit for bit.
testing::AssertionResult same_outcome(const Outcome& got, const Outcome& expected) {
  if (!same_bits(got.heights, expected.heights)) return testing::AssertionFailure() << "heights differ";
  if (got.attributes != expected.attributes) return testing::AssertionFailure() << "attributes differ";
  if (got.tags != expected.tags) return testing::AssertionFailure() << "line tags differ";
  if (!same_bits(got.numbers, expected.numbers))
    return testing::AssertionFailure() << first_difference(got.numbers, expected.numbers);
  return testing::AssertionSuccess();
}

TEST_F(StampKernels, every_walk_gives_the_bits_of_the_point_by_point_walk) {
  if (!avx2_row_walk_available())
    std::cout << "[ NOTE     ] no AVX2 on this processor: the avx2 cases run the tight walk\n";
  for (int tool : kTools) {
    for (const Motion& m : kMotions) {
      for (const Settings& c : kSettings) {
        const Outcome expected = run(kStampKernelPlain, tool, m, c, 0);
        for (StampRowKernel kernel : {kStampKernelTight, kStampKernelAvx2, kStampKernelBest}) {
          for (int stripes : {0, 3}) {
            SCOPED_TRACE(testing::Message() << "tool " << tool << ", " << m.name << ", " << c.name << ", kernel "
                                            << kernel << ", " << stripes << " stripes");
            const Outcome got = run(kernel, tool, m, c, stripes);
            ASSERT_TRUE(same_outcome(got, expected));
          }
        }
      }
    }
  }
}

// Profiles whose surface falls outward somewhere, made by editing the
// selected tool: a tip cone standing above the corner or flank after it, a
// neck below the cutting part it follows. There a walk that skips points
// at or below its running surface skips points the tool would cut, and
// every walk must skip exactly the points the point-by-point walk skips.
TEST_F(StampKernels, profiles_that_fall_outward_give_the_bits_of_the_point_by_point_walk) {
  struct Edit {
    const char* name;
    void (*apply)(CurrentTool& t);
    std::vector<int> tools;
  };
  const Edit edits[] = {
      {"steep tip cone", [](CurrentTool& t) { t.bottom_slope *= 4; }, {5, 14}},
      {"neck below the tip", [](CurrentTool& t) { t.length.neck_length = -1.5f; }, {10, 11, 16}},
  };
  const Settings& volume = kSettings[1];
  const Settings& cut = kSettings[8];
  const Settings& optimising = kSettings[10];
  for (const Edit& e : edits) {
    edit_tool = e.apply;
    for (int tool : e.tools) {
      for (const Motion& m : kMotions) {
        for (const Settings* c : {&kSettings[0], &volume, &cut, &optimising}) {
          const Outcome expected = run(kStampKernelPlain, tool, m, *c, 0);
          for (StampRowKernel kernel : {kStampKernelTight, kStampKernelAvx2, kStampKernelBest}) {
            SCOPED_TRACE(testing::Message() << e.name << ", tool " << tool << ", " << m.name << ", " << c->name
                                            << ", kernel " << kernel);
            const Outcome got = run(kernel, tool, m, *c, 0);
            ASSERT_TRUE(same_outcome(got, expected));
          }
        }
      }
    }
  }
  edit_tool = nullptr;
}

// Small footprints, whose rows the walks take a window of the box at a time:
// at coarse pitches the D10, D6 and D4 tools span 9 to 41 columns, each
// side of 16 and 32. A sequence changes the tool, edits the profile of the
// tool it keeps (the same number, another tip), changes the pitch (a new
// grid) and cuts into the grid's far corner, where a window from the box's
// first column would reach past the row's end; nothing of one motion (tool,
// profile, pitch, grid) may carry into the next.
TEST_F(StampKernels, small_footprints_across_tool_profile_and_pitch_changes_give_the_bits_of_the_point_by_point_walk) {
  const auto corner = [](double pitch, Step from) {
    const double x = (kNx - 1) * pitch, y = (kNy - 1) * pitch;
    // Rising: a stamp meets points the ones before it cut below its tip.
    return Motion{"into the far corner", from, {x + 0.3, y + 0.2, -0.2}, 15};
  };
  const auto cone = [](CurrentTool& t) { t.bottom_slope = 0.15; };
  const auto shallow = [](CurrentTool& t) { t.bottom_slope *= 0.5; };
  struct Sequence {
    const char* name;
    std::vector<Leg> legs;
  };
  const std::vector<Sequence> sequences = {
      {"tools changing at 0.5 mm",
       {{2, nullptr, 0.5, kMotions[0]}, {1, nullptr, 0.5, kMotions[1]}, {12, nullptr, 0.5, kMotions[4]},
        {15, nullptr, 0.5, kMotions[2]}, {3, nullptr, 0.5, corner(0.5, {74, 59, -1.3})}}},
      {"one tool's profile edited between motions",
       {{1, nullptr, 0.5, kMotions[0]}, {1, cone, 0.5, kMotions[4]}, {1, nullptr, 0.5, kMotions[3]},
        {5, nullptr, 0.25, kMotions[1]}, {5, shallow, 0.25, kMotions[0]}, {5, nullptr, 0.25, kMotions[2]}}},
      {"pitch changing under one tool",
       {{13, nullptr, 0.5, kMotions[1]}, {13, nullptr, 0.25, kMotions[0]}, {13, nullptr, 0.5, kMotions[2]},
        {16, nullptr, 0.25, corner(0.25, {36, 29, -1.2})}, {16, nullptr, 0.1, kMotions[4]}}},
  };
  for (const Sequence& q : sequences) {
    for (const Settings* c : {&kSettings[0], &kSettings[1], &kSettings[3], &kSettings[5], &kSettings[2]}) {
      const Outcome expected = run_legs(kStampKernelPlain, q.legs, *c, 0);
      for (StampRowKernel kernel : {kStampKernelTight, kStampKernelBest}) {
        for (int stripes : {0, 3}) {
          SCOPED_TRACE(testing::Message() << q.name << ", " << c->name << ", kernel " << kernel << ", " << stripes
                                          << " stripes");
          const Outcome got = run_legs(kernel, q.legs, *c, stripes);
          ASSERT_TRUE(same_outcome(got, expected));
        }
      }
    }
  }
}

// Passes over the floor a pass before them left at the tip's height: back
// along it, a hair above it (near, not touched), a little aside and
// obliquely over it, every fourth step a rapid. With the optimising run's
// clearance test, and a rapid's set clearance, the clearance walk passes
// over most points of such a floor without testing them, and must leave
// what the point-by-point walk leaves. Wide flat bottoms (with and without
// a holder or a stepped shank), a bull nose, one whose corner dips below
// its flat (a floor point under the corner is touched), a concave corner
// and a ball.
TEST_F(StampKernels, passes_over_their_own_floor_with_the_clearance_test_give_the_bits_of_the_point_by_point_walk) {
  const std::vector<Motion> passes = {
      {"out along +X", {-1.0, 6.0, -0.7}, {15.0, 6.0, -0.7}, 31},
      {"back along -X", {15.0, 6.0, -0.7}, {-1.0, 6.0, -0.7}, 29},
      {"a hair above, along -Y", {7.0, 9.0, -0.66}, {7.0, 3.0, -0.66}, 21},
      {"aside along +X", {-1.0, 6.35, -0.7}, {15.0, 6.35, -0.7}, 33},
      {"obliquely over it", {0.0, 5.0, -0.69}, {14.0, 7.0, -0.69}, 27},
      {"back along +Y on the floor", {7.0, 3.0, -0.7}, {7.0, 9.0, -0.7}, 19},
  };
  Settings rapid_clearance = kSettings[6];
  rapid_clearance.name = "interference, rapids widened by 0.3";
  const auto dipping_corner = [](CurrentTool& t) { t.corner_centre_z -= 0.05; };
  for (const int tool : {1, 3, -3, 8, 9, 12, 15, 2}) {
    std::vector<Leg> legs;
    for (const Motion& m : passes)
      legs.push_back({std::abs(tool), tool < 0 ? +dipping_corner : nullptr, kPitch, m});
    for (const Settings* c : {&kSettings[10], static_cast<const Settings*>(&rapid_clearance)}) {
      ini_settings.tool_clearance_mode = c == &rapid_clearance ? kClearanceValue : kClearanceNo;
      ini_settings.tool_clearance = 0.3;
      const Outcome expected = run_legs(kStampKernelPlain, legs, *c, 0);
      for (StampRowKernel kernel : {kStampKernelTight, kStampKernelBest}) {
        for (int stripes : {0, 3}) {
          SCOPED_TRACE(testing::Message() << "tool " << tool << ", " << c->name << ", kernel " << kernel << ", "
                                          << stripes << " stripes");
          const Outcome got = run_legs(kernel, legs, *c, stripes);
          ASSERT_TRUE(same_outcome(got, expected));
        }
      }
    }
  }
  ini_settings.tool_clearance_mode = kClearanceNo;
}

// The plain rows: stamps in batch mode with no check or sum, whose lowered
// points need only their height, attribute and line tag, on footprints of
// a few dozen columns. The bench programs' ball D2 and flat D2.5, a ball
// D3.175, a bull nose and a taper ball (their rows tested point against
// point before they are used), the bull nose with a tip cone ending above
// its corner, the taper ball with its flank made to start below its ball
// and a ball made to dip below its tip (rows the tight walk takes), at
// pitches from 0.2 to 0.05 mm: level steps along both axes both ways,
// plunges, ramps, rows and columns at the grid's edges and its far corner,
// and passes repeated over the surface they left, the same and a hair
// lower and aside, so that heights lie on and one rounding off the tool's.
class PlainRowsTest : public StampKernels {
 protected:
  void SetUp() override {
    StampKernels::SetUp();
    table_file_state.tool_table.path = dir_.write("plain.ttl",
                                                  "MAGAZINE 1\nBALL 2, 40\n"
                                                  "MAGAZINE 2\nFLAT 2.5, 40\n"
                                                  "MAGAZINE 3\nBALL 3.175, 40\n"
                                                  "MAGAZINE 4\nBULL 2, 0.5, 40\n"
                                                  "MAGAZINE 5\nTAPERBALL 2, 5, 3\n");
    ASSERT_EQ(read_tool_table(), 1);
    batch = 1;
  }
};

TEST_F(PlainRowsTest, small_footprints_in_batch_mode_give_the_bits_of_the_point_by_point_walk) {
  // A tip cone that ends above the corner after it, a flank that starts
  // below the corner it follows; a ball whose centre lies a little low, so
  // that its surface dips below the tip.
  const auto tip_cone = [](CurrentTool& t) { t.bottom_slope = 1; };
  const auto low_flank = [](CurrentTool& t) { t.flank_offset_z -= 0.6; };
  const auto low_ball = [](CurrentTool& t) { t.corner_centre_z -= 1e-4; };
  struct Tool {
    int number;
    void (*edit)(CurrentTool& t);
  };
  const Tool tools[] = {{1, nullptr}, {2, nullptr}, {3, nullptr}, {4, nullptr},
                        {5, nullptr}, {4, tip_cone}, {5, low_flank}, {1, low_ball}};
  for (const Tool& tool : tools) {
    for (double pitch : {0.2, 0.1, 0.05}) {
      const double x = (kNx - 1) * pitch, y = (kNy - 1) * pitch;
      const Motion pass{"pass along +X", {-1.3, 3.05, -0.45}, {x * 0.8, 3.05, -0.45}, 21};
      const Motion again{"the pass again", pass.from, pass.to, 21};
      const Motion lower{"the pass a hair lower and aside",
                         {-1.3, 3.05 + 1e-9, -0.45 - 1e-7},
                         {x * 0.8, 3.05 + 1e-9, -0.45 - 1e-7},
                         21};
      const std::vector<Leg> legs = {
          {tool.number, tool.edit, pitch, kMotions[0]},
          {tool.number, tool.edit, pitch, pass},
          {tool.number, tool.edit, pitch, again},
          {tool.number, tool.edit, pitch, lower},
          {tool.number, tool.edit, pitch, {"along -X", {x * 0.7, 2.1, -0.6}, {-0.4, 2.1, -0.6}, 19}},
          {tool.number, tool.edit, pitch, {"along +Y", {1.9, -0.8, -0.5}, {1.9, y * 0.9, -0.5}, 19}},
          {tool.number, tool.edit, pitch, kMotions[2]},
          {tool.number, tool.edit, pitch, kMotions[3]},
          {tool.number, tool.edit, pitch, kMotions[4]},
          {tool.number, tool.edit, pitch, {"the first row", {-0.5, 0.0, -0.3}, {x + 0.5, 0.0, -0.3}, 23}},
          {tool.number, tool.edit, pitch, {"the last column", {x, y + 0.4, -0.35}, {x, -0.4, -0.35}, 23}},
          {tool.number, tool.edit, pitch, {"into the far corner", {x - 2.1, y - 1.7, -0.9}, {x + 0.3, y + 0.2, -0.2}, 15}},
      };
      for (const Settings* c : {&kSettings[0], &kSettings[3]}) {
        const Outcome expected = run_legs(kStampKernelPlain, legs, *c, 0);
        for (int stripes : {0, 3}) {
          SCOPED_TRACE(testing::Message() << "tool " << tool.number << ", pitch " << pitch << ", " << c->name << ", "
                                          << stripes << " stripes");
          const Outcome got = run_legs(kStampKernelBest, legs, *c, stripes);
          // The cases are stamps the plain rows take.
          EXPECT_GT(plain_stamps, 100);
          ASSERT_TRUE(same_outcome(got, expected));
        }
      }
    }
  }
}

// A stamp's job with its tests dropped (keep_only_the_cut) cuts the cells
// of each step to the heights the whole job leaves: each step of the
// motions is stamped whole from a copy of the grid, then cut again from the
// copy by its job kept to the cut, on every kernel, under the settings
// whose tests the cut leaves out (the optimising run's clearance, a rapid's
// set clearance, the interference check, the watched point, the sums).
TEST_F(StampKernels, a_job_kept_to_its_cut_leaves_the_heights_of_the_whole_job) {
  Settings rapid_clearance = kSettings[6];
  rapid_clearance.name = "interference, rapids widened by 0.3";
  const Settings* settings[] = {&kSettings[10], &rapid_clearance, &kSettings[6], &kSettings[11], &kSettings[1],
                                &kSettings[9]};
  const std::size_t n = static_cast<std::size_t>(kNx) * kNy;
  int compared = 0;
  for (const int tool : {1, 2, 3, 8, 9, 16}) {
    for (const Settings* c : settings) {
      ini_settings.tool_clearance_mode = c == &rapid_clearance ? kClearanceValue : kClearanceNo;
      ini_settings.tool_clearance = 0.3;
      for (StampRowKernel kernel : {kStampKernelPlain, kStampKernelTight, kStampKernelBest}) {
        SCOPED_TRACE(testing::Message() << "tool " << tool << ", " << c->name << ", kernel " << kernel);
        apply_settings(kernel, *c, 0);
        make_grid();
        take_tool(tool, *c);
        reset_required_tool_lengths();
        set_stamp_grid_context();
        stamp_inputs.watched_index = c->watch ? 60 * kNx + 70 : -1;
        stamp_inputs.batch = 1;
        for (const Motion& m : kMotions) {
          Step prev = m.from;
          for (int k = 0; k <= m.steps; ++k) {
            const Step cur = step_point(m, k);
            const Step p = k == 0 ? cur : prev;
            prev = cur;
            set_step_inputs(p, cur, k);
            const std::vector<float> before(work_grid.current_heights.begin(), work_grid.current_heights.begin() + n);
            ASSERT_EQ(stamp_tool(1, k + 1, cur.x - p.x, cur.y - p.y, cur.z - p.z), kStampDone);
            if (stamp_job.range.first_row > stamp_job.range.last_row) continue;
            const std::vector<float> whole(work_grid.current_heights.begin(), work_grid.current_heights.begin() + n);
            std::copy(before.begin(), before.end(), work_grid.current_heights.begin());
            StampJob job = stamp_job;
            keep_only_the_cut(job);
            StampSlot slot;
            begin_stamp_slots_of(&slot, 1);
            const FootprintRange& fr = job.range;
            std::vector<double> volume(static_cast<std::size_t>(fr.last_row - fr.first_row + 1)), moment(volume);
            stamp_job_rows(job, fr.first_row, fr.last_row, RowResults{slot, volume.data(), moment.data(), fr.first_row});
            const std::vector<float> cut(work_grid.current_heights.begin(), work_grid.current_heights.begin() + n);
            ASSERT_TRUE(same_bits(cut, whole)) << m.name << ", step " << k;
            compared += before != whole;
            std::copy(whole.begin(), whole.end(), work_grid.current_heights.begin());
          }
        }
      }
    }
  }
  ini_settings.tool_clearance_mode = kClearanceNo;
  EXPECT_GT(compared, 1000) << "steps that cut";
}

// The case table cuts: the comparison is not between two untouched grids.
TEST_F(StampKernels, the_cases_cut_material) {
  const Outcome a = run(kStampKernelTight, 2, kMotions[0], kSettings[0], 0);
  int lowered = 0;
  for (float h : a.heights) lowered += h < -0.5f;
  EXPECT_GT(lowered, 100);
}

// The kernel names the environment uses, and the walk a kernel code runs
// here: the avx2 and best codes fall back to the tight walk without AVX2.
TEST(stamp_row_kernel, names_and_the_walk_each_code_runs) {
  struct Case {
    int32_t kernel;
    const char* name;
    int32_t runs;
  };
  if (!avx2_row_walk_available())
    std::cout << "[ NOTE     ] no AVX2 on this processor: avx2 and best run the tight walk\n";
  const int32_t avx2 = avx2_row_walk_available() ? kStampKernelAvx2 : kStampKernelTight;
  const Case cases[] = {{kStampKernelPlain, "plain", kStampKernelPlain},
                        {kStampKernelTight, "tight", kStampKernelTight},
                        {kStampKernelAvx2, "avx2", avx2},
                        {kStampKernelBest, "best", avx2 == kStampKernelAvx2 ? kStampKernelBest : kStampKernelTight}};
  for (const Case& c : cases) {
    EXPECT_STREQ(stamp_row_kernel_name(c.kernel), c.name);
    EXPECT_EQ(effective_stamp_row_kernel(c.kernel), c.runs) << c.name;
  }
  EXPECT_STREQ(stamp_row_kernel_name(7), "unknown");
}

}  // namespace
