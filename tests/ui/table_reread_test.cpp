// What a definition table read again shows at once, through the start-up
// wiring: the title names the machine of the new machine table, a new
// controller table repaints the whole window (its name's colours on the
// panel), kvsync's GET and PUT appear on the panel when it takes part, and
// the last contact is forgotten with the tools it belonged to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "core/tool_table.h"
#include "cutting/state.h"
#include "platform/files.h"
#include "platform/surface.h"
#include "platform/ui.h"
#include "ui/window/command_panel.h"
#include "ui/window/main_window.h"
#include "ui/plugin_fixture.h"
#include "ui/state.h"
#include "ui/window/status_bar.h"
#include "view/resources.h"

namespace {

using namespace plugin_fixture;
using namespace run_fixture;

constexpr int32_t kWidth = 800, kHeight = 600;
constexpr uint32_t kSentinel = 0x123456;

int32_t fixed_width(const std::string& text) { return 6 * static_cast<int32_t>(text.size()); }

class TableReread : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    command_line_options.batch = 0;
    reset_english_messages();
    create_gdi_resources();
    resize_surface(window_, kWidth, kHeight, kSentinel);
    headless_ui().window_image = &window_;
    set_status_text_width_for_test(&fixed_width);
    // The check runs only in the folder the program started in.
    startup_paths.startup_directory = current_directory() + "/";
  }
  void TearDown() override {
    headless_ui().window_image = nullptr;
    set_status_text_width_for_test(nullptr);
    delete_gdi_resources();
    headless_ui().shown.clear();  // the reload's notices
    PluginTest::TearDown();
  }
  // The window made, sized and painted once, as the backend does.
  void open_window() {
    create_main_window_state();
    handle_main_window_size(kWidth, kHeight, kSizeRestored);
    send_message({kWmPaint, 0, 0});
  }
  // The table's file rewritten with a later last-write time, then the
  // window activated: the check finds the change.
  void change_on_disk(const TableFile& table, const std::string& contents) {
    const std::string path = table.path;
    dir_.write(path.substr(path.rfind('/') + 1), contents);
    struct timespec times[2] = {{0, UTIME_OMIT}, {++stamp_, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_NE(file_last_write_time(path), table.last_write_time);
    send_message({kWmActivate, kActivateActive, 0});
  }
  int64_t pixels_of(const SurfaceRect& rect, uint32_t color) const {
    int64_t n = 0;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
      for (int32_t x = rect.left; x < rect.right; ++x) n += surface_pixel(window_, x, y) == color;
    return n;
  }
  std::vector<uint32_t> pixels_in(const SurfaceRect& rect) const {
    std::vector<uint32_t> out;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
      for (int32_t x = rect.left; x < rect.right; ++x) out.push_back(surface_pixel(window_, x, y));
    return out;
  }
  Surface window_;
  long stamp_ = 1000000;
};

// The controller's name stands on the panel in the NAME COLOR of the table
// in force: a table changed on disk repaints the whole window, so the old
// colours do not stay.
TEST_F(TableReread, a_changed_controller_table_repaints_the_window_with_its_name_colours) {
  write_tables(
      "NAME(MAX20)= OLD MC\nNAME COLOR= 255,0,0, 255,255,0\nUNIT= 1/1000\nEOR= %\nSTOP OPTION= NONE\n",
      kToolTable, "NAME= Mill\nATC TYPE= DIRECT\n");
  open_window();
  const SurfaceRect name = command_panel.controller_name;
  const uint32_t yellow = surface_rgb(255, 255, 0), blue = surface_rgb(0, 64, 255);
  ASSERT_GT(pixels_of(name, yellow), 0);
  ASSERT_EQ(pixels_of(name, blue), 0);
  headless_ui().flushed.clear();
  change_on_disk(table_file_state.controller_table,
                 "NAME(MAX20)= NEW MC\nNAME COLOR= 0,0,0, 0,64,255\nUNIT= 1/1000\nEOR= %\nSTOP OPTION= NONE\n");
  ASSERT_EQ(controller_settings.name, "NEW MC");
  EXPECT_GT(pixels_of(name, blue), 0);
  EXPECT_EQ(pixels_of(name, yellow), 0);
  // The whole window went to the screen, not only a field.
  bool whole = false;
  for (const SurfaceRect& r : headless_ui().flushed) whole = whole || r == SurfaceRect{0, 0, kWidth, kHeight};
  EXPECT_TRUE(whole);
}

// kvsync renames the machine and enables the exchange when a machine table
// is read: the title names the new machine at once and the panel offers
// GET and PUT without waiting for the next paint.
TEST_F(TableReread, a_changed_machine_table_shows_its_machine_in_the_title_and_kvsyncs_fields) {
  // Read before kvsync is there: no exchange yet, the panel without GET and PUT.
  write_tables(kControllerTable, kToolTable, "NAME= Mill\nATC TYPE= DIRECT\n");
  load({{"kvsync.so", "kvsync.so"}});
  open_window();
  ASSERT_EQ(offsets_plugin_entries(), 0);
  ASSERT_EQ(headless_ui().titles.back().rfind("Mill - ", 0), 0u) << headless_ui().titles.back();
  const SurfaceRect get = command_panel.get, put = command_panel.put;
  const std::vector<uint32_t> get_before = pixels_in(get), put_before = pixels_in(put);
  command_panel.log_enabled = 1;
  command_panel.log.clear();
  change_on_disk(table_file_state.machine_table, "NAME= Lathe\nATC TYPE= DIRECT\n");
  ASSERT_EQ(machine_settings.name, "Lathe (synced)");
  EXPECT_EQ(headless_ui().titles.back().rfind("Lathe (synced) - ", 0), 0u) << headless_ui().titles.back();
  std::vector<std::string> drawn_get, drawn_put;
  for (const PanelDraw& d : command_panel.log) {
    if (d.rect == get) drawn_get.push_back(d.text);
    if (d.rect == put) drawn_put.push_back(d.text);
  }
  EXPECT_EQ(drawn_get, (std::vector<std::string>{"\tGET"}));
  EXPECT_EQ(drawn_put, (std::vector<std::string>{"\tPUT"}));
  EXPECT_NE(pixels_in(get), get_before);
  EXPECT_NE(pixels_in(put), put_before);
}

// Without kvsync the machine table's read leaves the panel as it stands
// (only the tool and the title follow).
TEST_F(TableReread, without_kvsync_a_changed_machine_table_draws_no_panel) {
  write_tables(kControllerTable, kToolTable, "NAME= Mill\nATC TYPE= DIRECT\n");
  open_window();
  command_panel.log_enabled = 1;
  command_panel.log.clear();
  change_on_disk(table_file_state.machine_table, "NAME= Lathe\nATC TYPE= DIRECT\n");
  EXPECT_EQ(headless_ui().titles.back().rfind("Lathe - ", 0), 0u) << headless_ui().titles.back();
  for (const PanelDraw& d : command_panel.log) EXPECT_NE(d.rect, command_panel.controller_name) << d.text;
}

// J swaps the control point with the point of the last limit or
// interference contact while one is recorded. Once the tool table is read
// again the contact's tool may be another tool: J has nothing to go to.
TEST_F(TableReread, a_tool_table_read_again_forgets_the_contact_j_goes_to) {
  define_work({});
  ini_settings.tool_display = 1;
  open_window();
  control_point = {1, 2, 3};
  contact_record.tool_number = 1;
  contact_record.control_point = {7, 8, 9};
  contact_record.nearest_radius = 2.0;
  send_message({kWmKeyDown, 'J', 0});
  ASSERT_EQ(control_point, (Vec3{7, 8, 9}));
  send_message({kWmKeyDown, 'J', 0});
  ASSERT_EQ(control_point, (Vec3{1, 2, 3}));
  change_on_disk(table_file_state.tool_table, kToolTable);
  EXPECT_EQ(contact_record.tool_number, -1);
  send_message({kWmKeyDown, 'J', 0});
  EXPECT_EQ(control_point, (Vec3{1, 2, 3}));
}

}  // namespace
