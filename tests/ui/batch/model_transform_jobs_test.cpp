// The swung, flipped and moved models by every path: the korvan program
// started as a batch job on a small block written here, its output read
// back by a reader of this file and compared with the box, heights and
// attribute bytes computed here from the block (the rotated rectangle's
// upper envelope, K - h mirrored, the shifted corner); the swing dialog's
// answers scripted on the headless backend and a loader plug-in's model
// swung from the command line, the loaded work compared with the same
// computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "cutting/state.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/commands/menu_commands_internal.h"
#include "ui/plugin_fixture.h"
#include "ui/run_fixture.h"
#include "ui/state.h"
#include "ui/dialogs/work_dialogs.h"
#include "work/state.h"
#ifdef KORVAN_PROGRAM
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/program_process.h"
#endif

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The block and the DMF bytes, written and read here

// A grid block: heights row by row from the origin, one attribute byte per
// point when `attributes` is not empty, the bottom of the trailer.
struct Block {
  double origin_x = 0, origin_y = 0, pitch = 1;
  int32_t nx = 2, ny = 2;
  std::vector<float> heights;
  std::vector<uint8_t> attributes;
  float bottom = 0;
  float at(int32_t i, int32_t j) const { return heights[static_cast<std::size_t>(j) * nx + i]; }
};

// A flat block: every height `top`.
Block flat_block(double ox, double oy, double pitch, int32_t nx, int32_t ny, float top, float bottom) {
  Block b{ox, oy, pitch, nx, ny, std::vector<float>(static_cast<std::size_t>(nx) * ny, top), {}, bottom};
  return b;
}

template <typename T>
void put(std::string& out, T v) {
  char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  out.append(bytes, sizeof v);
}

template <typename T>
T take(const std::string& in, std::size_t at) {
  T v{};
  if (at + sizeof v <= in.size()) std::memcpy(&v, in.data() + at, sizeof v);
  return v;
}

// The DMF image of a block, point by point (never the uniform form).
std::string dmf_of(const Block& b) {
  std::string out = "KORVAN          ";
  for (double m : {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, b.origin_x, b.origin_y, 0.0}) put(out, m);
  put<int32_t>(out, b.nx);
  put<int32_t>(out, b.ny);
  put<int32_t>(out, 2);
  put(out, b.pitch);
  put(out, b.pitch);
  put(out, 0.0);  // float heights
  put<int32_t>(out, b.attributes.empty() ? 0 : 1);
  put<int32_t>(out, 0);
  for (float h : b.heights) put(out, h);
  for (uint8_t a : b.attributes) out.push_back(static_cast<char>(a));
  put<int32_t>(out, 0);
  put<int32_t>(out, 1);
  put(out, b.bottom);
  return out;
}

// A DMF file read back: either form, float or scaled integer heights, the
// attributes when it holds them. `ok` false when it is not one.
struct ReadBack {
  bool ok = false;
  Block block;
  int32_t level = 0;
};

ReadBack read_dmf(const std::string& bytes) {
  ReadBack r;
  if (bytes.size() < 168) return r;
  Block& b = r.block;
  b.origin_x = take<double>(bytes, 88);
  b.origin_y = take<double>(bytes, 96);
  b.nx = take<int32_t>(bytes, 112);
  b.ny = take<int32_t>(bytes, 116);
  b.pitch = take<double>(bytes, 132);
  const double scale = take<double>(bytes, 140);
  r.level = take<int32_t>(bytes, 148);
  const int32_t uniform = take<int32_t>(bytes, 152);
  if (b.nx < 2 || b.ny < 2 || b.nx > 100000 || b.ny > 100000) return r;
  const std::size_t n = static_cast<std::size_t>(b.nx) * b.ny;
  const std::size_t stored = uniform ? 1 : n;
  const std::size_t extra = r.level == 0 ? 0 : r.level == 1 ? 1 : 5;
  if (bytes.size() != 156 + stored * (4 + extra) + 12) return r;
  auto height = [&](std::size_t at) {
    return scale != 0 ? static_cast<float>(take<int32_t>(bytes, at) * scale) : take<float>(bytes, at);
  };
  for (std::size_t k = 0; k < n; ++k) b.heights.push_back(height(156 + 4 * (uniform ? 0 : k)));
  if (r.level > 0) {
    const std::size_t at = 156 + 4 * stored;
    for (std::size_t k = 0; k < n; ++k) b.attributes.push_back(static_cast<uint8_t>(bytes[at + (uniform ? 0 : k)]));
  }
  b.bottom = height(bytes.size() - 4);
  r.ok = true;
  return r;
}

