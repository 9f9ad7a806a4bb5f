// A work defined from the NC program's extents, then cut by the program:
// its top is the highest tip at the end of a cutting move, so a program
// whose cutting moves all end at one height gets its floor as the top; the
// definition says so exactly when the run would then cut nothing.
#include <gtest/gtest.h>

#include <string>

#include "core/messages.h"
#include "ui/run_fixture.h"
#include "work/work_define.h"

namespace {

using namespace run_fixture;

class ExtentWork : public RunLoop {};

TEST_F(ExtentWork, the_definition_says_when_the_path_misses_the_work) {
  struct Case {
    const char* what;
    const char* program;
    float z_margin;  // WORK MARGIN(Z)
  };
  // Tool 1 is 40 long; nothing compensates the length.
  const char* const pocket = "%\nG90 G54 T1 M06\nG00 X5. Y10. Z5.\nG01 Z-3. F100\nX25.\nY20.\nG00 Z5.\nM30\n%\n";
  const Case cases[] = {
      {"a pocket 3 deep", pocket, 0.0f},
      {"a pocket 3 deep with a margin above it", pocket, 1.0f},
      {"a pass 50 deep besides one at the top",
       "%\nG90 G54 T1 M06\nG00 X5. Y10. Z5.\nG01 Z0. F100\nX25.\nG00 Z5.\nX5. Y30.\nG01 Z-50.\nX25.\nG00 Z5.\n"
       "M30\n%\n",
       0.0f},
  };
  english_messages = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ini_settings.work_margin[2] = c.z_margin;
    ini_settings.auto_pitch = 0;
    ini_settings.user_pitch = 0.5;
    control_point = {0, 0, 30};
    set_nc_file_path(dir_.write("prog.nc", c.program));
    const std::size_t shown = headless_ui().shown.size();
    ASSERT_EQ(define_work_from_nc_extents(), kWorkDefineOk);
    bool told = false;
    for (std::size_t k = shown; k < headless_ui().shown.size(); ++k)
      told = told || headless_ui().shown[k].text.find("no cutting move goes below it") != std::string::npos;
    const float top = static_cast<float>(work_grid.top_z);
    handle_run_command(kCmdCutAndShow);
    ASSERT_EQ(run_state.run_end_code, 0);
    bool cut = false;
    for (float h : heights()) cut = cut || h < top;
    EXPECT_NE(told, cut) << "told " << told << ", cut " << cut;
  }
  english_messages = 0;
}

}  // namespace
