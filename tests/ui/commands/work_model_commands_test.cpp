// The work model commands through the headless backend: save then load
// round trips for every kind the program reads back, one work whichever
// way the path came (menu, drop, command line), the command line's
// existence rules interactive and unattended, the Basis Model a load
// names and the difference paint against it, and refused files that
// change nothing and say why.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ini_settings.h"
#include "platform/sound.h"
#include "run/control_point.h"
#include "ui/input/input_drop.h"
#include "ui/window/main_window.h"
#include "ui/commands/menu_commands.h"
#include "ui/commands/menu_commands_internal.h"
#include "ui/window/menus.h"
#include "platform/files.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/plugin_fixture.h"
#include "ui/plugins/plugin_host.h"
#include "ui/run_fixture.h"
#include "ui/state.h"
#include "ui/dialogs/work_dialogs.h"
#include "ui/commands/work_model_commands.h"
#include "work/basis_model.h"
#include "work/difference_paint.h"
#include "work/dmf_file.h"
#include "work/state.h"
#include "work/model_swing.h"
#include "work/stl_file.h"
#include "work/work_test_support.h"
#include "work/work_transform.h"
#include "work/work_undo.h"

namespace {

using namespace run_fixture;

// These ids go to dispatch_menu_command. With parameter 0 the tests script a file dialog. A
// nonzero parameter takes the unattended route, where it carries the save kind, merge priority or
// pen, and the path comes from a state field.
constexpr int kCmdLoad = 32784, kCmdSwing = 32850, kCmdFlip = 32785, kCmdSave = 32786, kCmdBasis = 32851,
              kCmdMerge = 32895, kCmdDifference = 32893, kCmdEmphasis = 32894;

// The work dialogs answer OK and leave their records as the test set
// them; the calls are counted.
int dialogs_called = 0;
// Installed as a plain function pointer, so it can't carry state and counts in a namespace
// variable. Tests compare that count to prove that a command opened its dialog exactly once.
int answer_ok(const TestDialogCall&) {
  ++dialogs_called;
  return 1;
}

class WorkModelCommands : public RunLoop {
 protected:
  // The base fixture goes first, because the window and work settings are laid over its state. The
  // log gets a folder of its own, apart from dir_, so log files never mix with the model files a
  // test writes or counts.
  void SetUp() override {
    RunLoop::SetUp();
    ini_settings.target_log_dir = log_dir_.path();
    create_main_window_state();
    resize_main_window(640, 480);
    dialogs_called = 0;
    set_work_dialog_answer_for_test(&answer_ok);
    ini_settings.auto_pitch = 0;
    ini_settings.current_dmf_dir = dir_.path();
  }
  // The dialog answer is removed before the base is torn down, which also clears the replacement
  // that a single test may have installed.
  void TearDown() override {
    set_work_dialog_answer_for_test(nullptr);
    reset_work_state();
    RunLoop::TearDown();
  }
  // A work 0..20 x 0..16 at 0.5 mm, top -5, with a pocket 3 mm deep over
  // x 5..12, y 4..10: flat regions a mesh gives back at every grid point.
  void make_pocket_work() {
    // 20 mm at 0.5 mm gives 41 columns and 16 mm gives 33 rows, since both edges carry points.
    // Later checks rely on the 41.
    define_work(Work{0, 0, 20, 16, 0.5});
    WorkGrid& g = work_grid;
    for (int32_t j = 0; j < g.ny; ++j)
      for (int32_t i = 0; i < g.nx; ++i) {
        // Multiples of 0.5 are exact in a double, so the inclusive limits below hit their edge
        // points reliably: columns 10 to 24 and rows 8 to 20, which makes 195 pocket points.
        const double x = i * g.pitch, y = j * g.pitch;
        if (x >= 5 && x <= 12 && y >= 4 && y <= 10)
          g.current_heights[static_cast<std::size_t>(j) * g.nx + i] = static_cast<float>(kTop - 3);
      }
    // The heights were written straight into the grid, past any cutting code, so the state has to
    // be set by hand.
    g.work_state = kWorkCut;
  }
 public:
  // The command with the command line's path, as the batch driver gives it.
  void from_command_line(int id, const std::string& path, int64_t param = 0) {
    // Both fields must be set before the dispatch: the path alone would not tell the command where
    // it came from. This helper is public because a captureless lambda in the source table calls
    // it through a WorkModelCommands reference, which protected access would forbid.
    menu_command_state.given_path = path;
    menu_command_state.path_from_command_line = 1;
    dispatch_menu_command(id, param);
  }
  // Reads the file afresh at each call, so a test can look at the log after every command.
  std::string log() const { return read_file(log_dir_.file("korvan.log")); }
  TempDir log_dir_;
};

// The height of the work at absolute (x, y), nearest grid point.
float height_at(double x, double y) {
  // Rounds to the nearest point: with origin 0 and pitch 0.5, x = 5.2 gives 10.4 and so column 10.
  // There is no range check, so a caller must keep (x, y) inside the grid.
  const WorkGrid& g = work_grid;
  const auto i = static_cast<int32_t>(std::lround((x - g.origin_x) / g.pitch));
  const auto j = static_cast<int32_t>(std::lround((y - g.origin_y) / g.pitch));
  return g.current_heights[static_cast<std::size_t>(j) * g.nx + i];
}

// Doubles are compared exactly, because the works under test come from the same file and no
// rounding is expected between them. The checks are non-fatal, so one run reports every field that
// differs.
void expect_same_work(const WorkPicture& a, const WorkPicture& b) {
  EXPECT_EQ(a.nx, b.nx);
  EXPECT_EQ(a.ny, b.ny);
  EXPECT_EQ(a.pitch, b.pitch);
  EXPECT_EQ(a.origin_x, b.origin_x);
  EXPECT_EQ(a.origin_y, b.origin_y);
  EXPECT_EQ(a.top_z, b.top_z);
  EXPECT_EQ(a.heights, b.heights);
  EXPECT_EQ(a.attributes, b.attributes);
  EXPECT_EQ(a.control_point, b.control_point);
}

// ---------------------------------------------------------------------------
// The writer against the reader

TEST_F(WorkModelCommands, every_kind_saved_from_the_command_line_loads_back_as_the_saved_work) {
  // The kind is passed on as the save command's parameter. The tolerance also picks the
  // comparison: 0 means the whole grid must match exactly, anything else means points are looked
  // up by position.
  struct Case {
    const char* name;
    int64_t kind;
    double tolerance;  // mm: 0 for the grid formats
  };
  std::vector<Case> cases = {{"round.dmf", 1, 0}, {"text.stl", 2, 1e-4}, {"little.stl", 3, 1e-4},
                             {"big.stl", 4, 1e-4}};
  // The compressed case uses the same kind as plain DMF, so only the file's ending asks for
  // compression. It is added only where the compression API is available.
  if (check_compression_api()) cases.push_back({"packed.dmfz", 1, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built again for every case, since the load at the end of the previous round replaced the
    // work.
    make_pocket_work();
    const WorkPicture saved = take_work_picture();
    // The save gets a full path while the load below gets the bare name, so the round trip also
    // proves that a relative name is looked up in current_dmf_dir.
    work_model_commands.output_path = dir_.file(c.name);
    dispatch_menu_command(kCmdSave, c.kind);
    ASSERT_EQ(work_model_commands.last_result, 1) << log();
    define_work(Work{0, 0, 10, 10, 1.0});  // something else in between
    from_command_line(kCmdLoad, c.name);  // relative: the model folder
    ASSERT_EQ(work_model_commands.last_result, 1) << log();
    // Grid formats store the points themselves, so the size and every height must return bit for
    // bit.
    if (c.tolerance == 0) {
      EXPECT_EQ(work_grid.nx, saved.nx);
      EXPECT_EQ(work_grid.ny, saved.ny);
      EXPECT_EQ(current_heights_copy(), saved.heights);
      continue;
    }
    // A mesh is rasterised again: every saved grid point inside the new
    // box has its height back.
    int64_t compared = 0;
    // The outermost ring of points is left out, because a mesh's border is where rasterising is
    // least certain. Of 41 by 33 points, 39 by 31 remain.
    for (int32_t j = 1; j + 1 < saved.ny; ++j)
      for (int32_t i = 1; i + 1 < saved.nx; ++i) {
        const double x = saved.origin_x + i * saved.pitch, y = saved.origin_y + j * saved.pitch;
        // The box made from the mesh may end before the saved one. Skipping points past its upper
        // edges also keeps height_at inside the array.
        if (x > work_grid.origin_x + (work_grid.nx - 1) * work_grid.pitch || y > work_grid.origin_y + (work_grid.ny - 1) * work_grid.pitch)
          continue;
        // The pocket's walls are sampled on either side; skip them.
        if (std::fabs(x - 5) < 0.6 || std::fabs(x - 12) < 0.6 || std::fabs(y - 4) < 0.6 || std::fabs(y - 10) < 0.6)
          continue;
        // A fatal check, so a wrongly read mesh stops at its first bad point, with the
        // coordinates, instead of reporting hundreds.
        ASSERT_NEAR(height_at(x, y), saved.heights[static_cast<std::size_t>(j) * saved.nx + i], c.tolerance)
            << x << "," << y;
        ++compared;
      }
    // Keeps the loop from passing by skipping nearly everything. At most 33 by 25 = 825 points can
    // be compared, and more than 1353 / 2 = 676 must be.
    EXPECT_GT(compared, saved.nx * saved.ny / 2);
  }
}

TEST_F(WorkModelCommands, a_dmf_name_holding_a_compressed_file_loads_and_leaves_no_file_beside_it) {
  if (!check_compression_api()) GTEST_SKIP() << "no LZMS codec";
  make_pocket_work();
  const WorkPicture saved = take_work_picture();
  ASSERT_EQ(save_work_model(kModelDmf, dir_.file("packed.dmfz")), 1);
  // The rename leaves compressed bytes under a plain ending, so a load that trusted the name would
  // read them as an ordinary DMF and fail.
  std::filesystem::rename(dir_.file("packed.dmfz"), dir_.file("really.dmf"));
  // Counted after the rename and before the load, so an unpacked copy left in this folder would
  // show as one entry more.
  const auto files_before = std::distance(std::filesystem::directory_iterator(dir_.path()), {});
  define_work(Work{0, 0, 10, 10, 1.0});
  ASSERT_EQ(load_work_model(dir_.file("really.dmf"), 0), 1);
  EXPECT_EQ(current_heights_copy(), saved.heights);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), files_before);
}

