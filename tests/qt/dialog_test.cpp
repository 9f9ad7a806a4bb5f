// The dialog model in the window: the same actions done on the Qt widgets
// as a headless script does them leave the same model, the same stored
// values and the same events in the same order; the window's dialogs stop
// their timers however they end and keep the main window's input waiting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QListView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/qt/ui_qt.h"
#include "platform/qt/ui_qt_widgets.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/dialog_fixtures.h"
#include "support/qt_drivers.h"
#include "support/test_support.h"
#include "core/state.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/information_dialogs.h"
#include "ui/state.h"

namespace {

DialogAction type(int id, const std::string& text) { return {kActionType, id, text, 0}; }
DialogAction click(int id) { return {kActionClick, id, "", 0}; }
DialogAction page(int id, int value) { return {kActionSelectPage, id, "", value}; }
DialogAction tick(int id, int times) { return {kActionTick, id, "", times}; }
DialogAction scroll(int id, int step) { return {kActionScroll, id, "", step}; }
DialogAction leave_focus() { return {kActionLeaveFocus, 0, "", 0}; }

struct Outcome {
  int result = 0;
  SampleDialogStore store;
  std::vector<DialogControl> controls;
  std::vector<DialogTimer> timers;
};

Outcome run_headless(const std::vector<DialogAction>& script) {
  reset_platform_state();
  UiBackend* window_backend = qt_ui_backend();
  set_ui_backend(nullptr);
  Outcome out;
  Dialog dialog = make_sample_dialog(out.store);
  headless_ui().scripted_dialogs.push_back({"sample", kIdOk, {}, script});
  out.result = run_dialog(dialog);
  out.controls = dialog.controls;
  out.timers = dialog.timers;
  expect_no_unexpected_ui();
  set_ui_backend(window_backend);
  return out;
}

// Holds a shown dialog on the screen for a look (KORVAN_DIALOG_HOLD_MS).
void hold_for_a_look() {
  const char* hold = std::getenv("KORVAN_DIALOG_HOLD_MS");
  if (hold != nullptr) process_qt_events(std::atoi(hold));
}

void set_sample_icon() {
  Surface icon;
  resize_surface(icon, 32, 32, 0x3060C0);
  set_ui_bitmap(209, icon);
}

Outcome run_in_window(const std::vector<DialogAction>& script) {
  reset_platform_state();
  set_sample_icon();
  Outcome out;
  Dialog dialog = make_sample_dialog(out.store);
  int shown = 0;
  int refused = 0;
  set_qt_dialog_shown_hook([&](const std::string& name) {
    ++shown;
    hold_for_a_look();
    for (const DialogAction& a : script)
      if (!do_qt_dialog_action(name, a)) ++refused;
  });
  out.result = run_dialog(dialog);
  set_qt_dialog_shown_hook(nullptr);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(refused, 0);
  out.controls = dialog.controls;
  out.timers = dialog.timers;
  EXPECT_EQ(describe_unexpected_ui(), "");
  return out;
}

class QtDialogs : public testing::Test {
 protected:
  void SetUp() override {
    reset_platform_state();
    set_sample_icon();
    ASSERT_EQ(create_qt_main_window(QtWindowPlacement{}, QtWindowHooks{}), 1);
    process_qt_events(20);
  }
  void TearDown() override {
    set_qt_file_chooser_shown_hook(nullptr);
    set_qt_color_chooser_shown_hook(nullptr);
    close_main_window();
    process_qt_events(10);
    reset_platform_state();
  }
};

TEST_F(QtDialogs, the_window_and_the_script_leave_the_same_model_values_and_events) {
  struct Case {
    const char* name;
    std::vector<DialogAction> script;
  };
  const std::vector<Case> cases = {
      {"OK at once", {click(kIdOk)}},
      {"every control",
       {type(kSampleDepth, "3.25"), type(kSampleWidth, "4.5"), click(kSampleRight), click(kSamplePaint),
        click(kSampleSwatch), click(kSamplePen), page(kSampleTabs, 2), scroll(kSampleScroll, 1),
        scroll(kSampleScroll, -2), tick(kSampleTimer, 2), click(kIdOk)}},
      {"the focus rule", {type(kSampleWidth, "7"), click(kIdOk)}},
      {"focus moved off, then Cancel", {type(kSampleWidth, "0.125"), leave_focus(), type(kSampleDepth, "9"),
                                         click(kIdCancel)}},
      {"a failed check keeps it open", {type(kSampleDepth, "abc"), click(kIdOk), type(kSampleDepth, "2"),
                                         click(kIdOk)}},
      {"the timer stops itself", {tick(kSampleTimer, 3), page(kSampleTabs, 1), click(kIdOk)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome headless = run_headless(c.script);
    const Outcome window = run_in_window(c.script);
    EXPECT_EQ(window.result, headless.result);
    EXPECT_EQ(window.store, headless.store);
    EXPECT_EQ(window.store.events, headless.store.events);
    EXPECT_TRUE(window.controls == headless.controls);
    EXPECT_TRUE(window.timers.empty());
    EXPECT_TRUE(headless.timers.empty());
  }
}

TEST_F(QtDialogs, the_widgets_show_the_model_after_each_event) {
  SampleDialogStore store;
  Dialog dialog = make_sample_dialog(store);
  std::vector<std::string> seen;
  set_qt_dialog_shown_hook([&](const std::string& name) {
    auto* pen = qobject_cast<QPushButton*>(qt_dialog_control_widget(name, kSamplePen));
    auto* width = qobject_cast<QLineEdit*>(qt_dialog_control_widget(name, kSampleWidth));
    auto* axis = qobject_cast<QLabel*>(qt_dialog_control_widget(name, kSampleAxis));
    ASSERT_NE(pen, nullptr);
    ASSERT_NE(width, nullptr);
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(qt_shown_dialog(name)->windowTitle().toStdString(), "Sample of every control");
    EXPECT_FALSE(pen->isEnabled());
    EXPECT_EQ(width->text().toStdString(), "2.000");
    // A label leads to the field after it: its "&" key moves there.
    auto* width_label = qobject_cast<QLabel*>(qt_dialog_control_widget(name, 12));
    ASSERT_NE(width_label, nullptr);
    EXPECT_EQ(width_label->buddy(), width);
    auto* icon = qobject_cast<QLabel*>(qt_dialog_control_widget(name, kSampleIcon));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().toImage().pixel(5, 5) & 0xFFFFFFu, 0x3060C0u);
    do_qt_dialog_action(name, click(kSamplePaint));
    EXPECT_TRUE(pen->isEnabled());
    do_qt_dialog_action(name, type(kSampleWidth, "3.5"));
    do_qt_dialog_action(name, leave_focus());
    // The procedure wrote the evaluated value back when the focus left.
    EXPECT_EQ(width->text().toStdString(), "3.500");
    do_qt_dialog_action(name, page(kSampleTabs, 2));
    EXPECT_EQ(axis->text().toStdString(), "axis Z");
    close_qt_dialog(name);  // the close button: Cancel through the procedure
  });
  EXPECT_EQ(run_dialog(dialog), kIdCancel);
  set_qt_dialog_shown_hook(nullptr);
  EXPECT_EQ(store.width, 3.5);
  EXPECT_EQ(store.paint, 0);  // only OK stores the check
  EXPECT_EQ(store.events.back(), "clicked 2");
  EXPECT_TRUE(dialog.timers.empty());
}

TEST_F(QtDialogs, a_running_timer_ticks_the_dialog_and_stops_when_it_ends) {
  SampleDialogStore store;
  Dialog dialog = make_sample_dialog(store);
  // The main window's own timer 5 is no concern of the dialog's timer 5.
  set_timer(5, 10000);
  set_qt_dialog_shown_hook([&](const std::string& name) {
    process_qt_events(700);  // 200 ms a tick: stopped by the procedure at 3
    EXPECT_EQ(store.ticks, 3);
    do_qt_dialog_action(name, click(kIdOk));
  });
  EXPECT_EQ(run_dialog(dialog), kIdOk);
  set_qt_dialog_shown_hook(nullptr);
  EXPECT_TRUE(dialog.timers.empty());
  EXPECT_EQ(kill_timer(5), 1);
}

TEST_F(QtDialogs, a_modeless_dialog_does_not_block_and_takes_clicks_while_it_stands) {
  SampleDialogStore store;
  int shown = 0;
  set_qt_dialog_shown_hook([&](const std::string&) { ++shown; });
  const int handle = open_modeless_dialog(make_sample_dialog(store));
  set_qt_dialog_shown_hook(nullptr);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(modal_dialog_open());
  ASSERT_NE(qt_shown_dialog("sample"), nullptr);
  EXPECT_EQ(do_qt_dialog_action("sample", type(kSampleDepth, "5")), 1);
  EXPECT_EQ(do_qt_dialog_action("sample", click(kIdOk)), 1);
  process_qt_events(10);
  EXPECT_FALSE(dialog_is_open("sample"));
  EXPECT_EQ(qt_shown_dialog("sample"), nullptr);
  EXPECT_EQ(store.depth, 5.0);
  // One closed by the program goes as well.
  const int again = open_modeless_dialog(make_sample_dialog(store));
  ASSERT_GT(again, 0);
  EXPECT_EQ(close_modeless_dialog(again), 1);
  process_qt_events(10);
  EXPECT_EQ(qt_shown_dialog("sample"), nullptr);
}

TEST_F(QtDialogs, a_modal_dialog_counts_as_open_while_it_stands) {
  SampleDialogStore store;
  Dialog dialog = make_sample_dialog(store);
  int open_inside = -1;
  set_qt_dialog_shown_hook([&](const std::string& name) {
    open_inside = modal_dialog_open() ? 1 : 0;
    do_qt_dialog_action(name, click(kIdCancel));
  });
  EXPECT_EQ(run_dialog(dialog), kIdCancel);
  set_qt_dialog_shown_hook(nullptr);
  EXPECT_EQ(open_inside, 1);
  EXPECT_FALSE(modal_dialog_open());
}

// What reached the window procedure while and after a dialog stood.
std::vector<UiMessage>* g_window_took = nullptr;

TEST_F(QtDialogs, the_windows_commands_and_keys_wait_while_a_modal_dialog_stands_its_paints_do_not) {
  std::vector<UiMessage> took;
  g_window_took = &took;
  set_message_handler([](const UiMessage& m) { g_window_took->push_back(m); });
  SampleDialogStore store;
  Dialog dialog = make_sample_dialog(store);
  std::vector<int> inside;
  set_qt_dialog_shown_hook([&](const std::string& name) {
    post_command(32872);
    post_message({kWmKeyDown, 'H', 0});
    post_message({kWmPaint, 0, 0});
    process_qt_events(50);
    for (const UiMessage& m : took)
      if (m.id != kWmKillFocus) inside.push_back(m.id);
    do_qt_dialog_action(name, click(kIdOk));
  });
  EXPECT_EQ(run_dialog(dialog), kIdOk);
  set_qt_dialog_shown_hook(nullptr);
  EXPECT_EQ(inside, std::vector<int>{kWmPaint});
  // Closed: the loop hands the window what waited, in order.
  process_qt_events(50);
  std::vector<int> after;
  for (const UiMessage& m : took)
    if (m.id != kWmKillFocus) after.push_back(m.id);  // the focus moving between the windows
  EXPECT_EQ(after, (std::vector<int>{kWmPaint, kWmCommand, kWmKeyDown}));
  set_message_handler(nullptr);
  g_window_took = nullptr;
}

// The colour chooser shows the colour and the custom colours it was given
// and hands back what the user chose; Cancel keeps the colour.
TEST_F(QtDialogs, the_colour_chooser_takes_and_gives_back_the_colour_and_the_custom_colours) {
  struct Case {
    const char* name;
    bool accept;
    int result;
    uint32_t color;  // what the request holds afterwards
  };
  const std::vector<Case> cases = {{"OK", true, 1, 0x123456u}, {"Cancel", false, 0, 0x00FF80u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorChooserRequest request;
    request.color = 0x00FF80u;
    for (std::size_t i = 0; i < request.custom.size(); ++i) request.custom[i] = static_cast<uint32_t>(0x010101u * (i + 1));
    uint32_t shown = 0, custom_shown = 0;
    int calls = 0;
    set_qt_color_chooser_shown_hook([&](QColorDialog* d) {
      ++calls;
      shown = d->currentColor().rgb() & 0xFFFFFFu;
      custom_shown = QColorDialog::customColor(3).rgb() & 0xFFFFFFu;
      d->setCurrentColor(QColor(0x12, 0x34, 0x56));
      QColorDialog::setCustomColor(5, QColor(0xAB, 0xCD, 0xEF));
      if (c.accept) d->accept();
      else d->reject();
    });
    EXPECT_EQ(choose_color(request), c.result);
    set_qt_color_chooser_shown_hook(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(shown, 0x00FF80u);
    EXPECT_EQ(custom_shown, 0x040404u);
    EXPECT_EQ(request.color, c.color);
    EXPECT_EQ(request.custom[5], 0xABCDEFu);
    EXPECT_EQ(request.custom[6], 0x070707u);
    EXPECT_FALSE(modal_dialog_open());
  }
}

// A dialog opened from a dialog belongs to it and stays above it; so does
// a box it shows.
TEST_F(QtDialogs, a_nested_dialog_and_a_box_belong_to_the_dialog_that_opened_them) {
  auto make = [](const std::string& name) {
    Dialog d;
    d.name = name;
    d.caption = name;
    d.controls = {DialogControl{30, kControlButton, "more"}, DialogControl{kIdOk, kControlButton, "OK"}};
    return d;
  };
  Dialog outer = make("outer");
  QWidget* inner_parent = nullptr;
  QWidget* box_parent = nullptr;
  outer.procedure = [&](Dialog& d, const DialogEvent& e) {
    if (e.kind != kDialogClicked) return;
    if (e.id == kIdOk) end_dialog(d, kIdOk);
    if (e.id != 30) return;
    Dialog inner = make("inner");
    EXPECT_EQ(run_dialog(inner), kIdOk);
    QTimer::singleShot(0, [&box_parent] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        box_parent = box->parentWidget();
        box->close();
      }
    });
    show_message_box("text", "caption", kMbOk | kMbTopmost);
  };
  QDialog* outer_window = nullptr;
  set_qt_dialog_shown_hook([&, first = true](const std::string& name) mutable {
    if (name == "inner") {
      inner_parent = qt_shown_dialog("inner")->parentWidget();
      do_qt_dialog_action("inner", click(kIdOk));
      return;
    }
    if (!first) return;
    first = false;
    outer_window = qt_shown_dialog("outer");
    do_qt_dialog_action("outer", click(30));
    do_qt_dialog_action("outer", click(kIdOk));
  });
  EXPECT_EQ(run_dialog(outer), kIdOk);
  set_qt_dialog_shown_hook(nullptr);
  ASSERT_NE(outer_window, nullptr);
  EXPECT_EQ(inner_parent, outer_window);
  EXPECT_EQ(box_parent, outer_window);
}

// The program's own dialogs agree on both backends: the version dialog
// through two ticks of its timer and OK, the origin popup opened and ended
// by a press on it, each leaving the same model (the free memory, which
// moves by itself, aside).
TEST_F(QtDialogs, the_version_dialog_and_the_origin_popup_leave_the_same_model_on_both_backends) {
  english_messages = 1;
  offset_memory.active_origin = Vec3{1.5, -2, 0};
  auto without_free_memory = [](std::vector<DialogControl> controls) {
    for (DialogControl& c : controls)
      if (c.id == kVersionFreePhysical || c.id == kVersionFreeVirtual) c.text.clear();
    return controls;
  };
  const std::vector<DialogAction> version_script = {tick(kVersionRefreshTimer, 2), click(kIdOk)};
  // The version dialog, headless.
  UiBackend* window_backend = qt_ui_backend();
  set_ui_backend(nullptr);
  Dialog headless_version = make_version_dialog();
  headless_ui().scripted_dialogs.push_back({"version", kIdOk, {}, version_script});
  const int headless_result = run_dialog(headless_version);
  EXPECT_EQ(describe_unexpected_ui(), "");
  // The popup, headless: as it opened, then ended by a press.
  ASSERT_EQ(open_control_origin_popup(10, 10), 1);
  const std::vector<DialogControl> headless_popup = modeless_dialog_named(kOriginPopupName)->controls;
  EXPECT_EQ(act_on_headless_dialog(kOriginPopupName, DialogAction{kActionMouse, 0, "", 0}), 1);
  EXPECT_FALSE(dialog_is_open(kOriginPopupName));
  set_ui_backend(window_backend);
  // The same in the window.
  Dialog window_version = make_version_dialog();
  set_qt_dialog_shown_hook([&](const std::string& name) {
    for (const DialogAction& a : version_script) EXPECT_EQ(do_qt_dialog_action(name, a), 1);
  });
  EXPECT_EQ(run_dialog(window_version), headless_result);
  set_qt_dialog_shown_hook(nullptr);
  EXPECT_TRUE(without_free_memory(window_version.controls) == without_free_memory(headless_version.controls));
  EXPECT_TRUE(window_version.timers.empty());
  EXPECT_TRUE(headless_version.timers.empty());
  ASSERT_EQ(open_control_origin_popup(10, 10), 1);
  ASSERT_NE(modeless_dialog_named(kOriginPopupName), nullptr);
  EXPECT_TRUE(modeless_dialog_named(kOriginPopupName)->controls == headless_popup);
  EXPECT_EQ(do_qt_dialog_action(kOriginPopupName, DialogAction{kActionMouse, 0, "", 0}), 1);
  process_qt_events(10);
  EXPECT_FALSE(dialog_is_open(kOriginPopupName));
  offset_memory.active_origin = Vec3{};
  reset_english_messages();
  reset_ui_state();
}

// An icon whose image the program has not drawn shows the program's icon.
TEST_F(QtDialogs, an_icon_without_its_image_shows_the_programs_icon) {
  reset_ui_images();
  Dialog version = make_version_dialog();
  QImage shown;
  set_qt_dialog_shown_hook([&](const std::string& name) {
    auto* icon = qobject_cast<QLabel*>(qt_dialog_control_widget(name, kVersionIcon));
    if (icon != nullptr) shown = icon->pixmap().toImage();
    do_qt_dialog_action(name, click(kIdOk));
  });
  EXPECT_EQ(run_dialog(version), kIdOk);
  set_qt_dialog_shown_hook(nullptr);
  ASSERT_FALSE(shown.isNull());
  const QImage expected = qt_main_window_widget()->windowIcon().pixmap(32, 32).toImage();
  EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}

// The control-origin popup in the window: frameless where the press was,
// its texts shown, ended by a press on itself, replaced by a second one,
// closed by the program.
TEST_F(QtDialogs, the_origin_popup_stands_frameless_at_the_press_and_goes_on_a_press_on_it) {
  english_messages = 1;
  offset_memory.active_origin = Vec3{0.25, 0, 0};
  ASSERT_EQ(open_control_origin_popup(30, 40), 1);
  process_qt_events(20);
  QDialog* popup = qt_shown_dialog(kOriginPopupName);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(modal_dialog_open());
  const SurfacePoint at = client_to_screen(SurfacePoint{30, 40});
  EXPECT_EQ(popup->pos(), QPoint(at.x, at.y));
  auto* verdict = qobject_cast<QLabel*>(qt_dialog_control_widget(kOriginPopupName, kOriginPopupVerdict));
  auto* x = qobject_cast<QLabel*>(qt_dialog_control_widget(kOriginPopupName, kOriginPopupX));
  ASSERT_NE(verdict, nullptr);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(verdict->text().toStdString(), "different from Machine One.");
  EXPECT_EQ(x->text().toStdString(), "    0.250");
  hold_for_a_look();
  EXPECT_EQ(do_qt_dialog_action(kOriginPopupName, DialogAction{kActionMouse, 0, "", 0}), 1);
  process_qt_events(20);
  EXPECT_EQ(qt_shown_dialog(kOriginPopupName), nullptr);
  EXPECT_FALSE(dialog_is_open(kOriginPopupName));
  // Two never stand: the second replaces the first; the program closes it.
  ASSERT_EQ(open_control_origin_popup(1, 1), 1);
  ASSERT_EQ(open_control_origin_popup(2, 2), 1);
  process_qt_events(20);
  int standing = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName().toStdString() == kOriginPopupName && w->isVisible()) ++standing;
  EXPECT_EQ(standing, 1);
  close_control_origin_popup();
  process_qt_events(20);
  EXPECT_EQ(qt_shown_dialog(kOriginPopupName), nullptr);
  offset_memory.active_origin = Vec3{};
  reset_english_messages();
  reset_ui_state();
}

}  // namespace