// The text STL of a box: two facets per face, the normals outward.
std::string stl_box(double x0, double y0, double z0, double x1, double y1, double z1) {
  struct P {
    double x, y, z;
  };
  const P c[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                  {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  // Each face's corners counter-clockwise seen from outside, with its normal.
  struct Face {
    int a, b, cc, d;
    P n;
  };
  const Face faces[6] = {{4, 5, 6, 7, {0, 0, 1}},  {0, 3, 2, 1, {0, 0, -1}}, {0, 1, 5, 4, {0, -1, 0}},
                         {2, 3, 7, 6, {0, 1, 0}},  {1, 2, 6, 5, {1, 0, 0}},  {3, 0, 4, 7, {-1, 0, 0}}};
  std::ostringstream out;
  out.precision(17);
  out << "solid box\n";
  auto facet = [&](const P& n, const P& p, const P& q, const P& r) {
    out << " facet normal " << n.x << ' ' << n.y << ' ' << n.z << "\n  outer loop\n";
    for (const P* v : {&p, &q, &r}) out << "   vertex " << v->x << ' ' << v->y << ' ' << v->z << "\n";
    out << "  endloop\n endfacet\n";
  };
  for (const Face& f : faces) {
    facet(f.n, c[f.a], c[f.b], c[f.cc]);
    facet(f.n, c[f.a], c[f.cc], c[f.d]);
  }
  out << "endsolid box\n";
  return out.str();
}

// The vertices of a text STL: the smallest and largest of each coordinate.
struct Extent {
  double min[3] = {1e300, 1e300, 1e300};
  double max[3] = {-1e300, -1e300, -1e300};
  int vertices = 0;
};
Extent stl_text_extent(const std::string& text) {
  Extent e;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word != "vertex") continue;
    for (int k = 0; k < 3; ++k) {
      double v = 0;
      in >> v;
      e.min[k] = std::min(e.min[k], v);
      e.max[k] = std::max(e.max[k], v);
    }
    ++e.vertices;
  }
  return e;
}

// ---------------------------------------------------------------------------
// What a swing makes of a block, computed here

// The corners of the block's cross-section across the swing axis: along
// is the coordinate the swing moves with Z (Y for an X swing, X for a Y
// swing), turned by `degrees` about (centre_along, centre_z).
struct Section {
  double along[4], z[4];
};
Section swung_section(double a0, double a1, double z0, double z1, bool about_x, double centre_along,
                      double centre_z, double degrees) {
  const double r = degrees * std::numbers::pi / 180.0, c = std::cos(r), s = std::sin(r);
  const double a[4] = {a0, a1, a1, a0}, z[4] = {z0, z0, z1, z1};
  Section out{};
  for (int k = 0; k < 4; ++k) {
    const double u = a[k] - centre_along, w = z[k] - centre_z;
    // About X: y' = c y - s z, z' = s y + c z. About Y: x' = c x + s z,
    // z' = c z - s x.
    out.along[k] = centre_along + (about_x ? c * u - s * w : c * u + s * w);
    out.z[k] = centre_z + (about_x ? s * u + c * w : c * w - s * u);
  }
  return out;
}

