// The window tests' drivers of the Qt backend: input sent to the main window
// as the user's keyboard, mouse, file manager and window buttons make it,
// and the window, menus, popups, cursor and clipboard read back as Qt holds
// them. A test-support library: the program does not contain them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "platform/ui.h"

// The window's current title (UTF-8).
std::string qt_window_title();
// The menu bar as Qt shows it: texts and enables of the top-level menus.
UiMenu qt_shown_menu_bar();
// Chooses the menu item of command `id` as a click would. 1 when the item
// exists and is enabled.
int trigger_qt_menu_item(int id);
// The menu bar's item of command `id` as Qt shows it: -1 when there is
// none, else 1 enabled / 0 greyed into `enabled`, and whether a check mark
// shows into `checked`.
int qt_menu_item_state(int id, int& enabled, int& checked);

// Sends a key (KeyCode) or mouse button press or release to the main
// window as the user's keyboard would; a key carries the modifiers (Ctrl,
// Shift, Alt) sent down and not yet up.
void send_qt_key(int key, bool down);
// A key press or release that comes from the window system to the main
// window, as Qt takes it from the display: a window under a modal box gets
// none.
void send_qt_system_key(int key, bool down);
// A mouse move to the view's pixel (x, y).
void send_qt_mouse_move(int32_t x, int32_t y, bool shift);
// A wheel turn of `delta` (120 a notch) with Ctrl held at the view's pixel;
// `horizontal` turns sideways as a tilted wheel or a touchpad does.
void send_qt_wheel(int32_t x, int32_t y, int delta, int horizontal = 0);
// The view loses the keyboard focus, as to another window.
void send_qt_focus_out();
// Drops the files on the main window as a file manager does.
void send_qt_drop(const std::vector<std::string>& paths);
// Fires the window's shortcut of `keys` ("Alt+/") as typing it would; 1
// when the window has that shortcut.
int trigger_qt_shortcut(const std::string& keys);
// Moves the main window's frame to (x, y) and sizes its inside, as the
// user's dragging does.
void place_qt_main_window(int32_t x, int32_t y, int32_t width, int32_t height);
// Minimises the main window (1) or shows it normally again (0), as the
// user's window buttons do.
void show_qt_window_minimised(int minimised);
// Asks the main window to close as the user's close button does (the close
// handler has its say).
void request_qt_window_close();
// The window's icon as an image; 1 when the window has one.
int qt_window_icon_image(Surface& out);
// The image on the clipboard; 1 when it holds one.
int qt_clipboard_image(Surface& out);

// The popup menu: the observer is called once each popup is shown, inside
// its loop (nullptr: none); there the popup's entries as Qt holds them (id,
// bitmap id, column break, enables; separators), an item's icon as an
// image, the popup as it is painted, and choosing an item or closing the
// popup as the user would.
using QtPopupObserver = void (*)();
void set_qt_popup_observer(QtPopupObserver observer);
std::vector<UiMenuEntry> qt_shown_popup();
int qt_popup_icon_image(int id, Surface& out);
int qt_popup_image(Surface& out);
int trigger_qt_popup_item(int id);
void close_qt_popup();

// The view's cursor: its Qt shape number (24 a bitmap cursor, whose image,
// transparent pixels kUiTransparent, and hot spot are given); -1 without a
// window.
int qt_view_cursor(Surface& image, int& hot_x, int& hot_y);

// Message boxes answered as the user does: each box shown from now on gets
// Return from the keyboard (kQtBoxByReturn) or a click on its default
// button (kQtBoxByClick), sent to the box's own window. Each box seen is
// kept as its title, a newline and its text. A box still open
// `patience_ms` after its answer is closed by force and counted, so that a
// box that takes no input fails a test instead of hanging it. kQtBoxIgnore
// stops answering.
// `seen`, when given, is called once for each box before its answer.
enum QtBoxAnswer : int { kQtBoxIgnore = 0, kQtBoxByReturn = 1, kQtBoxByClick = 2 };
void answer_qt_message_boxes(int how, int patience_ms = 3000, void (*seen)() = nullptr);
// The boxes answered (their texts, in order) and those closed by force
// since answering was last started.
std::vector<std::string> qt_answered_boxes();
int qt_forced_boxes();

// Dialogs of the model (the shown hook is in platform/qt/ui_qt_widgets.h):
// one action done on the shown dialog `name` as the user would, through its
// widgets (1 when the widget was there to take it), and the dialog closed
// with its close button.
int do_qt_dialog_action(const std::string& name, const DialogAction& action);
void close_qt_dialog(const std::string& name);
// Every text the shown dialog `name` shows as Qt holds it: its title, then
// each label, button, group box title and tab (not what edits hold).
std::vector<std::string> qt_dialog_texts(const std::string& name);

// The child windows, found by their description's name: the texts of
// their push buttons (in their order), a click of the button showing
// `text`, a left press and release at a client point, the user's close,
// whether it is shown, its title and its look.
std::vector<std::string> qt_child_window_buttons(const std::string& name);
int click_qt_child_window_button(const std::string& name, const std::string& text);
int press_qt_child_window(const std::string& name, int32_t x, int32_t y);
int close_qt_child_window(const std::string& name);
int qt_child_window_shown(const std::string& name);
std::string qt_child_window_title(const std::string& name);
int qt_child_window_image(const std::string& name, Surface& out);
// A child window's client size, and its push buttons as Qt holds them:
// text, geometry in client pixels and the size the style asks for them.
SurfacePoint qt_child_window_size(const std::string& name);
struct QtButtonBox {
  std::string text;
  SurfaceRect rect;
  int32_t need_width = 0;
  int32_t need_height = 0;
};
std::vector<QtButtonBox> qt_child_window_button_boxes(const std::string& name);
// The pixels a text drawn with its top left at (x, y) in the interface
// font `height` pixels high may touch, by Qt's own font metrics: its ink
// and its cell (the advance by the line height) together.
SurfaceRect qt_text_box(const std::string& text, int32_t x, int32_t y, int32_t height);
