// The command panel and the status bar on the headless backend, which
// draws no glyphs: the fields drawn are read from the panel's log (their
// rectangles, texts and styles) and text widths come from a fixed-width
// measure. Images with real text are compared in the Qt tests.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/messages.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/window/command_panel.h"
#include "ui/plugin_fixture.h"
#include "ui/run_fixture.h"
#include "run/run_internal.h"
#include "ui/state.h"
#include "ui/plugins/plugin_host.h"
#include "ui/window/status_bar.h"
#include "view/state.h"

namespace {

// Each test fills global records such as command_panel, status_bar, nc_reader and run_state, calls
// one of the draw functions and checks what came out. The result is read in three places: the
// panel's log of drawn fields, the pixels of test_window and the list of flushed rectangles. Log
// and flush list grow with each drawing, so a test clears the log before a drawing it wants to
// judge alone, while flush counts mostly run on. Because the records are shared, the fixture
// resets them before and after each test. The image starts filled with kSentinel, so a pixel still
// holding it was not painted.
constexpr uint32_t kSentinel = 0x123456;
constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kCharWidth = 6;  // the fixed-width measure, pixels per character

// The headless window holds this image's address, so resizing it in the middle of a test changes
// the window size the next drawing works with.
Surface test_window;
// What the headless window flushed to the screen.
std::size_t flushes() { return headless_ui().flushed.size(); }
// An empty rectangle stands for no flush at all, so a comparison fails plainly instead of calling
// back() on an empty list.
SurfaceRect last_flush() { return headless_ui().flushed.empty() ? SurfaceRect{} : headless_ui().flushed.back(); }

// Counts the bytes that do not have the UTF-8 continuation form 10xxxxxx, which gives one per
// character whatever its length: three kanji are nine bytes but count as 3.
int32_t code_points(const std::string& text) {
  int32_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

class CommandPanelTest : public HeadlessUiTest {
 protected:
  // The order matters: the resets come first, then the image and the log switch are put in place
  // on top of the reset state.
  void SetUp() override {
    HeadlessUiTest::SetUp();
    run_fixture::reset_run_subsystems();
    reset_english_messages();
    resize_surface(test_window, kWidth, kHeight, kSentinel);
    headless_ui().window_image = &test_window;
    // Emptied last among the image steps, so that flushes() counts from zero in each test.
    headless_ui().flushed.clear();
    // A reset of the window's records turns the log off, so this has to follow the resets; with
    // the log off drawn() would find nothing.
    command_panel.log_enabled = 1;
    // Half-width kana, kanji and Latin letters all measure six pixels here, which makes the
    // centring and the split of the status line predictable without a font.
    set_status_text_width_for_test([](const std::string& t) { return kCharWidth * code_points(t); });
  }
  // The tests write straight into global records of several modules, so each module is put back
  // here before the base fixture ends, and no values leak into the next test.
  void TearDown() override {
    reset_run_state();
    reset_ui_state();
    reset_view_state();
    reset_nc_state();
    reset_cutting_state();
    reset_core_state();
    reset_english_messages();
    HeadlessUiTest::TearDown();
  }
  // The last field drawn in `rect`; nullptr when none was.
  static const PanelDraw* drawn(const SurfaceRect& rect) {
    // The pointer handed back points into this log, so it is good only until the next drawing or
    // clear.
    const std::vector<PanelDraw>& log = command_panel.log;
    // Searched from the end because a rectangle can be drawn more than once, and the latest
    // drawing is what stands on the screen.
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->rect == rect) return &*it;
    return nullptr;
  }
  // The marker keeps a field that was not drawn apart from one drawn with an empty text, which the
  // status line does when it clears its fields.
  static std::string text_in(const SurfaceRect& rect) {
    const PanelDraw* d = drawn(rect);
    return d ? d->text : std::string("<not drawn>");
  }
  // The value -100 reports a field missing from the log, so a style check fails with a readable
  // number rather than through a null pointer.
  static int32_t style_in(const SurfaceRect& rect) {
    const PanelDraw* d = drawn(rect);
    return d ? d->style : -100;
  }
};

// A text row is 15 pixels high and its right and bottom edges are exclusive: row(65, 37, 135)
// covers x 65 to 134 and y 37 to 51.
SurfaceRect row(int32_t left, int32_t top, int32_t right) { return SurfaceRect{left, top, right, top + 15}; }

// Every field of the panel at start-up, as the layout table gives it.
struct Field {
  SurfaceRect rect;
  std::string japanese;
  std::string english;
  // One style serves both languages; only the text differs.
  int32_t style;
};
// The expected fields are built in three steps: the single ones as a list, the rows repeated for
// X, Y and Z in a loop, and the remaining measured values in a last loop. Their order is free,
// since the test looks each one up by its rectangle.
std::vector<Field> start_up_fields() {
  std::vector<Field> f = {
      {{0, 0, 140, kHeight}, "", "", kFieldRaised},
      {row(5, 22, 135), "\t制御点座標値", "\tControl Point", kFieldRaised},
      {row(5, 82, 70), "\t径補正値", "\tD-Code", kFieldRaised},
      {row(70, 82, 135), "\t長補正値", "\tH-Code", kFieldRaised},
      {row(5, 97, 70), "\tﾜｰｸ座標", "\tWorkpiece", kFieldRaised},
      {row(5, 117, 48), "\tM01", "\tM01", kFieldRaised},
      {row(48, 117, 91), "\tｼﾝｸﾞﾙ", "\tSingle", kFieldRaised},
      {row(91, 117, 135), "\t指定", "\tDefine", kFieldRaised},
      {row(5, 132, 55), "\tﾉﾝｽﾄｯﾌﾟ", "\tNone", kFieldSunken},  // StopMode 0
      {row(55, 132, 95), "\t ", "\t ", kFieldRtlReading},
      {row(95, 132, 135), "\t ", "\t ", kFieldRtlReading},
      {row(5, 150, 135), "\t計測位置のデータ", "\tMeasured Data", kFieldNoBorders},
      {row(5, 165, 65), "\t点数", "\tCount", kFieldSunken},
      {row(65, 165, 135), "\t\t    0", "\t\t    0", kFieldSunken},
      {row(5, 225, 65), "\tX増分", "\tDelta-X", kFieldSunken},
      {row(5, 240, 65), "\tY増分", "\tDelta-Y", kFieldSunken},
      {row(5, 255, 65), "\tZ増分", "\tDelta-Z", kFieldSunken},
      {row(5, 270, 65), "\t距離", "\tDis", kFieldSunken},
      {row(5, 285, 65), "\tR値(X)", "\tR(X)", kFieldSunken},
      {row(5, 300, 65), "\tR値(Y)", "\tR(Y)", kFieldSunken},
      {row(5, 315, 65), "\tR値(3PT)", "\tR(3PT)", kFieldSunken},
      {row(5, 333, 65), "\t被切削材\t", "\tWork\t", kFieldRaised},
      {row(65, 333, 135), "\t精度:0.000\t", "\tPitch:0.000\t", kFieldRaised},
      {row(5, 348, 65), "\t最大Ｘ値", "\tMax-X", kFieldSunken},
      {row(5, 363, 65), "\t最大Ｙ値", "\tMax-Y", kFieldSunken},
      {row(5, 378, 65), "\t最大Ｚ値", "\tMax-Z", kFieldSunken},
      {row(5, 393, 65), "\t最小Ｘ値", "\tMin-X", kFieldSunken},
      {row(5, 408, 65), "\t最小Ｙ値", "\tMin-Y", kFieldSunken},
      {row(5, 423, 65), "\t最小Ｚ値", "\tMin-Z", kFieldSunken},
      {{140, 0, 220, 15}, "\tNCﾃﾞｰﾀ\t", "\tNcdata\t", kFieldSunken},
      {{220, 0, kWidth, 15}, "- 未選択 -", "- Not Selected -", kFieldSunken},
  };
  const char* letters[] = {"X", "Y", "Z"};
  for (int k = 0; k < 3; ++k) {
    // The axis rows step by 15 pixels: for Y, k is 1, so its control point row starts at 52, its
    // measured row at 195 and its two limit rows at 363 and 408.
    const int32_t top = 37 + 15 * k;
    const std::string box = std::string("\t") + letters[k];
    // At start-up the measured point is shown in work coordinates, which adds the "w"; the control
    // point's box has the bare letter for the same case.
    const std::string measured_box = box + "w";
    f.push_back({row(5, top, 20), "\t+", "\t+", kFieldRaised});
    f.push_back({row(20, top, 35), "\t-", "\t-", kFieldRaised});
    f.push_back({row(35, top, 65), box, box, kFieldSunken});
    f.push_back({row(65, top, 135), "\t\t    0.000", "\t\t    0.000", kFieldSunken});
    f.push_back({row(5, 180 + 15 * k, 65), measured_box, measured_box, kFieldSunken});
    f.push_back({row(65, 180 + 15 * k, 135), "\t-", "\t-", kFieldSunken});
    f.push_back({row(65, 348 + 15 * k, 135), "\tundefined", "\tundefined", kFieldSunken});
    f.push_back({row(65, 393 + 15 * k, 135), "\tundefined", "\tundefined", kFieldSunken});
  }
  // Rows 5 to 11 start at 225 to 315, beside the labels from the X increment to the three-point
  // radius. They hold dashes because no point has been measured yet.
  for (int r = 5; r <= 11; ++r) f.push_back({row(65, 150 + 15 * r, 135), "\t-", "\t-", kFieldSunken});
  return f;
}

TEST_F(CommandPanelTest, every_field_at_start_up_in_both_languages) {
  const std::vector<Field> fields = start_up_fields();
  for (int english : {0, 1}) {
    english_messages = english;
    // Without this the Japanese fields of the first pass would still be in the log and could hide
    // a field missing from the second.
    command_panel.log.clear();
    draw_command_panel();
    for (const Field& f : fields) {
      const PanelDraw* d = drawn(f.rect);
      ASSERT_NE(d, nullptr) << f.english << " at " << f.rect.left << "," << f.rect.top;
      EXPECT_EQ(d->text, english ? f.english : f.japanese) << f.rect.left << "," << f.rect.top;
      EXPECT_EQ(d->style, f.style) << f.english;
    }
    // Nothing else but the controller name; no GET or PUT without the
    // offsets plug-in.
    for (const PanelDraw& d : command_panel.log) {
      // The controller's name is let through here but not checked, as it is missing from the field
      // list; the next test looks at its text and colours.
      bool listed = d.rect == SurfaceRect{5, 5, 135, 20};
      for (const Field& f : fields) listed = listed || f.rect == d.rect;
      EXPECT_TRUE(listed) << d.text << " at " << d.rect.left << "," << d.rect.top;
    }
  }
  // The whole drawing reached the screen in one flush.
  EXPECT_EQ(flushes(), 2u);
  EXPECT_EQ(last_flush(), (SurfaceRect{0, 0, kWidth, kHeight}));
}

// Covers the two parts of the panel that depend on outside settings: the name from the controller
// table, drawn as plain text in its own colours, and the GET and PUT buttons, present only for the
// entries the plug-in reports.
TEST_F(CommandPanelTest, controller_name_in_its_colours_and_the_offset_plugin_buttons) {
  controller_settings.name = "HANUC 0M";
  controller_settings.name_text_color = {0, 0, 255};
  draw_command_panel();
  const PanelDraw* name = drawn(SurfaceRect{5, 5, 135, 20});
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text, "HANUC 0M");
  EXPECT_EQ(name->style, kPanelPlainText);
  EXPECT_EQ(name->color, surface_rgb(0, 0, 255));
  // Centred: the opaque box of its extent (8 characters) in NAME COLOR's
  // background, in the middle of the rectangle.
  const int32_t x0 = 5 + (130 - 8 * kCharWidth) / 2;
  // With eight characters the box is 48 pixels wide and starts at 5 + (130 - 48) / 2 = 46, so
  // columns 46 and 93 are its ends and 45 lies outside. The test sets only the text colour; the
  // yellow is the background already in the settings.
  EXPECT_EQ(surface_pixel(test_window, x0, 6), surface_rgb(255, 255, 0));
  EXPECT_EQ(surface_pixel(test_window, x0 + 8 * kCharWidth - 1, 6), surface_rgb(255, 255, 0));
  EXPECT_NE(surface_pixel(test_window, x0 - 1, 6), surface_rgb(255, 255, 0));
  for (int32_t entries : {1, 2, 3}) {  // GET, PUT, both
    // Static storage lets the lambda read the value without capturing it, and each pass changes
    // what the one function returns.
    static int32_t given;
    given = entries;
    set_offsets_plugin_entries_for_test([] { return given; });
    // A button drawn in an earlier pass must not be found again: GET from entries 1 would
    // otherwise count for entries 2.
    command_panel.log.clear();
    draw_command_panel();
    EXPECT_EQ(drawn(row(71, 97, 103)) != nullptr, (entries & kOffsetsGet) != 0);
    EXPECT_EQ(drawn(row(103, 97, 135)) != nullptr, (entries & kOffsetsPut) != 0);
    if (entries & kOffsetsGet) {
      EXPECT_EQ(text_in(row(71, 97, 103)), "\tGET");
    }
    if (entries & kOffsetsPut) {
      EXPECT_EQ(style_in(row(103, 97, 135)), kFieldRaised);
    }
  }
}