// The upper envelope of the turned section at `along`; `below` where no
// edge reaches.
double section_top(const Section& s, double along, double below) {
  double top = below;
  bool met = false;
  for (int k = 0; k < 4; ++k) {
    const double a0 = s.along[k], a1 = s.along[(k + 1) % 4], z0 = s.z[k], z1 = s.z[(k + 1) % 4];
    const double lo = std::min(a0, a1), hi = std::max(a0, a1);
    if (along < lo - 1e-9 || along > hi + 1e-9) continue;
    const double z = hi - lo < 1e-12 ? std::max(z0, z1) : z0 + (along - a0) * (z1 - z0) / (a1 - a0);
    top = met ? std::max(top, z) : z;
    met = true;
  }
  return top;
}

// The box and heights a swung block must load as: the grid starts at the
// section's lowest `along`, spans its extent at the file's pitch (counted
// as the load counts, trunc(extent / pitch + 1.5)), keeps the other axis'
// columns, and holds the envelope, bottom = the section's lowest Z.
Block expected_swing(const Block& src, bool about_x, double centre_along, double centre_z, double degrees) {
  const double p = src.pitch;
  const double a0 = about_x ? src.origin_y : src.origin_x;
  const double a1 = a0 + ((about_x ? src.ny : src.nx) - 1) * p;
  const Section s = swung_section(a0, a1, src.bottom, src.heights[0], about_x, centre_along, centre_z, degrees);
  const double lo = *std::min_element(s.along, s.along + 4), hi = *std::max_element(s.along, s.along + 4);
  const double bottom = *std::min_element(s.z, s.z + 4);
  const auto count = static_cast<int32_t>(std::trunc((hi - lo) / p + 1.5));
  Block b;
  b.pitch = p;
  b.bottom = static_cast<float>(bottom);
  b.origin_x = about_x ? src.origin_x : lo;
  b.origin_y = about_x ? lo : src.origin_y;
  b.nx = about_x ? src.nx : count;
  b.ny = about_x ? count : src.ny;
  for (int32_t j = 0; j < b.ny; ++j)
    for (int32_t i = 0; i < b.nx; ++i) {
      const double along = about_x ? lo + j * p : lo + i * p;
      b.heights.push_back(static_cast<float>(section_top(s, along, bottom)));
    }
  return b;
}

void expect_block(const Block& got, const Block& want, double tolerance, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(got.nx, want.nx);
  ASSERT_EQ(got.ny, want.ny);
  EXPECT_NEAR(got.origin_x, want.origin_x, 1e-6);
  EXPECT_NEAR(got.origin_y, want.origin_y, 1e-6);
  EXPECT_NEAR(got.pitch, want.pitch, 1e-12);
  EXPECT_NEAR(got.bottom, want.bottom, tolerance);
  for (int32_t j = 0; j < want.ny; ++j)
    for (int32_t i = 0; i < want.nx; ++i) ASSERT_NEAR(got.at(i, j), want.at(i, j), tolerance) << i << "," << j;
  if (!want.attributes.empty()) {
    EXPECT_EQ(got.attributes, want.attributes);
  }
}

// The block of the swing cases, as a user's part might lie: 0..10 in X,
// -120..-100 in Y at 0.5 mm, bottom -330, top -300.
Block part_block() { return flat_block(0, -120, 0.5, 21, 41, -300.0f, -330.0f); }

// ---------------------------------------------------------------------------
// The swing dialog on the headless backend

class SwingDialogLoad : public run_fixture::RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    ini_settings.target_log_dir = dir_.path();
    create_main_window_state();
    resize_main_window(640, 480);
    ini_settings.auto_pitch = 0;
    ini_settings.current_dmf_dir = dir_.path();
  }
  void TearDown() override {
    reset_work_state();
    RunLoop::TearDown();
  }
};

Block current_work() {
  const WorkGrid& g = work_grid;
  Block b;
  b.origin_x = g.origin_x;
  b.origin_y = g.origin_y;
  b.pitch = g.pitch;
  b.nx = g.nx;
  b.ny = g.ny;
  b.heights.assign(g.current_heights.begin(), g.current_heights.begin() + g.point_count);
  b.bottom = static_cast<float>(g.bottom_z);
  return b;
}