TEST_F(WorkModelCommands, a_menu_save_to_a_dmfz_name_writes_a_compressed_file_that_loads_back) {
  if (!check_compression_api()) GTEST_SKIP() << "no LZMS codec";
  make_pocket_work();
  const WorkPicture saved = take_work_picture();
  // Scripts the next file dialog: accepted, with this path and filter 1. The ending is in
  // capitals, so the test also holds the program to ignoring case when it picks compression.
  headless_ui().scripted_files.push_back({true, dir_.file("menu.DMFZ"), 1});
  dispatch_menu_command(kCmdSave, 0);
  ASSERT_EQ(work_model_commands.last_result, 1);
  // The round trip below would succeed for an uncompressed file too, so the compression is checked
  // on its own.
  EXPECT_EQ(is_compressed_model_file(dir_.file("menu.DMFZ")), 1);
  define_work(Work{0, 0, 10, 10, 1.0});
  headless_ui().scripted_files.push_back({true, dir_.file("menu.DMFZ"), 1});
  dispatch_menu_command(kCmdLoad, 0);
  ASSERT_EQ(work_model_commands.last_result, 1);
  EXPECT_EQ(current_heights_copy(), saved.heights);
}

// The format a saved file holds, told by its bytes with the readers.
enum SavedFormat : int { kSavedDmf, kSavedDmfz, kSavedStlText, kSavedStlLittle, kSavedStlBig, kSavedVrmlFaces, kSavedVrmlGrid };