// The stored control point is in work coordinates; the machine display adds the program origin
// axis by axis, and UNIT decides only the number of decimals.
TEST_F(CommandPanelTest, control_point_by_unit_and_coordinate_system) {
  struct Case {
    int32_t unit;
    int32_t display;  // 1 work, 0 machine coordinates
    const char* x;
    const char* y;
    const char* z;
    const char* box;
  };
  // For X the machine value is 1.5 + 100 = 101.5, for Z it is 10 - 50 = -40. UNIT 100, 1000 and
  // 10000 give two, three and four decimals, and the unlisted value 1 falls to four.
  const Case cases[] = {
      {1000, 1, "\t\t    1.500", "\t\t   -2.250", "\t\t   10.000", "\tX"},
      {1000, 0, "\t\t  101.500", "\t\t  197.750", "\t\t  -40.000", "\tXm"},
      {100, 1, "\t\t    1.50", "\t\t   -2.25", "\t\t   10.00", "\tX"},
      {10000, 1, "\t\t    1.5000", "\t\t   -2.2500", "\t\t   10.0000", "\tX"},
      {10000, 0, "\t\t  101.5000", "\t\t  197.7500", "\t\t  -40.0000", "\tXm"},
      {1, 1, "\t\t    1.5000", "\t\t   -2.2500", "\t\t   10.0000", "\tX"},
  };
  control_point = Vec3{1.5, -2.25, 10.0};
  modal_state.program_origin = Vec3{100.0, 200.0, -50.0};
  for (const Case& c : cases) {
    controller_settings.unit = c.unit;
    command_panel.control_point_display = c.display;
    command_panel.log.clear();
    draw_command_panel();
    EXPECT_EQ(text_in(row(65, 37, 135)), c.x) << c.unit << " " << c.display;
    EXPECT_EQ(text_in(row(65, 52, 135)), c.y) << c.unit;
    EXPECT_EQ(text_in(row(65, 67, 135)), c.z) << c.unit;
    EXPECT_EQ(text_in(row(35, 37, 65)), c.box);
  }
}

