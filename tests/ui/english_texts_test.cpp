// The English interface shows no Japanese: with the sample message file
// every text the window, its menus, its child windows and every dialog of
// the program shows is read back from what the headless backend was given
// and held against the character ranges of Japanese script. The message
// file itself gives one line to every menu entry, in the menu's order.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "cutting/state.h"
#include "platform/ui.h"
#include "support/test_support.h"
#include "ui/window/command_panel.h"
#include "ui/dialogs/information_dialogs.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/run_fixture.h"
#include "ui/every_dialog.h"
#include "ui/source_lines.h"
#include "ui/dialogs/settings_dialogs.h"
#include "ui/state.h"
#include "ui/window/tool_names.h"
#include "ui/window/tool_window.h"
#include "ui/dialogs/work_dialogs.h"
#include "view/resources.h"

namespace {

using namespace run_fixture;

// The code points of `text` (UTF-8); a broken sequence gives U+FFFD.
std::vector<char32_t> code_points(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Japanese script: CJK punctuation, kana, ideographs, full- and half-width
// forms; the replacement character counts too (a CP932 byte shown raw).
bool japanese(const std::string& text) {
  for (char32_t cp : code_points(text))
    if ((cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
        (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) || cp == 0xFFFD)
      return true;
  return false;
}

// Every text found Japanese, each with where it was shown.
struct Findings {
  std::vector<std::string> lines;
  void check(const std::string& where, const std::string& text) {
    if (japanese(text)) lines.push_back(where + ": \"" + text + "\"");
  }
  void check_menu(const std::string& where, const std::vector<UiMenuEntry>& entries) {
    for (const UiMenuEntry& e : entries) {
      if (e.kind == kMenuSeparator) continue;
      const std::string here = where + " > " + (e.kind == kMenuPopup ? e.text : std::to_string(e.id));
      check(here, e.text);
      if (e.kind == kMenuPopup) check_menu(here, e.items);
    }
  }
  void check_dialog(const Dialog& d) {
    check("dialog " + d.name + " caption", d.caption);
    for (const DialogControl& c : d.controls) {
      // An edit holds what the user types; every other control's text is the program's.
      if (c.kind != kControlEdit) check("dialog " + d.name + " control " + std::to_string(c.id), c.text);
      for (const std::string& page : c.pages) check("dialog " + d.name + " page of " + std::to_string(c.id), page);
    }
  }
};

std::string all_of(const Findings& f) {
  std::string out;
  for (const std::string& l : f.lines) out += l + "\n";
  return out;
}

// The message pairs the program's sources declare ("MessagePair kName{"
// and two texts, each one or more literals joined): name, Japanese, English.
struct DeclaredPair {
  std::string where, japanese, english;
};

// One literal or a run of them at `i` (blanks between), joined; false when
// there is none. Escapes stay as written: only the script matters here.
bool read_literals(const std::string& src, std::size_t& i, std::string& out) {
  out.clear();
  bool any = false;
  for (;;) {
    while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i]))) ++i;
    if (i >= src.size() || src[i] != '"') return any;
    for (++i; i < src.size() && src[i] != '"'; ++i) {
      if (src[i] == '\\' && i + 1 < src.size()) out += src[i++];
      out += src[i];
    }
    ++i;
    any = true;
  }
}

std::vector<DeclaredPair> declared_pairs() {
  namespace fs = std::filesystem;
  std::vector<DeclaredPair> pairs;
  for (const char* folder : {"platform", "core", "nc", "cutting", "work", "view", "output", "run", "ui"}) {
    const fs::path dir = source_lines::source_root() / folder;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string src = text.str();
      for (std::size_t at = src.find("MessagePair k"); at != std::string::npos; at = src.find("MessagePair k", at + 1)) {
        std::size_t i = at + 12;
        const std::size_t name_end = src.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", i);
        if (name_end == std::string::npos || src[name_end] != '{') continue;
        DeclaredPair p;
        p.where = fs::relative(e.path(), source_lines::source_root()).generic_string() + " " +
                  src.substr(i, name_end - i);
        i = name_end + 1;
        if (!read_literals(src, i, p.japanese)) continue;
        while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i]))) ++i;
        if (i >= src.size() || src[i] != ',') continue;
        ++i;
        read_literals(src, i, p.english);
        pairs.push_back(p);
      }
    }
  }
  return pairs;
}

class EnglishTexts : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    command_line_options.batch = 0;
    create_gdi_resources();
    // The sample message file beside the program: the English switch is on.
    ASSERT_EQ(open_message_file("", std::string(KORVAN_SAMPLES_DIR)), 1);
    create_main_window_state();
    handle_main_window_size(800, 600, kSizeRestored);
  }
  void TearDown() override {
    if (main_window.message_file != nullptr) std::fclose(main_window.message_file);
    delete_gdi_resources();
    reset_english_messages();
    RunLoop::TearDown();
  }
};