DialogAction type(int id, const std::string& text) { return {kActionType, id, text, 0}; }
DialogAction click(int id) { return {kActionClick, id, "", 0}; }

TEST_F(SwingDialogLoad, the_dialogs_axis_centre_and_angle_turn_the_loaded_work) {
  const Block block = part_block();
  const std::string path = dir_.write("part.dmf", dmf_of(block));
  struct Case {
    const char* name;
    int radio;
    std::vector<DialogAction> centre;
    bool about_x;
    double centre_along, centre_z, degrees;
  };
  const Case cases[] = {
      {"30 about X", kSwingX, {type(kSwingCentreY, "-110"), type(kSwingCentreZ, "-315")}, true, -110, -315, 30},
      {"-20 about Y", kSwingY, {type(kSwingCentreX, "4"), type(kSwingCentreZ, "-330")}, false, 4, -330, -20},
      {"90 about X", kSwingX, {type(kSwingCentreY, "-120"), type(kSwingCentreZ, "-330")}, true, -120, -330, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_headless_ui();
    headless_ui().scripted_files.push_back({true, path, 1});
    std::vector<DialogAction> actions{click(c.radio)};
    actions.insert(actions.end(), c.centre.begin(), c.centre.end());
    std::ostringstream angle;
    angle << c.degrees;
    actions.push_back(type(kSwingAngle, angle.str()));
    actions.push_back(click(kIdOk));
    headless_ui().scripted_dialogs.push_back({kSwingName, kIdOk, {}, actions});
    dispatch_menu_command(32850, 0);
    EXPECT_EQ(describe_unexpected_ui(), "");
    ASSERT_EQ(work_model_commands.last_result, 1);
    expect_block(current_work(), expected_swing(block, c.about_x, c.centre_along, c.centre_z, c.degrees), 2e-3,
                 c.name);
    EXPECT_EQ(axis_swing.request, 0);
    // The next plain load is the file as it stands.
    headless_ui().scripted_files.push_back({true, path, 1});
    dispatch_menu_command(32784, 0);
    ASSERT_EQ(work_model_commands.last_result, 1);
    expect_block(current_work(), block, 0, "the plain load after it");
  }
}

TEST_F(SwingDialogLoad, a_cancelled_or_missing_load_leaves_no_swing_for_the_next_load) {
  const Block block = part_block();
  const std::string path = dir_.write("part.dmf", dmf_of(block));
  // The file dialog cancelled.
  headless_ui().scripted_files.push_back({false, "", 1});
  dispatch_menu_command(32850, 0);
  EXPECT_EQ(axis_swing.request, 0);
  // The swing dialog cancelled.
  headless_ui().scripted_files.push_back({true, path, 1});
  headless_ui().scripted_dialogs.push_back({kSwingName, kIdCancel, {}, {click(kIdCancel)}});
  dispatch_menu_command(32850, 0);
  EXPECT_EQ(axis_swing.request, 0);
  EXPECT_EQ(describe_unexpected_ui(), "");
}

// ---------------------------------------------------------------------------
// A loader plug-in's model, swung through a DMF image

// The sample loader's text of a block: its header (counts, pitch, origin,
// top), then height, attribute and line tag of every point.
std::string kvw_of(const Block& b, double origin_z) {
  std::ostringstream out;
  out.precision(17);
  const double top = *std::max_element(b.heights.begin(), b.heights.end());
  out << "KVW " << b.nx << ' ' << b.ny << ' ' << b.pitch << ' ' << b.origin_x << ' ' << b.origin_y << ' '
      << origin_z << ' ' << top << "\n";
  for (float h : b.heights) out << h << " 0 0\n";
  return out.str();
}

class SwungPluginModel : public plugin_fixture::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ini_settings.target_log_dir = dir_.path();
    create_main_window_state();
    resize_main_window(640, 480);
    ini_settings.auto_pitch = 0;
    ini_settings.current_dmf_dir = dir_.path();
    load(plugin_fixture::kSamples);
  }
  void TearDown() override {
    reset_work_state();
    PluginTest::TearDown();
  }
  // The load of the command line's model with its swing.
  void load_swung(const std::string& path, int32_t axis, double a, double b, double degrees) {
    CommandLineOptions& cl = command_line_options;
    cl.swing = 1;
    cl.swing_axis = axis;
    cl.swing_centre_a = a;
    cl.swing_centre_b = b;
    cl.swing_angle = degrees;
    menu_command_state.given_path = path;
    menu_command_state.path_from_command_line = 1;
    dispatch_menu_command(32784, 0);
  }
};