TEST_F(CommandPanelTest, position_panel_during_a_run_redraws_only_the_moving_axes) {
  // Start and end differ in X alone, so with argument 7 only the X row is drawn. The number shown
  // is the control point's 1, not an end of the block.
  motion_block.start = Vec3{0, 5, 1};
  motion_block.end = Vec3{3, 5, 1};
  control_point = Vec3{1, 5, 1};
  draw_position_panel(7);
  ASSERT_EQ(command_panel.log.size(), 1u);
  EXPECT_EQ(command_panel.log[0].rect, row(65, 37, 135));
  EXPECT_EQ(command_panel.log[0].text, "\t\t    1.000");
  EXPECT_EQ(flushes(), 1u);
  EXPECT_EQ(last_flush(), row(65, 37, 135));
  command_panel.log.clear();
  // Argument 1 draws all three rows, whether the axis moves or not. Their common flush runs from
  // 37 to 82, three rows of 15 pixels.
  draw_position_panel(1);
  EXPECT_EQ(command_panel.log.size(), 3u);
  // One flush for the three rows together.
  EXPECT_EQ(flushes(), 2u);
  EXPECT_EQ(last_flush(), (SurfaceRect{65, 37, 135, 82}));
}

// Follows one group of buttons through its states: the stop modes with at most one button down,
// then GO and ESC without a run, while suspended, while waiting and when their key is taken.
TEST_F(CommandPanelTest, stop_mode_buttons_and_go_esc) {
  const SurfaceRect m01 = row(5, 117, 48), single = row(48, 117, 91), define = row(91, 117, 135),
                    none = row(5, 132, 55), go = row(55, 132, 95), esc = row(95, 132, 135);
  // StopMode -> which button is sunken (NORMAL has none).
  const std::vector<std::pair<int32_t, std::vector<SurfaceRect>>> modes = {
      {kStopModeNone, {none}}, {kStopModeNormal, {}}, {kStopModeM01, {m01}},
      {kStopModeSingle, {single}}, {kStopModeDefine, {define}}};
  for (const auto& [mode, pressed] : modes) {
    run_state.stop_mode = mode;
    command_panel.log.clear();
    draw_stop_mode_buttons();
    for (const SurfaceRect& b : {m01, single, define, none}) {
      // The emptiness test has to come first, because the normal mode lists no button and
      // pressed[0] would not exist.
      const bool down = !pressed.empty() && pressed[0] == b;
      EXPECT_EQ(style_in(b), down ? kFieldSunken : kFieldRaised) << mode << " at " << b.left << "," << b.top;
    }
  }
  // GO and ESC: blank while no run is suspended.
  EXPECT_EQ(style_in(go), kFieldRtlReading);
  // Read from the last pass of the loop above: drawing the stop-mode buttons draws GO and ESC as
  // well.
  EXPECT_EQ(text_in(esc), "\t ");
  // Suspended: by the blink phase; nothing while waiting for another program.
  run_state.run_mode = kRunRealCutting;
  // Together with the run mode this makes the run a suspended one, which is what brings GO and ESC
  // onto the panel.
  nc_reader.line_held = 1;
  struct Blink {
    int32_t phase, waiting;
    const char* go;
    const char* esc;
  };
  // In the off phase the text goes but the field stays raised, unlike the flat blank without a
  // run. While waiting, the two fields are not drawn at all, so the null texts mean no log entry
  // rather than an empty text.
  for (const Blink& b : {Blink{1, 0, "\tGO", "\tESC"}, Blink{0, 0, "\t", "\t"}, Blink{1, 1, nullptr, nullptr}}) {
    run_state.blink_phase = b.phase;
    run_state.waiting = b.waiting;
    command_panel.log.clear();
    draw_stop_mode_buttons();
    if (b.go == nullptr) {
      EXPECT_EQ(drawn(go), nullptr);
      EXPECT_EQ(drawn(esc), nullptr);
      continue;
    }
    EXPECT_EQ(text_in(go), b.go);
    EXPECT_EQ(text_in(esc), b.esc);
    EXPECT_EQ(style_in(go), kFieldRaised);
  }
  // The key taken: its field sunken.
  command_panel.log.clear();
  // The text itself picks the field to draw. The waiting flag is still set from the last case, and
  // this call draws all the same.
  draw_run_field("\tESC");
  EXPECT_EQ(text_in(esc), "\tESC");
  EXPECT_EQ(style_in(esc), kFieldSunken);
  draw_run_field("\tGO");
  EXPECT_EQ(style_in(go), kFieldSunken);
}