// ---------------------------------------------------------------------------
// The file chooser in the window

namespace file_chooser {

struct Seen {
  std::string accept_label;
  std::string filter_shown;
  std::vector<std::string> listed;  // file names the dialog lists
};

// Once the chooser stands, inside its loop: what it shows, then the file
// typed into the name field as the user types it (selectFile leaves the
// field alone while it has the keyboard focus, which the offscreen window
// gives it at a time of its own), the filter at position `filter` chosen,
// and the chooser's own accept. Should it stay open, it is cancelled: a
// test never waits on a chooser nobody answers.
void choose_when_shown(Seen& seen, const std::string& file, int filter) {
  set_qt_file_chooser_shown_hook([&seen, file, filter](QFileDialog* dialog) {
    seen.accept_label = dialog->labelText(QFileDialog::Accept).toStdString();
    seen.filter_shown = dialog->selectedNameFilter().toStdString();
    auto* list = dialog->findChild<QListView*>("listView");
    for (int wait = 0; list != nullptr && list->model()->rowCount(list->rootIndex()) == 0 && wait < 100; ++wait)
      process_qt_events(20);
    if (list != nullptr)
      for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r)
        seen.listed.push_back(list->model()->index(r, 0, list->rootIndex()).data().toString().toStdString());
    if (filter > 0) dialog->selectNameFilter(dialog->nameFilters().at(filter - 1));
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setFocus(Qt::MouseFocusReason);
    name->setText(QString::fromStdString(file));
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the chooser did not take " << file;
      dialog->reject();
    }
  });
}

}  // namespace file_chooser