TEST_F(SwungPluginModel, a_loader_plug_ins_model_swings_as_its_dmf_would_and_refuses_z) {
  const std::string path = dir_.write("part.kvw", kvw_of(part_block(), -330));
  // The plain load gives the block the plug-in makes of the file.
  menu_command_state.given_path = path;
  menu_command_state.path_from_command_line = 1;
  dispatch_menu_command(32784, 0);
  ASSERT_EQ(work_model_commands.last_result, 1);
  const Block plain = current_work();
  ASSERT_EQ(plain.nx, 21);
  ASSERT_EQ(plain.ny, 41);
  ASSERT_EQ(plain.bottom, -330.0f);
  load_swung(path, kSwingAxisX, -110, -315, 30);
  ASSERT_EQ(work_model_commands.last_result, 1);
  expect_block(current_work(), expected_swing(plain, true, -110, -315, 30), 2e-3, "30 about X");
  EXPECT_EQ(axis_swing.request, 0);
  EXPECT_EQ(command_line_options.swing, 0);  // the load took it
  // No file is left beside the model or in the current folder.
  for (const std::string& folder : {dir_.path(), cwd_.path()})
    for (const auto& e : fs::directory_iterator(folder)) EXPECT_NE(e.path().extension(), ".dmf") << e.path();
  // About Z: refused before the plug-in reads, the work as it was.
  const Block before = current_work();
  reset_headless_ui();
  load_swung(path, kSwingAxisZ, 0, 0, 30);
  EXPECT_EQ(work_model_commands.last_result, 0);
  expect_block(current_work(), before, 0, "after the Z swing");
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_NE(headless_ui().shown[0].text.find(path), std::string::npos) << headless_ui().shown[0].text;
  EXPECT_EQ(axis_swing.request, 0);
}

// ---------------------------------------------------------------------------
// The batch jobs

#ifdef KORVAN_PROGRAM

using Ended = ProgramEnd;

Ended run_korvan(const std::string& folder, const std::vector<std::string>& args) {
  return run_program_job(ProgramJob{KORVAN_PROGRAM, folder, args});
}

int lines_in(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class ModelTransformJob : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(KORVAN_SAMPLES_DIR, dir_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The settings that save the attribute bytes with the heights.
    std::string ini = read_file(dir_.file("korvan.ini"));
    const std::size_t at = ini.find("SAVE_LEVEL=1");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 12, "SAVE_LEVEL=2");
    dir_.write("attributes.ini", ini);
  }
  // The job's output model, read back; the job must have ended 0.
  ReadBack run_to_dmf(const std::vector<std::string>& args, const std::string& output) {
    fs::remove(dir_.file(output));
    const Ended job = run_korvan(dir_.path(), args);
    EXPECT_EQ(job.code, 0) << job.err;
    EXPECT_NE(job.out.find("korvan: wrote " + dir_.file(output)), std::string::npos) << job.out;
    ReadBack r = read_dmf(read_file(dir_.file(output)));
    EXPECT_TRUE(r.ok) << output;
    return r;
  }
  TempDir dir_;
};