// Runs the status line through its states in a fixed order, since one state changes a record that
// a later one shows.
TEST_F(CommandPanelTest, status_bar_in_each_state) {
  const SurfaceRect label{140, 0, 220, 15}, value{220, 0, kWidth, 15};
  nc_reader.path = "/work/bracket.nc";
  struct Case {
    int32_t state;
    int english;
    const char* label;
    const char* value;
  };
  // Starts at 42 so that the change is visible: the path state sets it to 1, and the run line case
  // after it must show 1. Moving that case to the front would make it show 42.
  status_bar.shown_line_number = 42;
  status_bar.line_text = "G01 X10. F300";
  const Case cases[] = {
      {kStatusNotSelected, 0, "\tNCﾃﾞｰﾀ\t", "- 未選択 -"},
      {kStatusNotSelected, 1, "\tNcdata\t", "- Not Selected -"},
      {kStatusNcPath, 1, "\tNcdata\t", "/work/bracket.nc"},
      {kStatusRunLine, 0, "\t\t1:", "G01 X10. F300"},  // state 1 set the shown line to 1
      {kStatusPickNone, 0, "", "-"},
      {kStatusSearchBlink, 1, "", ""},
  };
  for (const Case& c : cases) {
    english_messages = c.english;
    status_bar.state = c.state;
    // Given again in each pass, so that a state which clears the picked line can be told from one
    // that leaves it.
    status_bar.picked_line = 9;
    command_panel.log.clear();
    draw_status_bar();
    EXPECT_EQ(text_in(label), c.label) << c.state;
    EXPECT_EQ(text_in(value), c.value) << c.state;
    EXPECT_EQ(style_in(label), kFieldSunken);
    EXPECT_EQ(style_in(value), kFieldSunken);
    // States 1, 2 and 4 clear the picked line.
    const bool clears = c.state == kStatusNcPath || c.state == kStatusRunLine || c.state == kStatusPickNone;
    EXPECT_EQ(status_bar.picked_line, clears ? 0 : 9) << c.state;
    EXPECT_EQ(status_bar.split, 220);
  }
  EXPECT_EQ(status_bar.shown_line_number, 1);
}