TEST_F(QtDialogs, the_file_chooser_relabels_ok_finds_names_of_either_case_and_hands_back_the_filter) {
  const TempDir dir;
  dir.write("atc.ttl", "x");
  dir.write("other.txt", "x");
  dir.write("w.DMF", "x");
  dir.write("w.abc", "x");
  plugin_table.families[kPluginLoader].count = 1;
  plugin_table.families[kPluginLoader].members[0].name = "ABC";
  plugin_table.families[kPluginLoader].members[0].suffix = ".abc";
  struct Case {
    const char* name;
    int kind;
    int FileDialogState::*relabel;
    const char* file;
    int filter;            // the filter chosen in the dialog, 0: the one shown
    const char* label;     // the OK button's text
    int remembered;
  };
  const std::vector<Case> cases = {
      {"tool table", kOpenToolTable, nullptr, "atc.ttl", 0, "", 1},
      {"swung model through a plug-in", kOpenWorkModel, &FileDialogState::relabel_swing, "w.abc", 4, "&GO", 4},
      {"Basis Model", kOpenBasisModel, &FileDialogState::relabel_basis, "w.DMF", 1, "&OK", 1},
      {"merge", kOpenWorkModel, &FileDialogState::relabel_merge, "w.DMF", 0, "&Merge", 3},
  };
  english_messages = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_file_dialog_state();
    if (c.relabel != nullptr) file_dialog_state.*(c.relabel) = 1;
    file_chooser::Seen seen;
    file_chooser::choose_when_shown(seen, c.file, c.filter);
    std::string folder = dir.path(), path;
    EXPECT_EQ(open_file_dialog_by_kind(c.kind, folder, path), 1);
    set_qt_file_chooser_shown_hook(nullptr);
    EXPECT_EQ(path, dir.file(c.file));
    EXPECT_EQ(folder, dir.path());
    if (*c.label != 0) {
      EXPECT_EQ(seen.accept_label, c.label);
    }
    EXPECT_EQ(file_dialog_state.open_filter[static_cast<std::size_t>(c.kind)], c.remembered);
    if (c.kind == kOpenToolTable) {
      // "*.TTL" lists atc.ttl, and nothing else of the folder.
      EXPECT_EQ(seen.listed, std::vector<std::string>{"atc.ttl"});
      EXPECT_EQ(seen.filter_shown.rfind("TTL(*.TTL)", 0), 0u) << seen.filter_shown;
    }
  }
  reset_english_messages();
  reset_ui_state();
}