// Judges a file by its contents, because its name may carry any ending. For the two DMF formats it
// loads the file, which replaces the current work, so callers must take their picture beforehand.
void expect_saved_format(const std::string& path, SavedFormat format, const WorkPicture& saved) {
  std::string bytes;
  ASSERT_TRUE(read_whole_file(path, bytes)) << path;
  switch (format) {
    case kSavedDmf:
    case kSavedDmfz: {
      EXPECT_EQ(is_compressed_model_file(path), format == kSavedDmfz ? 1 : 0);
      // The grid reader takes it back as the saved work, whatever its name.
      define_work(Work{0, 0, 10, 10, 1.0});
      // The loader is given a copy with a known ending added, so that even cut10.bak can be read
      // back, as cut10.bak.dmf. The copy is removed again after the load.
      const std::string as_dmf = path + (format == kSavedDmfz ? ".dmfz" : ".dmf");
      std::filesystem::copy_file(path, as_dmf);
      ASSERT_EQ(load_work_model(as_dmf, 0), 1);
      std::filesystem::remove(as_dmf);
      EXPECT_EQ(current_heights_copy(), saved.heights);
      break;
    }
    case kSavedStlText: EXPECT_EQ(detect_stl_kind(path), kModelStlText); break;
    case kSavedStlLittle: EXPECT_EQ(detect_stl_kind(path), kModelStlBinary); break;
    case kSavedStlBig: EXPECT_EQ(detect_stl_kind(path), kModelStlBinaryBig); break;
    case kSavedVrmlFaces:
    case kSavedVrmlGrid:
      // Searching backwards from position 0 can only match at the very start, so this is a prefix
      // test. The node name below then tells facets from points.
      EXPECT_EQ(bytes.rfind("#VRML V2.0 utf8", 0), 0u);
      EXPECT_NE(bytes.find(format == kSavedVrmlFaces ? "IndexedFaceSet" : "ElevationGrid"), std::string::npos);
      break;
  }
}

// A name typed in the save dialog with an ending the program knows is
// written in that format, whichever filter is chosen; the chosen filter
// decides between its own variants and for endings nobody knows.
TEST_F(WorkModelCommands, a_menu_save_writes_the_format_its_typed_ending_names) {
  struct Case {
    int filter;  // 1 DMF, 2 STL text, 3 STL Intel, 4 STL Motorola, 5 VRML facets, 6 VRML points
    const char* typed;
    const char* written;  // the file's name
    SavedFormat format;
  };
  // A known ending beats the filter: filter 2 with cut5.dmf writes DMF. A filter of the same
  // family still picks the variant, so .stl under filter 3 is the Intel form, while under filter 1
  // or 6 it falls back to text. Unknown endings such as .txt or .d keep their name and take the
  // filter's format. Only a name with no ending gets one added, as cut12 becomes cut12.STL.
  std::vector<Case> cases = {
      {1, "cut1.stl", "cut1.stl", kSavedStlText},
      {1, "CUT2.STL", "CUT2.STL", kSavedStlText},
      {3, "cut3.stl", "cut3.stl", kSavedStlLittle},
      {4, "cut4.Stl", "cut4.Stl", kSavedStlBig},
      {2, "cut5.dmf", "cut5.dmf", kSavedDmf},
      {1, "cut6.wrl", "cut6.wrl", kSavedVrmlFaces},
      {6, "cut7.WRL", "cut7.WRL", kSavedVrmlGrid},
      {5, "cut8.wrl", "cut8.wrl", kSavedVrmlFaces},
      {6, "cut9.stl", "cut9.stl", kSavedStlText},
      {1, "cut10.bak", "cut10.bak", kSavedDmf},
      {3, "cut11.txt", "cut11.txt", kSavedStlLittle},
      {2, "cut12", "cut12.STL", kSavedStlText},
      {1, "cut.13.d", "cut.13.d", kSavedDmf},
  };
  if (check_compression_api()) cases.push_back({2, "cut14.dmfz", "cut14.dmfz", kSavedDmfz});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " with filter " + std::to_string(c.filter));
    make_pocket_work();
    const WorkPicture saved = take_work_picture();
    // Clears scripts and boxes of the previous case, so the unused-script check at the end of the
    // round speaks for this case alone.
    reset_headless_ui();
    headless_ui().scripted_files.push_back({true, dir_.file(c.typed), c.filter});
    dispatch_menu_command(kCmdSave, 0);
    ASSERT_EQ(work_model_commands.last_result, 1) << log();
    // Looks for the name in written, not typed, since the two differ when the program adds the
    // ending.
    expect_saved_format(dir_.file(c.written), c.format, saved);
    // The dialog shows the filter chosen in it next time.
    EXPECT_EQ(file_dialog_state.save_filter[0], c.filter);
    // An empty answer means the scripted dialog was really opened and used up.
    EXPECT_EQ(describe_unused_ui_scripts(), "");
  }
}

// ---------------------------------------------------------------------------
// One work whichever way the path came