// The label holds the program's name inside a sub-program, so the border between label and value
// moves right for long names, and the line number moves into the value field.
TEST_F(CommandPanelTest, run_line_in_a_sub_program_moves_the_split_and_back) {
  status_bar.state = kStatusRunLine;
  status_bar.shown_line_number = 3;
  status_bar.line_text = "G00 Z5.";
  nc_reader.level = 1;
  struct Case {
    std::string name;
    int32_t split;
  };
  // Six pixels a character: 8 characters give 48 + 150, below 220.
  for (const Case& c : {Case{"O1234.nc", 220}, Case{"a-long-sub-name.nc", 258}, Case{"ﾒｲﾝ工具交換プログラム.nc", 240}}) {
    // The split is the text width plus 150, but at least 220: 18 characters give 108 + 150 = 258,
    // and the mixed Japanese name with 15 characters gives 90 + 150 = 240. Counting its bytes
    // instead would push the border much further.
    nc_reader.levels[1].name = c.name;
    command_panel.log.clear();
    draw_status_bar();
    EXPECT_EQ(status_bar.split, c.split) << c.name;
    EXPECT_EQ(text_in(SurfaceRect{140, 0, c.split, 15}), "\t\t" + c.name);
    EXPECT_EQ(text_in(SurfaceRect{c.split, 0, kWidth, 15}), "       3:G00 Z5.");
  }
  // A window narrower than the split: the label is cut at the window's
  // edge and the value field, empty, is not drawn.
  resize_surface(test_window, 250, 100, kSentinel);
  nc_reader.levels[1].name = "a-long-sub-name.nc";
  command_panel.log.clear();
  draw_status_bar();
  EXPECT_EQ(status_bar.split, 258);
  ASSERT_EQ(command_panel.log.size(), 1u);
  // The log keeps the rectangle as it was asked for, up to 258, while the flush is cut to the
  // window's 250 columns.
  EXPECT_EQ(command_panel.log[0].rect, (SurfaceRect{140, 0, 258, 15}));
  EXPECT_EQ(last_flush(), (SurfaceRect{140, 0, 250, 15}));
  // Back at level 0 the name no longer counts: the split returns to 220 and the line number to the
  // label.
  nc_reader.level = 0;
  status_bar.shown_line_number = 17;
  resize_surface(test_window, kWidth, kHeight, kSentinel);
  command_panel.log.clear();
  draw_status_bar();
  EXPECT_EQ(status_bar.split, 220);
  EXPECT_EQ(text_in(SurfaceRect{140, 0, 220, 15}), "\t\t17:");
  EXPECT_EQ(text_in(SurfaceRect{220, 0, kWidth, 15}), "G00 Z5.");
}