TEST_F(ModelTransformJob, a_swing_of_90_degrees_about_each_axis_stands_the_block_on_its_side) {
  // A DMF 0..10 x 0..5 at 1 mm, top 4, bottom 0; the STL the same box.
  const Block block = flat_block(0, 0, 1, 11, 6, 4.0f, 0.0f);
  dir_.write("block.dmf", dmf_of(block));
  dir_.write("block.stl", stl_box(0, 0, 0, 10, 5, 4));
  struct Case {
    const char* name;
    const char* option;
    const char* model;
    Block want;
  };
  // About X through (Y 0, Z 0): Y' = -Z, Z' = Y, so 0..10 x -4..0, top 5.
  // About Y through (X 2, Z 0): X' = 2 + Z, Z' = 2 - X: 2..6 x 0..5, the
  // top at 2, the bottom at -8. About Z through (X 0, Y 0): X' = -Y,
  // Y' = X: -5..0 x 0..10, top 4.
  const Case cases[] = {
      {"DMF about X", "-DX(0,0,90)", "block.dmf", flat_block(0, -4, 1, 11, 5, 5.0f, 0.0f)},
      {"DMF about Y", "-DY(2,0,90)", "block.dmf", flat_block(2, 0, 1, 5, 6, 2.0f, -8.0f)},
      {"STL about X", "-DX(0,0,90)", "block.stl", flat_block(0, -4, 1, 11, 5, 5.0f, 0.0f)},
      {"STL about Z", "-DZ(0,0,90)", "block.stl", flat_block(-5, 0, 1, 6, 11, 4.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadBack r = run_to_dmf({"-P(1,1)", c.option, c.model, "-O", "swung.dmf"}, "swung.dmf");
    if (!r.ok) continue;
    expect_block(r.block, c.want, 1e-4, c.name);
  }
  // The general computation agrees with the hand-made boxes of the DMF.
  expect_block(expected_swing(block, true, 0, 0, 90), cases[0].want, 1e-9, "computed about X");
  expect_block(expected_swing(block, false, 2, 0, 90), cases[1].want, 1e-9, "computed about Y");
}

TEST_F(ModelTransformJob, a_swing_of_30_degrees_about_x_has_the_top_of_the_turned_block) {
  const Block block = part_block();
  dir_.write("cut.dmf", dmf_of(block));
  const Block want = expected_swing(block, true, -110, -315, 30);
  const ReadBack r = run_to_dmf({"-DX(-110,-315,30)", "cut.dmf", "-O", "swung.dmf"}, "swung.dmf");
  ASSERT_TRUE(r.ok);
  expect_block(r.block, want, 2e-3, "the DMF written");
  // The same job writing the mesh: its vertices span the turned block.
  const Ended job = run_korvan(dir_.path(), {"-DX(-110,-315,30)", "cut.dmf", "-O", "swung.stl"});
  ASSERT_EQ(job.code, 0) << job.err;
  const Extent e = stl_text_extent(read_file(dir_.file("swung.stl")));
  ASSERT_GT(e.vertices, 0);
  EXPECT_NEAR(e.min[1], want.origin_y, 1e-3);
  EXPECT_NEAR(e.max[1], want.origin_y + (want.ny - 1) * want.pitch, 1e-3);
  EXPECT_NEAR(e.max[2], *std::max_element(want.heights.begin(), want.heights.end()), 2e-3);
  // Without the swing the mesh is the block as it lies.
  const Ended plain = run_korvan(dir_.path(), {"cut.dmf", "-O", "plain.stl"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  const Extent p = stl_text_extent(read_file(dir_.file("plain.stl")));
  EXPECT_NEAR(p.max[2], -300, 1e-3);
  EXPECT_NEAR(p.min[1], -120, 1e-3);
}

TEST_F(ModelTransformJob, a_z_swing_of_a_dmf_is_refused_naming_the_file) {
  dir_.write("cut.dmf", dmf_of(part_block()));
  const Ended job = run_korvan(dir_.path(), {"-DZ(0,0,30)", "cut.dmf", "-O", "swung.dmf"});
  EXPECT_EQ(job.code, 255);
  EXPECT_EQ(lines_in(job.err), 1) << job.err;
  EXPECT_NE(job.err.find(dir_.file("cut.dmf")), std::string::npos) << job.err;
  EXPECT_NE(job.err.find("Z"), std::string::npos) << job.err;
  EXPECT_FALSE(fs::exists(dir_.file("swung.dmf")));
}

TEST_F(ModelTransformJob, a_flipped_load_keeps_the_attribute_bits_asked_for_and_turns_the_heights_over) {
  // Heights falling to +X and +Y, so that either mirror shows; attribute
  // bytes with every bit somewhere.
  Block block = flat_block(3, -2, 0.5, 9, 7, 0.0f, -20.0f);
  for (int32_t j = 0; j < block.ny; ++j)
    for (int32_t i = 0; i < block.nx; ++i) {
      block.heights[static_cast<std::size_t>(j) * block.nx + i] = static_cast<float>(-5.0 - 0.25 * i - 0.5 * j);
      block.attributes.push_back(static_cast<uint8_t>((i * 37 + j * 101 + 0x5A) & 0xFF));
    }
  dir_.write("pressed.dmf", dmf_of(block));
  const double highest = *std::max_element(block.heights.begin(), block.heights.end());
  const double k = highest + block.bottom + 10.0;
  struct Case {
    std::vector<std::string> option;
    bool in_x;
    uint8_t mask;
  };
  const Case cases[] = {
      {{"-DPX100"}, true, 0x01},  {{"-DPY010"}, false, 0x0E}, {{"-DPX001"}, true, 0xF0},
      {{"-DPX111"}, true, 0xFF},  {{"-DPY"}, false, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option[0]);
    Block want = block;
    for (int32_t j = 0; j < block.ny; ++j)
      for (int32_t i = 0; i < block.nx; ++i) {
        const int32_t fi = c.in_x ? block.nx - 1 - i : i, fj = c.in_x ? j : block.ny - 1 - j;
        const std::size_t to = static_cast<std::size_t>(j) * block.nx + i;
        want.heights[to] = static_cast<float>(k - block.at(fi, fj));
        want.attributes[to] =
            static_cast<uint8_t>(block.attributes[static_cast<std::size_t>(fj) * block.nx + fi] & c.mask);
      }
    std::vector<std::string> args{"attributes.ini"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    args.insert(args.end(), {"pressed.dmf", "-O", "flipped.dmf"});
    const ReadBack r = run_to_dmf(args, "flipped.dmf");
    if (!r.ok) continue;
    EXPECT_EQ(r.level, 1);
    expect_block(r.block, want, 1e-5, c.option[0]);
  }
}

TEST_F(ModelTransformJob, a_move_by_a_distance_and_to_a_point_moves_the_corner_and_heights) {
  Block block = flat_block(3, -2, 0.5, 9, 7, 0.0f, -20.0f);
  for (int32_t j = 0; j < block.ny; ++j)
    for (int32_t i = 0; i < block.nx; ++i)
      block.heights[static_cast<std::size_t>(j) * block.nx + i] = static_cast<float>(-5.0 - 0.25 * i - 0.5 * j);
  dir_.write("part.dmf", dmf_of(block));
  struct Case {
    const char* option;
    double dx, dy, dz;  // what the corner and the heights move by
  };
  const Case cases[] = {
      {"-XMS(10,5,1)", 10, 5, 1},
      // The new minimum corner (10, 20, 5): the bottom -20 goes to 5.
      {"-XMO(10,20,5)", 10 - 3, 20 - -2, 5 - -20},
      {"-XMS(-2.5,0,-7.25)", -2.5, 0, -7.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Block want = block;
    want.origin_x += c.dx;
    want.origin_y += c.dy;
    want.bottom = static_cast<float>(block.bottom + c.dz);
    for (float& h : want.heights) h = static_cast<float>(h + c.dz);
    const ReadBack r = run_to_dmf({"part.dmf", c.option, "-O", "moved.dmf"}, "moved.dmf");
    if (!r.ok) continue;
    expect_block(r.block, want, 1e-5, c.option);
  }
}

#endif

}  // namespace