TEST_F(WorkModelCommands, menu_drop_and_command_line_load_the_work_the_reader_loads_directly) {
  make_pocket_work();
  const std::string path = dir_.file("same.dmf");
  ASSERT_EQ(save_work_model(kModelDmf, path), 1);
  // Sound has to be on, because the sound played is one of the things compared between the
  // sources.
  ini_settings.sound = 1;
  // The reader alone, with the control point by BOX-TOP.
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk);
  // The reader by itself does not apply the command's control point rule, so the expected point,
  // the grid's origin corner at the top of the work, is set here.
  move_control_point(Vec3{work_grid.origin_x, work_grid.origin_y, work_grid.top_z});
  const WorkPicture direct = take_work_picture();
  struct Source {
    const char* name;
    // A plain function pointer, so the lambdas below capture nothing and receive the fixture as an
    // argument.
    void (*load)(WorkModelCommands& t, const std::string& path);
  };
  const Source sources[] = {
      {"menu",
       [](WorkModelCommands&, const std::string& p) {
         headless_ui().scripted_files.push_back({true, p, 1});
         dispatch_menu_command(kCmdLoad, 0);
       }},
      {"drop", [](WorkModelCommands&, const std::string& p) { handle_dropped_files({p}); }},
      {"drop, relative", [](WorkModelCommands&, const std::string&) { handle_dropped_files({"same.dmf"}); }},
      {"command line", [](WorkModelCommands& t, const std::string&) { t.from_command_line(kCmdLoad, "same.dmf"); }},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    // A different work and a control point elsewhere make sure that a source which loads nothing
    // can't match the expected picture.
    define_work(Work{0, 0, 10, 10, 1.0});
    move_control_point(Vec3{1, 2, 3});
    // Set again for every source, because the two relative cases depend on it and an earlier load
    // could have changed it.
    ini_settings.current_dmf_dir = dir_.path();
    reset_headless_ui();
    reset_headless_sound();
    s.load(*this, path);
    EXPECT_EQ(work_model_commands.last_result, 1);
    expect_same_work(take_work_picture(), direct);
    // Holds for the relative sources as well, so a bare name must have been stored as the full
    // path.
    EXPECT_EQ(work_model_commands.model_path, path);
    EXPECT_EQ(work_grid.mark_state, kMarkNone);
    ASSERT_FALSE(headless_sound().played.empty());
    EXPECT_EQ(headless_sound().played.back().name, "workset.wav");
    EXPECT_TRUE(headless_ui().shown.empty());
    EXPECT_EQ(describe_unexpected_ui(), "");
  }
}

// The model is saved in the program folder only, so beside.dmf is never found in the model folder
// and the fallback decides. Interactively the answer to the question settles it; in batch mode
// nothing is asked, the model is refused and the reason goes to the log.
TEST_F(WorkModelCommands, the_command_line_model_is_found_asked_for_or_refused_as_it_lies) {
  constexpr MessagePair kSideAsk{"プログラム側ディレクトリのものでもよいですか？",
                                 "Is the one of the program side folder acceptable?"};
  constexpr MessagePair kMissing{"被切削材データが存在しません", "The Work data does not exist."};
  constexpr MessagePair kMissingLog{" - 被切削材データが存在しません\n", " - The Work data does not exist.\n"};
  constexpr MessagePair kSideNotUsed{" - プログラム側ディレクトリのものは使いません\n",
                                     " - The one of the program side folder was not used.\n"};
  make_pocket_work();
  TempDir program;
  // The folder is stored with its closing slash, which TempDir's path is given here.
  startup_paths.program_folder = program.path() + "/";
  ASSERT_EQ(save_work_model(kModelDmf, program.file("beside.dmf")), 1);
  struct Case {
    const char* name;
    int batch;
    int answer;          // the Yes/No box's scripted answer; 0: none is shown
    int loaded;
    std::string log_part;  // in the program log; empty: nothing asked
    const char* caption;   // of a box; nullptr: none
  };
  // The texts go through pick_text, so the expectations follow whichever language is active. The
  // log parts start with the file name, which keeps the two batch cases from matching each other's
  // entry.
  const Case cases[] = {
      {"beside.dmf", 0, kIdYes, 1, "", pick_text(kSideAsk)},
      {"beside.dmf", 0, kIdNo, 0, "", pick_text(kSideAsk)},
      {"beside.dmf", 1, 0, 0, std::string("beside.dmf") + pick_text(kSideNotUsed), nullptr},
      {"nowhere.dmf", 0, 0, 0, "", pick_text(kMissing)},
      {"nowhere.dmf", 1, 0, 0, std::string("nowhere.dmf") + pick_text(kMissingLog), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.batch ? " batch" : " interactive") + std::to_string(c.answer));
    define_work(Work{0, 0, 10, 10, 1.0});
    ini_settings.current_dmf_dir = dir_.path();
    const WorkPicture before = take_work_picture();
    reset_headless_ui();
    command_line_options.batch = c.batch;
    // An answer of 0 scripts nothing, in step with the cases where no question may appear.
    if (c.answer) headless_ui().scripted_answers.push_back(c.answer);
    from_command_line(kCmdLoad, c.name);
    // Put back before the checks, because a failing ASSERT leaves the test at once and would
    // otherwise leave batch mode on.
    command_line_options.batch = 0;
    EXPECT_EQ(work_model_commands.last_result, c.loaded);
    if (c.loaded) {
      // 41 columns belong to the pocket work; the 10 mm work at 1 mm that was there before has
      // only 11.
      EXPECT_EQ(work_grid.nx, 41);
    } else {
      expect_work_picture(before, "unchanged");
    }
    // A case with a caption demands exactly one box, so a question followed by a second message
    // would fail too.
    if (c.caption) {
      ASSERT_EQ(headless_ui().shown.size(), 1u);
      EXPECT_EQ(headless_ui().shown[0].caption, c.caption);
    } else {
      EXPECT_TRUE(headless_ui().shown.empty());
    }
    if (!c.log_part.empty()) {
      EXPECT_NE(log().find(c.log_part), std::string::npos) << log();
    }
  }
}

// ---------------------------------------------------------------------------
// Refusals