// The run line has three sources: the status line's own record, the look-ahead queue while it is
// active, and the current block's motion when a reader plug-in supplies the program.
TEST_F(CommandPanelTest, run_line_from_the_lookahead_queue_and_from_a_reader_plugin) {
  status_bar.state = kStatusRunLine;
  status_bar.shown_line_number = 3;
  status_bar.line_text = "G00 Z5.";
  controller_settings.pre_read = 4;
  compensation_state.lines = {LookaheadLine{12, "G41 D1 X5.\n"}, LookaheadLine{13, "G01 Y8.\n"}};
  compensation_state.queue_active = 1;
  compensation_state.line_position = 2;
  draw_status_bar();
  EXPECT_EQ(text_in(SurfaceRect{140, 0, 220, 15}), "\t\t13:");
  EXPECT_EQ(text_in(SurfaceRect{220, 0, kWidth, 15}), "G01 Y8.");
  // A reader plug-in: the block's motion instead of a line.
  const plugin_fixture::SampleReader reader;
  // With the sample reader in place this path makes the value field describe motion_block. A rapid
  // move has no feed part, and a motion type that is neither line nor arc is named OTHER.
  nc_reader.path = "prog.kvp";
  motion_block.target = Vec3{10, -2.5, 0.125};
  motion_block.feed = 300;
  const std::vector<std::pair<int32_t, std::string>> motions = {
      {kMotionRapid, "RAPID:   10.000,   -2.500,    0.125"},
      {kMotionLine, "LINE:   10.000,   -2.500,    0.125 , FEED=  300.000"},
      {kMotionArcCw, "ARC(CW):   10.000,   -2.500,    0.125 , FEED=  300.000"},
      {kMotionArcCcw, "ARC(CCW):   10.000,   -2.500,    0.125 , FEED=  300.000"},
      {kMotionNurbs, "OTHER:   10.000,   -2.500,    0.125 , FEED=  300.000"}};
  for (const auto& [type, text] : motions) {
    motion_block.motion_type = type;
    draw_status_bar();
    EXPECT_EQ(text_in(SurfaceRect{220, 0, kWidth, 15}), text);
  }
}

// The sign of the picked line carries the kind: positive is a line of the main program, negative
// one of a sub-program, and the number shown is its size without the sign.
TEST_F(CommandPanelTest, nc_line_search_shows_main_lines_red_and_sub_program_lines_yellow) {
  status_bar.state = kStatusSearchLine;
  status_bar.line_text = "X12.5 Y3.";
  // The plain texts go one pixel inside each field, so they have rectangles of their own in the
  // log and leave the borders standing.
  const SurfaceRect label_inside{141, 1, 219, 14}, value_inside{221, 1, kWidth - 1, 14};
  struct Case {
    int32_t picked;
    const char* text;
    uint32_t color;
  };
  // INT32_MIN is the edge case: its positive counterpart, 2147483648, does not fit 32 bits, so the
  // sign has to be removed in a wider type.
  for (const Case& c : {Case{25, "25: ", surface_rgb(255, 0, 0)}, Case{-7, "7: ", surface_rgb(255, 255, 0)},
                        Case{INT32_MIN, "2147483648: ", surface_rgb(255, 255, 0)}}) {
    status_bar.picked_line = c.picked;
    command_panel.log.clear();
    draw_status_bar();
    // Both fields cleared first, then the plain texts.
    EXPECT_EQ(text_in(SurfaceRect{140, 0, 220, 15}), "");
    const PanelDraw* label = drawn(label_inside);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, c.text);
    EXPECT_EQ(label->color, c.color);
    EXPECT_EQ(text_in(value_inside), "X12.5 Y3.");
    EXPECT_EQ(status_bar.picked_line, c.picked);
  }
  const plugin_fixture::SampleReader reader;
  nc_reader.path = "prog.kvp";
  // In a search the motion comes from the panel's found values, not from motion_block as it does
  // during a run.
  command_panel.found_motion_type = kMotionArcCw;
  command_panel.found_target = Vec3{1, 2, 3};
  draw_status_bar();
  EXPECT_EQ(text_in(SurfaceRect{220, 0, kWidth, 15}), "ARC(CW)      1.000,    2.000,    3.000");
}