TEST_F(EnglishTexts, the_menus_and_the_child_windows_show_no_japanese) {
  ASSERT_EQ(english_messages, 1);
  Findings f;
  f.check_menu("menu bar", headless_ui().menu_bar.popups);
  f.check_menu("mode popup", build_mode_popup());
  for (const std::string& t : main_window.command_menu_texts) f.check("command menu text", t);
  for (const std::string& t : main_window.tool_labels) f.check("tool label", t);
  // The tool window of every kind of tool, its panel, slots, title and buttons.
  main_window.tool_window_shown = 1;
  tool_window.log_enabled = 1;
  ASSERT_EQ(create_tool_window(), 1);
  const int kinds[] = {0, kCutterBall, kCutterFlat, kCutterBull, kCutterTaperBall, kCutterVertical, kCutterOval,
                       kCutterTSlot, kCutterRadiusMill, kCutterKegaki, 42};
  for (int kind : kinds) {
    CutterRecord c;
    c.defined = 1;
    c.kind = kind;
    c.diameter = 10;
    c.corner_radius = kind == 0 ? -1.0f : 1.0f;
    c.f_height = 2;
    c.bottom_angle = 118;
    c.side_angle = 3;
    c.upper_diameter = 12;
    c.effective_length = 30;
    tool_table.cutter[1] = c;
    tool_table.length[1].level = kLength3;
    tool_table.arbor[1].defined = 1;
    tool_table.arbor[1].steps = 1;
    tool_table.arbor[1].diameter[0] = 40;
    tool_table.arbor[1].height[0] = 20;
    tool_table.current_tool = 1;
    paint_tool_window(3);
    for (const ToolWindowText& t : tool_window.texts) f.check("tool window, kind " + std::to_string(kind), t.text);
    f.check("tool window title, kind " + std::to_string(kind), child_window_title(tool_window.window));
    f.check("tool name, kind " + std::to_string(kind), get_tool_display_name(c));
  }
  const ChildWindowDescription* tool = child_window_description(tool_window.window);
  ASSERT_NE(tool, nullptr);
  f.check("tool window", tool->title);
  for (const ChildWindowButton& b : tool->buttons) f.check("tool window button", b.text);
  const ChildWindowDescription* palette = child_window_description(command_menu_window.window);
  ASSERT_NE(palette, nullptr);
  f.check("command menu window", palette->title);
  for (const ChildWindowButton& b : palette->buttons) f.check("command menu window button", b.text);
  // The title and the command panel as drawn.
  update_main_title();
  f.check("title", main_window.title);
  Surface window_image;
  resize_surface(window_image, 800, 600, 0);
  headless_ui().window_image = &window_image;
  command_panel.log_enabled = 1;
  draw_command_panel();
  for (const PanelDraw& d : command_panel.log) f.check("command panel", d.text);
  EXPECT_GT(command_panel.log.size(), 20u);
  headless_ui().window_image = nullptr;
  EXPECT_TRUE(f.lines.empty()) << all_of(f);
}

// Every dialog at its opening, and after each click a user can make in it
// (a choice, a button, OK with what the opening filled in): its texts, the
// boxes the click showed and the dialogs it opened.
TEST_F(EnglishTexts, every_dialog_and_what_its_clicks_show_has_no_japanese) {
  Findings f;
  int clicks = 0, refusals = 0;
  for (const DialogMaker& m : every_program_dialog()) {
    SCOPED_TRACE(m.name);
    Dialog opened = m.make();
    open_dialog_model(opened);
    f.check_dialog(opened);
    // OK with every field at a value a check may refuse.
    for (const char* value : {"0", "-5", "x"}) {
      Dialog d = opened;
      headless_ui().shown.clear();
      for (const DialogControl& c : opened.controls)
        if (c.kind == kControlEdit && c.enabled) dialog_user_types(d, c.id, value);
      dialog_user_clicks(d, kIdOk);
      for (const ShownMessage& box : headless_ui().shown) {
        f.check(std::string(m.name) + " refusing \"" + value + "\", its box", box.text);
        f.check(std::string(m.name) + " refusing \"" + value + "\", its box's caption", box.caption);
        ++refusals;
      }
    }
    for (const DialogControl& c : opened.controls) {
      const bool clickable = c.kind == kControlButton || c.kind == kControlCheckBox || c.kind == kControlRadio ||
                             c.kind == kControlSwatch;
      if (!clickable || !c.enabled || c.id == kIdCancel) continue;
      Dialog d = opened;
      headless_ui().shown.clear();
      headless_ui().dialogs.clear();
      headless_ui().color_choosers.clear();
      dialog_user_clicks(d, c.id);
      ++clicks;
      const std::string after = std::string(m.name) + " after a click of " + std::to_string(c.id);
      d.name = after;
      f.check_dialog(d);
      for (const ShownMessage& box : headless_ui().shown) {
        f.check(after + ", its box", box.text);
        f.check(after + ", its box's caption", box.caption);
      }
      for (const ShownDialog& shown : headless_ui().dialogs)
        for (const std::vector<DialogControl>& step : shown.steps)
          for (const DialogControl& k : step)
            if (k.kind != kControlEdit) f.check(after + ", the dialog it opened", k.text);
    }
  }
  // The swatches' colour choosers were not answered: they stand for a user's cancel.
  headless_ui().shown.clear();
  headless_ui().dialogs.clear();
  headless_ui().color_choosers.clear();
  EXPECT_GT(clicks, 100);
  EXPECT_GT(refusals, 2);
  EXPECT_TRUE(f.lines.empty()) << all_of(f);
}

// Every message pair the program declares has its English text, and it is
// English: messages shown in boxes, logged or written by a batch job.
TEST(EnglishMessagePairs, every_declared_pair_has_an_english_text_without_japanese) {
  const std::vector<DeclaredPair> pairs = declared_pairs();
  EXPECT_GT(pairs.size(), 30u);  // the walk found the program's pairs
  for (const DeclaredPair& p : pairs) {
    SCOPED_TRACE(p.where);
    EXPECT_FALSE(p.english.empty());
    EXPECT_FALSE(japanese(p.english)) << p.english;
    EXPECT_TRUE(japanese(p.japanese) || p.japanese == p.english) << p.japanese;
  }
}

}  // namespace