TEST_F(WorkModelCommands, refused_and_broken_files_leave_the_work_and_say_why) {
  const std::string broken_dmf = dir_.write("broken.dmf", std::string(200, 'x'));
  const std::string no_stl = dir_.write("nothing.stl", "this is no mesh");
  make_pocket_work();
  const std::string good = dir_.file("good.dmf");
  ASSERT_EQ(save_work_model(kModelDmf, good), 1);
  struct Case {
    const char* name;
    std::string path;
    int fail_allocation;
    const char* caption;
  };
  // The last case uses a file that loads normally, so the forced allocation failure is the only
  // thing that can refuse it. A null caption asks for some box without fixing its title.
  const Case cases[] = {
      {"broken DMF", broken_dmf, 0, nullptr},
      {"no mesh", no_stl, 0, "Data error"},
      {"no memory", good, 1, "Work Size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_pocket_work();
    // The good file holds the plain pocket work, so without the scribble a load that went through
    // would leave the work looking unchanged.
    scribble_work(7);
    const WorkPicture before = take_work_picture();
    reset_headless_ui();
    work_grid.fail_allocation_at = c.fail_allocation;
    handle_dropped_files({c.path});
    // Disarmed before the checks, so that no later allocation fails.
    work_grid.fail_allocation_at = 0;
    EXPECT_EQ(work_model_commands.last_result, 0);
    expect_work_picture(before, c.name);
    ASSERT_FALSE(headless_ui().shown.empty());
    if (c.caption) {
      EXPECT_EQ(headless_ui().shown.back().caption, c.caption);
    }
  }
}

TEST_F(WorkModelCommands, a_failed_or_unknown_save_is_said_returned_and_leaves_the_old_file) {
  make_pocket_work();
  const std::string kept = dir_.write("kept.dmf", "the old file");
  struct Case {
    const char* name;
    int64_t kind;
    std::string path;
  };
  // Three different reasons to fail: a kind the command does not know, a folder that can't be
  // written to, and a plug-in kind with no plug-in loaded. The first and last aim at an existing
  // file, to show that it isn't truncated before the refusal.
  const Case cases[] = {
      {"kind beyond 9", 12, kept},
      {"no such folder", 1, dir_.file("none/there.dmf")},
      {"saver plug-in not loaded", 7, kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_headless_ui();
    work_model_commands.output_path = c.path;
    dispatch_menu_command(kCmdSave, c.kind);
    EXPECT_EQ(work_model_commands.last_result, 0);
    ASSERT_EQ(headless_ui().shown.size(), 1u);
    // The box has to name the path, so the user can tell which file was not written.
    EXPECT_NE(headless_ui().shown[0].text.find(c.path), std::string::npos) << headless_ui().shown[0].text;
    EXPECT_EQ(read_file(kept), "the old file");
  }
  // In batch mode the program log says it and no box is shown.
  reset_headless_ui();
  command_line_options.batch = 1;
  work_model_commands.output_path = kept;
  dispatch_menu_command(kCmdSave, 12);
  command_line_options.batch = 0;
  EXPECT_TRUE(headless_ui().shown.empty());
  EXPECT_NE(log().find(kept), std::string::npos);
}

// ---------------------------------------------------------------------------
// The Basis Model

TEST_F(WorkModelCommands, a_plain_load_names_its_file_as_the_basis_model_and_paints_no_difference) {
  make_pocket_work();
  const std::string path = dir_.file("basis.dmf");
  ASSERT_EQ(save_work_model(kModelDmf, path), 1);
  headless_ui().scripted_files.push_back({true, path, 1});
  dispatch_menu_command(kCmdLoad, 0);
  ASSERT_EQ(work_model_commands.last_result, 1);
  EXPECT_EQ(ini_settings.basis_model_name, path);
  EXPECT_EQ(find_menu_item(main_window.menu, kCmdDifference)->enabled, 1);
  // The work was just loaded from the file that is now its Basis Model, so there is no difference
  // to find and the command must leave the attributes alone.
  const std::vector<uint8_t> attributes = current_attributes_copy();
  dispatch_menu_command(kCmdDifference, 0);
  EXPECT_EQ(current_attributes_copy(), attributes);
  EXPECT_EQ(work_grid.mark_state, kMarkNone);
}

TEST_F(WorkModelCommands, difference_paint_after_choosing_the_basis_model_is_the_paint_called_directly) {
  make_pocket_work();
  const std::string basis = dir_.file("block.dmf");
  // Replaces the pocket work set up above, so the model saved next has no pocket and differs from
  // the final work only there.
  define_work(Work{0, 0, 20, 16, 0.5});  // the uncut block
  ASSERT_EQ(save_work_model(kModelDmf, basis), 1);
  make_pocket_work();
  ini_settings.difference.spread_radius = 1.0;
  ini_settings.difference.area = -1;  // the pocket is below the block
  // Directly.
  merge_model.selector = 0;
  ini_settings.basis_model_name = ini_settings.basis_model_path = basis;
  ASSERT_EQ(load_basis_or_merge_model(basis), 1);
  // One flag per grid point. The paint marks the points that differ and the spread then colours
  // around them, so the two calls must share this vector and keep this order.
  std::vector<int32_t> flags(static_cast<std::size_t>(work_grid.point_count));
  ASSERT_EQ(paint_difference_from_basis_model(flags), kDifferencePainted);
  spread_colour_around_flagged_points(kEmphasisPaint, 1.0, flags);
  const std::vector<uint8_t> direct = current_attributes_copy();
  // At least one attribute must be nonzero; otherwise the comparison with the command's result
  // would pass with nothing painted. The cast matches the signed type std::count returns.
  ASSERT_NE(std::count(direct.begin(), direct.end(), 0), static_cast<long>(direct.size()));
  // Through the commands.
  free_basis_model_buffer();
  ini_settings.basis_model_name.clear();
  make_pocket_work();
  headless_ui().scripted_files.push_back({true, basis, 1});
  dispatch_menu_command(kCmdBasis, 0);
  ASSERT_EQ(work_model_commands.last_result, 1);
  EXPECT_EQ(find_menu_item(main_window.menu, kCmdDifference)->enabled, 1);
  // Starts the count again, so the 1 expected below belongs to the difference command alone.
  dialogs_called = 0;
  const std::vector<uint8_t> unpainted = current_attributes_copy();
  dispatch_menu_command(kCmdDifference, 0);
  EXPECT_EQ(dialogs_called, 1);
  EXPECT_EQ(current_attributes_copy(), direct);
  // Undo returns to the work before the paint.
  EXPECT_EQ(undo_work(), 1);
  EXPECT_EQ(current_attributes_copy(), unpainted);
}

TEST_F(WorkModelCommands, a_swung_load_forgets_the_basis_model_and_greys_difference_paint) {
  make_pocket_work();
  const std::string path = dir_.file("swing.dmf");
  ASSERT_EQ(save_work_model(kModelDmf, path), 1);
  // Named beforehand, with the menus brought up to date, so that the later empty name and greyed
  // item are real changes and not the starting state.
  ini_settings.basis_model_name = ini_settings.basis_model_path = path;
  enable_work_menus(main_window.menu);
  ASSERT_EQ(find_menu_item(main_window.menu, kCmdDifference)->enabled, 1);
  axis_swing.axis = kSwingAxisY;
  axis_swing.centre = Vec3{10, 8, -10};
  // Even an angle of 0 counts as a swung load: the Basis Model is forgotten although the work
  // isn't turned.
  set_swing_angle(0);
  headless_ui().scripted_files.push_back({true, path, 1});
  dispatch_menu_command(kCmdSwing, 0);
  ASSERT_EQ(work_model_commands.last_result, 1) << log();
  EXPECT_EQ(dialogs_called, 1);
  EXPECT_TRUE(ini_settings.basis_model_name.empty());
  EXPECT_EQ(find_menu_item(main_window.menu, kCmdDifference)->enabled, 0);
  EXPECT_EQ(axis_swing.request, 0);
}

TEST_F(WorkModelCommands, a_flipped_load_is_the_flip_of_the_plain_load_and_presses) {
  make_pocket_work();
  scribble_work(3);
  const std::string path = dir_.file("flip.dmf");
  ASSERT_EQ(save_work_model(kModelDmf, path), 1);
  // Builds the expected result from the plain reader and the flip operation. The setting tells the
  // command which flip to make; the argument tells the direct call.
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk);
  work_operation_settings.flip_direction = kFlipX;
  ASSERT_EQ(flip_work(kFlipX), 1);
  const std::vector<float> flipped = current_heights_copy();
  ini_settings.sound = 1;
  reset_headless_sound();
  headless_ui().scripted_files.push_back({true, path, 1});
  dispatch_menu_command(kCmdFlip, 0);
  ASSERT_EQ(work_model_commands.last_result, 1);
  EXPECT_EQ(current_heights_copy(), flipped);
  ASSERT_FALSE(headless_sound().played.empty());
  EXPECT_EQ(headless_sound().played.back().name, "press.wav");
  // Checks every sound, not just the last, since an ordinary load's sound before the press would
  // also be wrong.
  for (const PlayedSound& s : headless_sound().played) EXPECT_NE(s.name, "workset.wav");
}

TEST_F(WorkModelCommands, a_cancelled_dialog_cancels_its_command) {
  // Replaces the fixture's answer with a cancel. The file dialogs are still accepted, so it is the
  // work dialog that must stop each command.
  set_work_dialog_answer_for_test([](const TestDialogCall&) { return 0; });
  make_pocket_work();
  const std::string path = dir_.file("any.dmf");
  ASSERT_EQ(save_work_model(kModelDmf, path), 1);
  // Scribbled after the save, so the work differs from the file and a load that slipped through
  // would be noticed.
  scribble_work(5);
  const WorkPicture before = take_work_picture();
  for (int id : {kCmdSwing, kCmdFlip, kCmdMerge}) {
    SCOPED_TRACE(id);
    headless_ui().scripted_files.push_back({true, path, 1});
    dispatch_menu_command(id, 0);
    expect_work_picture(before, "unchanged");
  }
  for (int id : {kCmdDifference, kCmdEmphasis}) dispatch_menu_command(id, 0);
  expect_work_picture(before, "unchanged");
}

TEST_F(WorkModelCommands, a_lower_wins_menu_merge_keeps_the_points_where_the_model_is_below_the_bottom) {
  // The model: the pocket work lowered 18 mm, so its pocket lies below the
  // bottom of the work it is merged into and its rim above it.
  make_pocket_work();
  // The rim goes from -5 to -23 and the pocket from -8 to -26. Whole numbers this small are exact
  // in a float, which allows the exact comparisons below.
  for (float& h : work_grid.current_heights) h -= 18.0f;
  const std::string model = dir_.file("low.dmf");
  ASSERT_EQ(save_work_model(kModelDmf, model), 1);
  define_work(Work{0, 0, 20, 16, 0.5});
  work_extent.origin_z = work_grid.bottom_z;
  const double bottom = work_extent.origin_z;
  const std::vector<float> block = current_heights_copy();
  // The stubbed dialog leaves this record untouched, so the value set here is what the command
  // reads after OK.
  merge_model.priority = -1;  // as the merge dialog leaves it
  headless_ui().scripted_files.push_back({true, model, 1});
  dispatch_menu_command(kCmdMerge, 0);
  ASSERT_EQ(work_model_commands.last_result, 1);
  EXPECT_NE(headless_ui().file_choosers.back().request.ok_label, "");  // relabelled for the merge
  const std::vector<float> merged = current_heights_copy();
  const float rim = static_cast<float>(kTop - 18), pocket = static_cast<float>(kTop - 21);
  // The test means something only if the bottom lies between the two levels, above -26 and below
  // -23, so that is asserted first.
  ASSERT_GT(rim, bottom);
  ASSERT_LT(pocket, bottom);
  int64_t kept = 0, lowered = 0;
  for (int32_t j = 0; j < work_grid.ny; ++j)
    for (int32_t i = 0; i < work_grid.nx; ++i) {
      const std::size_t k = static_cast<std::size_t>(j) * work_grid.nx + i;
      const double x = i * 0.5, y = j * 0.5;
      const bool in_pocket = x >= 5 && x <= 12 && y >= 4 && y <= 10;
      if (in_pocket) {
        // The model is lower here, but taking it would cut below the bottom, so the block keeps
        // its height.
        EXPECT_EQ(merged[k], block[k]) << i << "," << j;
        ++kept;
      } else {
        EXPECT_EQ(merged[k], rim) << i << "," << j;
        ++lowered;
      }
    }
  // Both branches must have been reached, or the loop would have proved only half of the rule.
  EXPECT_GT(kept, 0);
  EXPECT_GT(lowered, 0);
  // The model's heights are needed only during the merge, and the command must release them
  // afterwards.
  EXPECT_TRUE(merge_model.heights.empty());
}

TEST_F(WorkModelCommands, a_ctrl_drop_names_the_basis_model_and_an_empty_command_line_path_defines_the_box) {
  make_pocket_work();
  const std::string path = dir_.file("ctrl.dmf");
  ASSERT_EQ(save_work_model(kModelDmf, path), 1);
  scribble_work(2);
  const WorkPicture before = take_work_picture();
  // Held only around the drop, so the load further down isn't affected by the key.
  set_key_down(kKeyControl, true);
  handle_dropped_files({path});
  set_key_down(kKeyControl, false);
  expect_work_picture(before, "the work stays");
  EXPECT_EQ(work_model_commands.last_result, 1);
  EXPECT_EQ(ini_settings.basis_model_name, path);
  // The name alone is not enough: the model's heights must already be loaded and usable for the
  // present grid.
  EXPECT_NE(basis_model_heights_for_grid(), nullptr);
  EXPECT_EQ(find_menu_item(main_window.menu, kCmdDifference)->enabled, 1);
  // Only a work box on the command line.
  work_definition.min_corner = Vec3{-10, -5, -30};
  work_definition.max_corner = Vec3{30, 25, 0};
  ini_settings.work_pitch = ini_settings.user_pitch = 1.0;
  from_command_line(kCmdLoad, "");
  EXPECT_EQ(work_model_commands.last_result, 1);
  EXPECT_EQ(work_grid.nx, 41);
  EXPECT_EQ(work_grid.ny, 31);
  EXPECT_EQ(work_grid.origin_x, -10);
  EXPECT_EQ(control_point, (Vec3{-10, -5, 0}));  // BOX-TOP
}

TEST_F(WorkModelCommands, the_bottom_filter_follows_the_loads_snapshot_so_an_undo_gives_the_file_back) {
  make_pocket_work();
  work_extent.origin_z = work_grid.bottom_z;
  // Covers the first 40 of the 41 points in row 0 and puts them 2 mm under the bottom, so the
  // filter has something to raise.
  for (std::size_t k = 0; k < 40; ++k) work_grid.current_heights[k] = static_cast<float>(work_grid.bottom_z - 2);
  const std::vector<float> file = current_heights_copy();
  const std::string path = dir_.file("below.dmf");
  ASSERT_EQ(save_work_model(kModelDmf, path), 1);
  define_work(Work{0, 0, 10, 10, 1.0});
  ini_settings.bottom_filter = 1;
  ini_settings.keep_undo = 1;
  headless_ui().scripted_files.push_back({true, path, 1});
  dispatch_menu_command(kCmdLoad, 0);
  ASSERT_EQ(work_model_commands.last_result, 1);
  EXPECT_EQ(ini_settings.bottom_filter, 1);
  std::vector<float> filtered = file;
  // The filter's rule written out: a height under the bottom is raised to it, and all others stay.
  for (float& h : filtered) h = std::max(h, static_cast<float>(work_extent.origin_z));
  EXPECT_EQ(current_heights_copy(), filtered);
  // One undo must give the unfiltered file, not the 10 mm work from before the load. That holds
  // only if the snapshot is taken after reading and before filtering.
  ASSERT_EQ(undo_work(), 1);
  EXPECT_EQ(current_heights_copy(), file);
}

// ---------------------------------------------------------------------------
// Merge and emphasis from the command line

TEST_F(WorkModelCommands, command_line_merge_and_emphasis_are_their_operations_and_refuse_unknown_values) {
  make_pocket_work();
  define_work(Work{0, 0, 20, 16, 0.5});
  const std::string model = dir_.file("model.dmf");
  make_pocket_work();
  ASSERT_EQ(save_work_model(kModelDmf, model), 1);
  // The merge directly.
  define_work(Work{0, 0, 20, 16, 0.5});
  // Directs the load into the merge buffer, so it must be set before the call and returned to 0
  // afterwards.
  merge_model.selector = 1;
  ASSERT_EQ(load_basis_or_merge_model(model), 1);
  ASSERT_EQ(merge_model_into_work(-1), 1);
  // Swapping with an empty temporary frees the memory, where clear() would keep the capacity.
  std::vector<float>().swap(merge_model.heights);
  merge_model.selector = 0;
  const std::vector<float> merged = current_heights_copy();
  // Priorities the merge does not know change nothing.
  define_work(Work{0, 0, 20, 16, 0.5});
  const WorkPicture before = take_work_picture();
  merge_model.name = model;
  // These values lie just outside the known priorities on both sides, and far away.
  for (int64_t priority : {2, -2, 99}) {
    dispatch_menu_command(kCmdMerge, priority);
    expect_work_picture(before, "unknown priority");
  }
  dispatch_menu_command(kCmdMerge, -1);
  EXPECT_EQ(work_model_commands.last_result, 1);
  EXPECT_EQ(current_heights_copy(), merged);
  // The command has to tidy up as the direct sequence above did: buffer released and selector back
  // on the Basis Model.
  EXPECT_TRUE(merge_model.heights.empty());
  EXPECT_EQ(merge_model.selector, 0);
  // Emphasis: pens outside 1 to 7 and 99 do nothing.
  command_line_options.batch = 1;
  scribble_work(11);
  const WorkPicture scribbled = take_work_picture();
  for (int64_t pen : {0, 8, 98, -1}) {
    dispatch_menu_command(kCmdEmphasis, pen);
    expect_work_picture(scribbled, "unknown pen");
  }
  ASSERT_EQ(emphasise_pen_or_paint(3, emphasis_settings.radius), 1);
  const std::vector<uint8_t> emphasised = current_attributes_copy();
  // The same seed gives the same scribble, so the command starts from exactly the work that the
  // direct call was given.
  scribble_work(11);
  dispatch_menu_command(kCmdEmphasis, 3);
  command_line_options.batch = 0;
  EXPECT_EQ(work_model_commands.last_result, 1);
  EXPECT_EQ(current_attributes_copy(), emphasised);
}

}  // namespace