// Walks the measured rows from no points to a full set, with the special texts for very large
// radii and the switch between work and machine coordinates.
TEST_F(CommandPanelTest, measured_data_rows) {
  // Turns a row number into its rectangle: row 2 starts at 180 and holds the X value, row 11
  // starts at 315 and holds the three-point radius.
  const auto value = [](int r) { return row(65, 150 + 15 * r, 135); };
  MeasuredPanelValues& m = command_panel.measured;
  // No points: dashes, but the difference measuring (mouse mode 5) shows
  // the point.
  m.point = Vec3{1, 2, 3};
  draw_command_panel();
  EXPECT_EQ(text_in(value(2)), "\t-");
  EXPECT_EQ(text_in(value(11)), "\t-");
  // The count is still 0, yet in this mode the X row shows 1.000 instead of a dash.
  mouse_interaction.mouse_mode = 5;
  draw_measured_point_panel();
  EXPECT_EQ(text_in(value(2)), "\t\t    1.000");
  mouse_interaction.mouse_mode = 0;
  // Machine coordinates add the program origin; the letter boxes follow.
  m.count = 3;
  m.delta = Vec3{0.5, -0.25, 0};
  m.distance = 0.559;
  modal_state.program_origin = Vec3{10, 20, 30};
  struct Radii {
    double x, y, three;
    const char* rx;
    const char* ry;
    const char* r3;
  };
  // The values sit on the limits: 10000 and -10000 already read as a plane while -9999.5 is still
  // printed, 100000 reads as a line, and a three-point radius of 0 becomes a dash.
  for (const Radii& r : {Radii{10000.0, -9999.5, 100000.0, "\t*PLANE*", "\t\t-9999.500", "\t*LINE*"},
                         Radii{-10000.0, 25.0, 0.0, "\t*PLANE*", "\t\t   25.000", "\t-"},
                         Radii{12.5, -12.5, -40.0, "\t\t   12.500", "\t\t  -12.500", "\t\t  -40.000"}}) {
    m.radius_x = r.x;
    m.radius_y = r.y;
    m.radius_3pt = r.three;
    draw_measured_distance_panel();
    EXPECT_EQ(text_in(value(9)), r.rx);
    EXPECT_EQ(text_in(value(10)), r.ry);
    EXPECT_EQ(text_in(value(11)), r.r3);
  }
  EXPECT_EQ(text_in(value(5)), "\t\t    0.500");
  EXPECT_EQ(text_in(value(6)), "\t\t   -0.250");
  EXPECT_EQ(text_in(value(8)), "\t\t    0.559");
  // Y is 2 in work coordinates and 2 + 20 = 22 in machine coordinates; the letter box changes from
  // w to m with it.
  for (int display : {1, 0}) {
    command_panel.measured_display = display;
    modal_state.work_system = 1;
    draw_measured_point_panel();
    draw_axis_label_boxes2();
    EXPECT_EQ(text_in(value(1)), "\t\t    3");
    EXPECT_EQ(text_in(value(3)), display ? "\t\t    2.000" : "\t\t   22.000");
    EXPECT_EQ(text_in(row(5, 195, 65)), display ? "\tYw" : "\tYm");
  }
  // The work coordinate system 0 (external offset only) shows "m".
  command_panel.measured_display = 1;
  // The work display is on, but system 0 still gets the machine letter, so the box depends on both
  // settings.
  modal_state.work_system = 0;
  draw_axis_label_boxes2();
  EXPECT_EQ(text_in(row(5, 180, 65)), "\tXm");
}

TEST_F(CommandPanelTest, measured_pair_values_by_code) {
  // These are rows 7 and 8, otherwise used for the Z increment and the distance; the pair values
  // are drawn over them.
  const SurfaceRect r7 = row(65, 255, 135), r8 = row(65, 270, 135);
  // Code 0 prints both values with five decimals, so 4e-6 rounds down to 0.00000. Code 1 gives a
  // dash, code 2 the word none, and code 3 draws nothing.
  draw_measured_pair_values(0, 4e-6f, -0.125f);
  EXPECT_EQ(text_in(r7), "\t\t   0.00000");
  EXPECT_EQ(text_in(r8), "\t\t  -0.12500");
  draw_measured_pair_values(1, 0, 0);
  EXPECT_EQ(text_in(r7), "\t-");
  draw_measured_pair_values(2, 0, 0);
  EXPECT_EQ(text_in(r8), "\tnone");
  command_panel.log.clear();
  draw_measured_pair_values(3, 1, 1);
  EXPECT_TRUE(command_panel.log.empty());
}

TEST_F(CommandPanelTest, work_limits_and_pitch) {
  work_grid.work_state = kWorkDefined;
  // The counts include both edges, so the size is one step less: the largest X is -25 + 100 * 0.5
  // = 25 and the largest Y is 10 + 50 * 0.5 = 35.
  work_grid.nx = 101;
  work_grid.ny = 51;
  work_grid.pitch = 0.5;
  work_grid.origin_x = -25;
  work_grid.origin_y = 10;
  work_grid.top_z = 0;
  work_grid.bottom_z = -30;
  draw_command_panel();
  const char* expected[] = {"\t\t   25.000", "\t\t   35.000", "\t\t    0.000",
                            "\t\t  -25.000", "\t\t   10.000", "\t\t  -30.000"};
  // The six rows start at 348 to 423, the three largest values first and then the three smallest.
  for (int w = 1; w <= 6; ++w) EXPECT_EQ(text_in(row(65, 333 + 15 * w, 135)), expected[w - 1]) << w;
  EXPECT_EQ(text_in(row(65, 333, 135)), "\t精度:0.500\t");
}

