// The file dialogs: filter patterns from plug-in suffixes, the lists the
// chooser receives by kind with the plug-in entries, the filter chosen last
// per kind, the OK relabels, Cancel leaving the caller's strings alone, and
// the NC dialog's user entry from the INI file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/state.h"

namespace {

// Drives the file choosers without a user. A test queues scripted answers, calls an open or save
// function, and then checks two things: the request that the headless backend recorded (filters,
// title, label, starting index) and what came back to the caller (path, folder, filter index,
// plug-in number). Plug-in entries come from plugin_table, whose families the tests fill by hand.
// The fixture resets the platform and UI state on both sides of a test, so that queued answers and
// remembered filters do not carry over.
class FileDialogs : public testing::Test {
 protected:
  void SetUp() override {
    reset_platform_state();
    reset_ui_state();
    english_messages = 1;
  }
  void TearDown() override {
    reset_ui_state();
    reset_english_messages();
    reset_platform_state();
  }
};

// Fills the member slots in list order from 0, so the plug-in numbers expected below are positions
// in the list passed in. The list has to fit the fixed member array, since the slot index is not
// checked here.
PluginFamilyTable family_of(const std::vector<std::pair<std::string, std::string>>& members) {
  PluginFamilyTable f;
  for (const auto& [name, suffix] : members) {
    PluginMember& m = f.members[static_cast<std::size_t>(f.count++)];
    m.name = name;
    m.suffix = suffix;
  }
  return f;
}

// Queues an accepted choice. The index counts the filter entries from 1, and answers are used in
// the order they were queued, one for each chooser opened.
void answer(const std::string& path, int index) { headless_ui().scripted_files.push_back({true, path, index}); }

TEST_F(FileDialogs, a_suffix_list_becomes_a_pattern_item_by_item) {
  // The list is split at the semicolons, empty items drop out and the rest gain a star, so
  // ".a;;.b;" becomes "*.a;*.b". An item that begins with a star, such as "*.q", gets no second
  // one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".abc", "*.abc"},   {".x;.y", "*.x;*.y"},        {".a;.b", "*.a;*.b"}, {".tar.gz", "*.tar.gz"},
      {".a;;.b;", "*.a;*.b"}, {"", ""},                 {";", ""},            {"*.q;.r", "*.q;*.r"},
  };
  for (const auto& [suffix, pattern] : cases) EXPECT_EQ(append_filter_pattern(suffix), pattern) << suffix;
}