namespace {

using namespace plugin_fixture;

// Fixture for the tests that need real plug-ins. Derived fixtures change the set by overriding
// plugin_files, and everything else stays as it is here.
class WorkModelPlugins : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    create_main_window_state();
    resize_main_window(640, 480);
    ini_settings.auto_pitch = 0;
    ini_settings.current_dmf_dir = dir_.path();
    // The fixture is fully constructed when SetUp runs, so this virtual call reaches a derived
    // class's list.
    load(plugin_files());
  }
  virtual std::vector<std::pair<std::string, std::string>> plugin_files() const { return kSamples; }
  void TearDown() override {
    reset_work_state();
    PluginTest::TearDown();
  }
};

// The saver's file loaded back through the loader by the commands is the
// saved work; a file the loader refuses (a negative pitch) and a grid
// that cannot be had leave the previous work as it was.
TEST_F(WorkModelPlugins, the_saver_and_loader_plugins_serve_the_commands_and_refusals_keep_the_work) {
  define_work({0, 0, 6, 4, 0.5});
  scribble_work(9);
  const std::vector<float> saved = current_heights_copy();
  work_model_commands.output_path = dir_.file("w.kvw");
  // Kind 7 is the saver plug-in; the same kind is refused when none is loaded. The drop below
  // reaches the loader plug-in by the file's .kvw ending.
  dispatch_menu_command(32786, 7);
  ASSERT_EQ(work_model_commands.last_result, 1);
  define_work({0, 0, 10, 10, 1.0});
  handle_dropped_files({dir_.file("w.kvw")});
  ASSERT_EQ(work_model_commands.last_result, 1);
  EXPECT_EQ(current_heights_copy(), saved);
  EXPECT_EQ(control_point, (Vec3{1, 2, 30}));  // the loader's rule, not NEW CONTROL POINTD
  EXPECT_EQ(run_state.run_start_point, (Vec3{1, 2, 30}));  // where a run returns to

  struct Case {
    const char* name;
    std::string path;
    int fail_allocation;
  };
  // The second case reuses the file that has just loaded well, so only the forced allocation
  // failure can turn it away.
  const Case cases[] = {
      {"negative pitch", dir_.write("x.kvw", "not a work\n"), 0},
      {"no memory", dir_.file("w.kvw"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    define_work({0, 0, 10, 10, 1.0});
    scribble_work(4);
    const WorkPicture before = take_work_picture();
    reset_headless_ui();
    work_grid.fail_allocation_at = c.fail_allocation;
    handle_dropped_files({c.path});
    work_grid.fail_allocation_at = 0;
    EXPECT_EQ(work_model_commands.last_result, 0);
    expect_work_picture(before, c.name);
    // Only the allocation failure has its box checked here; for the refused file the test asks
    // just that the result is 0 and the work is kept.
    if (c.fail_allocation) {
      ASSERT_EQ(headless_ui().shown.size(), 1u);
      EXPECT_EQ(headless_ui().shown[0].caption, "Work Size");
    }
  }
}

// A saver plug-in's ending typed under a built-in filter goes to the
// plug-in, and a built-in ending under the plug-in's filter to the program.
TEST_F(WorkModelPlugins, a_typed_ending_chooses_between_the_saver_plugin_and_the_program) {
  define_work({0, 0, 6, 4, 0.5});
  scribble_work(9);
  const std::vector<float> saved = current_heights_copy();
  const int plugin_filter = 7;  // after the six built-in entries
  // Filter 1 is DMF, so only the typed ending can lead to the plug-in, and it is in capitals to
  // show that case doesn't matter.
  headless_ui().scripted_files.push_back({true, dir_.file("typed.KVW"), 1});
  dispatch_menu_command(32786, 0);
  ASSERT_EQ(work_model_commands.last_result, 1);
  define_work({0, 0, 10, 10, 1.0});
  // Calls the loader plug-in directly, which proves that the file is in the plug-in's format and
  // not a DMF under another name.
  ASSERT_EQ(load_work_by_plugin(0, dir_.file("typed.KVW")), 1);
  EXPECT_EQ(current_heights_copy(), saved);
  headless_ui().scripted_files.push_back({true, dir_.file("typed.stl"), plugin_filter});
  dispatch_menu_command(32786, 0);
  ASSERT_EQ(work_model_commands.last_result, 1);
  // The plug-in's filter says nothing about STL variants, so the text form is written.
  EXPECT_EQ(detect_stl_kind(dir_.file("typed.stl")), kModelStlText);
  EXPECT_EQ(file_dialog_state.save_filter[0], plugin_filter);
}

}  // namespace

namespace {

using namespace plugin_fixture;

// A saver that asks for the Basis Model writes the model's heights in
// place of the work's: it gets the Basis Model named for the work, loaded
// when needed, and without one nothing is saved.
class WorkModelBasisSaver : public WorkModelPlugins {
 protected:
  // The base SetUp calls this, so the other saver is already loaded when the test body starts.
  std::vector<std::pair<std::string, std::string>> plugin_files() const override {
    return {{"kvload.so", "kvload.so"}, {"kvsave.so", "kvsave_basis.so"}};
  }
};

TEST_F(WorkModelBasisSaver, a_saver_asking_for_the_basis_model_gets_the_named_one_or_saves_nothing) {
  define_work({0, 0, 6, 4, 0.5});
  // Two seeds on the same grid give model and work different heights, so the saved file shows
  // which of them the saver received.
  scribble_work(21);
  const std::vector<float> model = current_heights_copy();
  const std::string basis = dir_.file("basis.dmf");
  ASSERT_EQ(save_work_model(kModelDmf, basis), 1);
  scribble_work(9);
  const std::string out = dir_.file("w.kvw");
  work_model_commands.output_path = out;
  reset_headless_ui();
  dispatch_menu_command(32786, 7);
  // No Basis Model is named yet, so the save must stop with a message and create no file.
  EXPECT_EQ(work_model_commands.last_result, 0);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].text, "Please select!");
  EXPECT_EQ(headless_ui().shown[0].caption, "Basic Model");
  EXPECT_FALSE(std::filesystem::exists(out));

  // The model is named but not loaded, so the second save has to load it first; the enabled menu
  // item below shows that it did.
  ini_settings.basis_model_name = ini_settings.basis_model_path = basis;
  dispatch_menu_command(32786, 7);
  ASSERT_EQ(work_model_commands.last_result, 1);
  EXPECT_EQ(find_menu_item(main_window.menu, 32893)->enabled, 1);
  ASSERT_EQ(load_work_by_plugin(0, out), 1);
  EXPECT_EQ(current_heights_copy(), model);
}

}  // namespace