// Two separate conditions silence the drawing, and each is tried with the other one absent.
TEST_F(CommandPanelTest, nothing_is_drawn_in_batch_mode_or_without_a_window_image) {
  command_line_options.batch = 1;
  draw_command_panel();
  draw_status_bar();
  draw_position_panel(1);
  draw_stop_mode_buttons();
  EXPECT_TRUE(command_panel.log.empty());
  command_line_options.batch = 0;
  headless_ui().window_image = nullptr;
  draw_command_panel();
  EXPECT_TRUE(command_panel.log.empty());
  // The flush list was not cleared between the two halves, so zero holds for both.
  EXPECT_EQ(flushes(), 0u);
  for (uint32_t p : test_window.pixels) ASSERT_EQ(p, kSentinel);
}

TEST_F(CommandPanelTest, fields_paint_only_inside_their_rectangles) {
  // Each field drawn alone on a blank image: no pixel outside it changes,
  // and together they paint the panel and the line above the view only.
  set_offsets_plugin_entries_for_test([] { return kOffsetsGet | kOffsetsPut; });
  draw_command_panel();
  // A copy is needed because the drawings in the loop add to the log, which would move the entries
  // being walked through.
  const std::vector<PanelDraw> fields = command_panel.log;
  for (const PanelDraw& f : fields) {
    resize_surface(test_window, kWidth, kHeight, kSentinel);
    // The log mixes two kinds of entry, so each is repeated by the function that suits it: plain
    // text through the text routine, the others as bordered fields.
    if (f.style == kPanelPlainText) draw_field_text(f.rect, f.text, f.color, 0, kAlignCentre, false);
    else draw_status_field(f.rect, f.text, f.style);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool inside = x >= f.rect.left && x < f.rect.right && y >= f.rect.top && y < f.rect.bottom;
        if (!inside) {
          ASSERT_EQ(surface_pixel(test_window, x, y), kSentinel) << f.text << " " << x << "," << y;
        }
      }
  }
  resize_surface(test_window, kWidth, kHeight, kSentinel);
  draw_command_panel();
  // Right of column 140 and below row 15 lies the view's area, which a full drawing of the panel
  // must leave untouched.
  for (int32_t y = 15; y < kHeight; ++y)
    for (int32_t x = 140; x < kWidth; ++x) ASSERT_EQ(surface_pixel(test_window, x, y), kSentinel);
  // Sunken: shadow top-left, highlight bottom-right; raised the other way.
  EXPECT_EQ(surface_pixel(test_window, 65, 37), kFieldShadow);
  // Pixel 134,51 is the last one inside the X value field, whose exclusive edges are 135 and 52.
  EXPECT_EQ(surface_pixel(test_window, 134, 51), kFieldHighlight);
  EXPECT_EQ(surface_pixel(test_window, 5, 22), kFieldHighlight);
  EXPECT_EQ(surface_pixel(test_window, 134, 36), kFieldShadow);
  // GET starts at 71: column 70 shows the panel between the buttons.
  EXPECT_EQ(surface_pixel(test_window, 70, 104), kFieldFace);
}

TEST_F(CommandPanelTest, the_status_line_is_cut_by_whole_characters) {
  // 1 + 3k bytes: 255 falls inside a character.
  std::string line = "N";
  for (int k = 0; k < 100; ++k) line += "工";
  nc_reader.line = line + "\n";
  show_run_line();
  // 84 characters of three bytes and the leading letter make 253 bytes; one more would reach 256
  // and pass the limit of 255.
  EXPECT_EQ(status_bar.line_text.size(), 1u + 3 * 84);
  EXPECT_TRUE(is_valid_utf8(status_bar.line_text));
  // A CP932 line: a lead byte at the cut goes with its character.
  std::string cp932 = "NN";
  // Two letters and 126 two-byte characters make 254 bytes. Byte 255 would be a lead byte without
  // its second half, so it is left out.
  for (int k = 0; k < 200; ++k) cp932 += "\x8D\x48";
  nc_reader.line = cp932 + "\n";
  show_run_line();
  EXPECT_EQ(status_bar.line_text.size(), 254u);
  // A question mark in the converted text would show that half a character had been left at the
  // end.
  EXPECT_EQ(to_display_utf8(status_bar.line_text).find('?'), std::string::npos);
}

TEST_F(CommandPanelTest, the_run_hooks_reach_the_panel) {
  EXPECT_EQ(run_panel_hooks.draw_status_bar, &draw_status_bar);
  // The run's control point waits for the screen's repaint; outside a
  // run's flush throttle that is at once.
  EXPECT_EQ(run_panel_hooks.draw_position_panel, &hold_position_panel);
  // The hook goes to the holding function, not straight to the drawing one. Outside a run it
  // passes the request on at once, so three rows are logged and nothing stays held.
  run_panel_hooks.draw_position_panel(1);
  EXPECT_EQ(command_panel.log.size(), 3u);
  EXPECT_EQ(command_panel.position_held, 0);
}

}  // namespace