TEST_F(FileDialogs, the_model_list_grows_by_the_loaded_loaders_as_the_chooser_receives_it) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> loaders;
    std::vector<FileFilter> added;
  };
  // The last case needs both repairs: "A;;B (x" loses a doubled semicolon and its unclosed
  // bracket, and "DMF(*.DMF)" is already the name of a built-in entry, so it gets " [2]" to tell
  // the two apart.
  const std::vector<Case> cases = {
      {"no plug-ins", {}, {}},
      {"ABC", {{"ABC", ".abc"}}, {{"ABC", "*.abc"}}},
      {"a list of suffixes", {{"XY", ".x;.y"}}, {{"XY", "*.x;*.y"}}},
      {"an empty suffix adds nothing", {{"NONE", ""}, {"ABC", ".abc"}}, {{"ABC", "*.abc"}}},
      {"names made safe and distinct", {{"A;;B (x", ".a"}, {"DMF(*.DMF)", ".d"}},
       {{"A;B x", "*.a"}, {"DMF(*.DMF) [2]", "*.d"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_platform_state();
    plugin_table.families[kPluginLoader] = family_of(c.loaders);
    // A Cancel is enough here: the request is recorded before the answer matters, and the same run
    // can show that the caller's strings stay as they were.
    headless_ui().scripted_files.push_back({false, "", 1});
    std::string folder = "/w", path = "kept";
    EXPECT_EQ(open_file_dialog_by_kind(kOpenWorkModel, folder, path), 0);
    const FileChooserRequest& r = headless_ui().file_choosers.at(0).request;
    std::vector<FileFilter> expected = {
        {"DMF(*.DMF)", "*.DMF"}, {"STL Format(*.STL)", "*.STL"}, {"MODEL(*.DMF;*.STL)", "*.DMF;*.STL"}};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    // The loop below indexes both lists by the expected size, so a difference in length has to
    // stop the test first.
    ASSERT_EQ(r.filters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(r.filters[i].name, expected[i].name);
      EXPECT_EQ(r.filters[i].pattern, expected[i].pattern);
    }
    EXPECT_EQ(r.title, "DMF");
    // The combined built-in entry is the starting choice. It stays third because the plug-in
    // entries are added after it.
    EXPECT_EQ(r.filter_index, 3);
    EXPECT_EQ(folder, "/w");  // Cancel: the caller's strings as they were
    EXPECT_EQ(path, "kept");
  }
}

TEST_F(FileDialogs, each_kind_remembers_its_own_choice) {
  std::string folder, path;
  answer("/img/a.PNG", 1);
  ASSERT_EQ(save_file_dialog_by_kind(kSaveImage, folder, path), 1);
  answer("/m/w.STL", 3);
  ASSERT_EQ(save_file_dialog_by_kind(kSaveWorkModel, folder, path), 1);
  answer("/n/o.NC", 1);
  ASSERT_EQ(save_file_dialog_by_kind(kSaveNcData, folder, path), 1);
  // The two cancelled choosers are opened only to see which filter each kind starts with; they are
  // requests 3 and 4 of the five. Both cancelled answers carry index 1, which must not replace the
  // 3 remembered for the work model.
  headless_ui().scripted_files.push_back({false, "", 1});
  save_file_dialog_by_kind(kSaveImage, folder, path);
  headless_ui().scripted_files.push_back({false, "", 1});
  save_file_dialog_by_kind(kSaveWorkModel, folder, path);
  const auto& shown = headless_ui().file_choosers;
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[3].request.filter_index, 1);
  EXPECT_EQ(shown[4].request.filter_index, 3);
  // Slot 0 belongs to the work model and holds its 3. The open filters still have their starting
  // values, as saving keeps its own memory.
  EXPECT_EQ(file_dialog_state.save_filter, (std::array<int32_t, 3>{3, 1, 1}));
  EXPECT_EQ(file_dialog_state.open_filter, (std::array<int32_t, 6>{1, 1, 3, 1, 1, 3}));
  EXPECT_EQ(path, "/n/o.NC");
  EXPECT_EQ(folder, "/n");
}

TEST_F(FileDialogs, the_index_handed_back_stays_in_the_list_and_names_the_plugin_of_its_entry) {
  // A member without a suffix gets no entry in the list but keeps its slot, so list position and
  // plug-in number do not run in step. Entry 7 is the first after the six built-ins, yet it stands
  // for member 1, not member 0.
  plugin_table.families[kPluginSaver] = family_of({{"NOSUFFIX", ""}, {"ABC", ".abc"}});
  std::string folder, path = "suggested";
  answer("/m/w.abc", 7);  // the seventh entry: ABC, the second member
  ASSERT_EQ(save_file_dialog_by_kind(kSaveWorkModel, folder, path), 1);
  EXPECT_EQ(headless_ui().file_choosers[0].request.file_name, "suggested");
  EXPECT_EQ(file_dialog_state.chosen_plugin, 1);
  EXPECT_EQ(file_dialog_state.save_filter[0], 7);
  answer("/m/w.DMF", 99);  // past the list: its last entry
  ASSERT_EQ(save_file_dialog_by_kind(kSaveWorkModel, folder, path), 1);
  EXPECT_EQ(file_dialog_state.save_filter[0], 7);
  // The plug-in gone: the remembered index past the list shows the first.
  plugin_table.families[kPluginSaver] = PluginFamilyTable{};
  headless_ui().scripted_files.push_back({false, "", 1});
  save_file_dialog_by_kind(kSaveWorkModel, folder, path);
  EXPECT_EQ(headless_ui().file_choosers.back().request.filter_index, 1);
}

TEST_F(FileDialogs, a_save_name_without_an_extension_takes_the_chosen_filters) {
  std::string folder, path;
  // The name has no extension, so the one of the chosen filter is appended. The next answer
  // already ends in ".png" and keeps it in lower case; the dot in its folder "v1.2" does not
  // disturb the split at the last slash.
  answer("/img/shot", 1);
  ASSERT_EQ(save_file_dialog_by_kind(kSaveImage, folder, path), 1);
  EXPECT_EQ(path, "/img/shot.PNG");
  answer("/img/v1.2/shot.png", 1);
  ASSERT_EQ(save_file_dialog_by_kind(kSaveImage, folder, path), 1);
  EXPECT_EQ(path, "/img/v1.2/shot.png");
  EXPECT_EQ(folder, "/img/v1.2");
}

TEST_F(FileDialogs, the_ok_button_is_relabelled_by_the_first_switch_set_in_either_language) {
  struct Case {
    // A pointer to member lets one loop set a different switch of file_dialog_state for each case.
    int32_t FileDialogState::*flag;
    const char* english;
    const char* japanese;
  };
  const std::vector<Case> cases = {
      {&FileDialogState::relabel_swing, "&GO", "これを振る"},
      {&FileDialogState::relabel_reverse, "&Reverse", "これを反転"},
      {&FileDialogState::relabel_basis, "&OK", "これを基準に"},
      {&FileDialogState::relabel_merge, "&Merge", "これをマージ"},
  };
  for (const Case& c : cases) {
    for (int english : {1, 0}) {
      reset_platform_state();
      // Clears the switches of the case before. A swing switch still set would win over the later
      // ones and give "&GO" for them too.
      reset_file_dialog_state();
      english_messages = english;
      file_dialog_state.*(c.flag) = 1;
      file_dialog_state.relabel_merge = 1;  // a later switch gives way
      headless_ui().scripted_files.push_back({false, "", 1});
      std::string folder, path;
      open_file_dialog_by_kind(kOpenBasisModel, folder, path);
      const FileChooserRequest& r = headless_ui().file_choosers.at(0).request;
      EXPECT_EQ(r.ok_label, english ? c.english : c.japanese);
      EXPECT_TRUE(r.must_exist);
      EXPECT_EQ(r.title, english ? "Basis Model" : "基準形状ファイル");
    }
  }
  // With no switch set the request carries an empty label.
  reset_file_dialog_state();
  headless_ui().scripted_files.push_back({false, "", 1});
  std::string folder, path;
  open_file_dialog_by_kind(kOpenToolTable, folder, path);
  EXPECT_EQ(headless_ui().file_choosers.back().request.ok_label, "");
}

TEST_F(FileDialogs, the_nc_dialog_offers_the_user_pattern_of_the_ini_file_first) {
  const TempDir dir;
  // The test changes this path itself and puts it back on its last line; otherwise later tests
  // would be left with a path into this test's temporary folder.
  const std::string kept_ini = startup_paths.ini_path;
  struct Case {
    const char* ini;
    const char* pattern;
  };
  // Without the key the user entry falls back to "*.NC". With it the whole value, semicolon
  // included, becomes one pattern and is repeated in the entry's name.
  for (const Case& c : {Case{"", "*.NC"}, Case{"[NCdata]\nTarget_NCfile=*.NC;*.TAP\n", "*.NC;*.TAP"}}) {
    reset_platform_state();
    startup_paths.ini_path = dir.write("korvan.ini", c.ini);
    plugin_table.families[kPluginReader] = family_of({{"FANUC", ".fan"}});
    headless_ui().scripted_files.push_back({true, "/nc/a.tap", 0});
    std::string folder = "/nc", path;
    ASSERT_EQ(open_nc_file_dialog(folder, path), 1);
    const FileChooserRequest& r = headless_ui().file_choosers.at(0).request;
    // The user entry stands first and the reader plug-in's entry last, with two entries between
    // them.
    ASSERT_EQ(r.filters.size(), 4u);
    EXPECT_EQ(r.filters[0].name, std::string("user specified files(") + c.pattern + ")");
    EXPECT_EQ(r.filters[0].pattern, c.pattern);
    EXPECT_EQ(r.filters[3].pattern, "*.fan");
    EXPECT_EQ(r.filter_index, 1);  // the remembered 0 shows the user entry
    EXPECT_EQ(r.title, "NC DATA FILE");
    EXPECT_EQ(file_dialog_state.nc_filter, 1);  // an index of 0 handed back is the first entry
    EXPECT_EQ(path, "/nc/a.tap");
  }
  startup_paths.ini_path = kept_ini;
}

TEST_F(FileDialogs, the_folder_of_a_path) {
  // A file directly under the root keeps the slash as its folder, while a bare name and an empty
  // path give an empty folder.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/b/c.NC", "/a/b"}, {"/c.NC", "/"}, {"c.NC", ""}, {"rel/c.NC", "rel"}, {"", ""}};
  for (const auto& [path, folder] : cases) EXPECT_EQ(get_directory_of_path(path), folder) << path;
}

// The model commands' choosers: the OK label of each purpose for this
// dialog only, the chosen position as the model file kind with the plug-in
// of a plug-in entry, and Cancel or another kind leaving the answer alone.
TEST_F(FileDialogs, the_model_choosers_relabel_for_their_purpose_and_hand_back_the_file_kind) {
  plugin_table.families[kPluginLoader] = family_of({{"ABC", ".abc"}, {"XY", ".x;.y"}});
  plugin_table.families[kPluginSaver] = family_of({{"OUT", ".out"}});
  struct Case {
    const char* name;
    int kind;
    int purpose;
    int index;          // the entry the user chooses
    const char* label;  // the OK button's
    int plugin;
  };
  // The loaders follow three built-in entries, so entry 4 is plug-in 0 and entry 5 is plug-in 1. A
  // built-in entry gives -1, and the file kind is the entry's position itself.
  const std::vector<Case> cases = {
      {"plain model, STL", kOpenWorkModel, kChooseModelPlain, 2, "", -1},
      {"swing, second loader", kOpenWorkModel, kChooseModelSwing, 5, "&GO", 1},
      {"reverse, first loader", kOpenWorkModel, kChooseModelReverse, 4, "&Reverse", 0},
      {"merge, both built-ins", kOpenWorkModel, kChooseModelMerge, 3, "&Merge", -1},
      {"Basis Model, DMF", kOpenBasisModel, kChooseModelBasis, 1, "&OK", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_platform_state();
    answer("/models/w.any", c.index);
    ModelFileChoice out;
    ASSERT_EQ(choose_model_file_to_open(c.kind, c.purpose, "/start", out), 1);
    const FileChooserRequest& r = headless_ui().file_choosers.at(0).request;
    EXPECT_EQ(r.ok_label, c.label);
    EXPECT_EQ(r.folder, "/start");
    EXPECT_EQ(r.filters.size(), 5u);
    EXPECT_EQ(out.path, "/models/w.any");
    EXPECT_EQ(out.folder, "/models");
    EXPECT_EQ(out.file_kind, c.index);
    EXPECT_EQ(out.plugin, c.plugin);
    // The switch was this dialog's only.
    const FileDialogState& s = file_dialog_state;
    EXPECT_EQ(s.relabel_swing + s.relabel_reverse + s.relabel_basis + s.relabel_merge, 0);
  }
  // The save chooser: the saver entry after the six built-ins.
  reset_platform_state();
  answer("/models/out", 7);
  ModelFileChoice saved;
  ASSERT_EQ(choose_model_file_to_save("/start", "work", saved), 1);
  EXPECT_EQ(headless_ui().file_choosers.at(0).request.file_name, "work");
  // The saver's suffix ".out" is appended to the name without an extension, as entry 7 is that
  // plug-in's.
  EXPECT_EQ(saved.path, "/models/out.out");
  EXPECT_EQ(saved.file_kind, 7);
  EXPECT_EQ(saved.plugin, 0);
  // Cancel and a kind that is no model's leave the answer as it was.
  reset_platform_state();
  headless_ui().scripted_files.push_back({false, "", 1});
  // Starts from a filled answer rather than an empty one, so that a write on Cancel or on a
  // refused kind would show in the checks below.
  ModelFileChoice kept = saved;
  EXPECT_EQ(choose_model_file_to_open(kOpenWorkModel, kChooseModelSwing, "/start", kept), 0);
  EXPECT_EQ(file_dialog_state.relabel_swing, 0);
  EXPECT_EQ(choose_model_file_to_open(kOpenToolTable, kChooseModelPlain, "/start", kept), 0);
  // Only the cancelled call opened a chooser; the tool table kind is turned down before one is
  // shown, and so needs no scripted answer.
  EXPECT_EQ(headless_ui().file_choosers.size(), 1u);
  EXPECT_EQ(kept.path, saved.path);
  EXPECT_EQ(kept.file_kind, saved.file_kind);
}

}  // namespace
