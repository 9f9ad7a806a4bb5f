// User-interface services as the system sees them. Two backends, each a
// whole implementation of every service of UiBackend with nothing
// inherited from the other: the headless one (tests and batch mode:
// nothing is shown, everything is recorded, answers are scripted), which
// serves whenever no other is installed, and the window one (platform/qt).
// What they offer: the thread's message queue with commands and timers, a
// millisecond clock and sleeps, key and button state, message boxes,
// dialogs described as data, file choosers, opening files with the
// desktop, window titles, progress, the cursor and the program's own
// cursor and bitmap images, popup menus, accelerators, and the main
// window's geometry; a backend offers them as a few narrow services (the
// queue and clock, the main window, text, dialogs and choosers, child
// windows, the desktop), and the functions below forward to them.
//
// Invariants of the headless backend, so that a run is reproducible:
// (1) the queue is first in, first out; a sent message reaches the handler
//     at once and never enters the queue;
// (2) the clock moves only by advance_clock_ms and sleep_ms, never by
//     itself; timers fire and scripted keys change only as it moves, in
//     time order (at one time: key changes first, then timers in the order
//     they were set);
// (3) at most one timer message per timer id waits in the queue;
// (4) a box asking a choice, a dialog, a file chooser or a popup menu
//     without a matching scripted answer is answered Cancel (a popup: 0)
//     and recorded as unexpected.
// Only the headless backend records: another backend leaves its records
// and scripts untouched.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/surface.h"

// Message box styles, combinable.
enum MessageBoxStyle : int {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbTopmost = 0x40000,
};

// Message box and dialog answers; kIdFailed: the backend could not show it
// (it said why on standard error), which no caller may take for a choice.
enum MessageBoxAnswer : int { kIdFailed = -1, kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// Window message ids as the window procedures see them.
enum UiMessageId : int {
  kWmNull = 0x0000,
  kWmMove = 0x0003,              // lparam: the client's new top left, packed
  kWmSize = 0x0005,              // wparam: kSizeRestored or kSizeMinimised; lparam: width, height packed
  kWmActivate = 0x0006,          // wparam: kActivateInactive, kActivateActive or kActivateClick
  kWmKillFocus = 0x0008,         // the main window lost the keyboard focus
  kWmPaint = 0x000F,
  kWmClose = 0x0010,
  kWmQuit = 0x0012,
  kWmKeyDown = 0x0100,
  kWmKeyUp = 0x0101,
  kWmChar = 0x0102,
  kWmCommand = 0x0111,
  kWmTimer = 0x0113,
  kWmMouseMove = 0x0200,
  kWmLButtonDown = 0x0201,
  kWmLButtonUp = 0x0202,
  kWmRButtonDown = 0x0204,
  kWmRButtonUp = 0x0205,
  kWmMouseWheel = 0x020A,
  kWmDropFiles = 0x0233,         // wparam: the handle of the dropped names (take_dropped_files)
  kWmWindowPosChanged = 0x0047,
  kWmMenuSelect = 0x011F,
};

// Key flags of the mouse messages (the low word of a wheel message's
// wparam, the wparam of a move).
enum MouseKeyFlag : uint32_t {
  kMkLeftButton = 0x01,
  kMkRightButton = 0x02,
  kMkShift = 0x04,
  kMkControl = 0x08,
  kMkMiddleButton = 0x10,
};

// wparam of kWmSize and kWmActivate.
enum SizeKind : int { kSizeRestored = 0, kSizeMinimised = 1, kSizeMaximised = 2 };
enum ActivateKind : int { kActivateInactive = 0, kActivateActive = 1, kActivateClick = 2 };
// Two 16-bit values in one lparam (x or width low, y or height high), as
// mouse and size messages carry them.
constexpr std::intptr_t pack_lparam(int32_t low, int32_t high) {
  return static_cast<std::intptr_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                                    ((static_cast<uint32_t>(high) & 0xFFFFu) << 16));
}
constexpr int32_t lparam_low(std::intptr_t lparam) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(lparam) & 0xFFFFu));
}
constexpr int32_t lparam_high(std::intptr_t lparam) {
  return static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint32_t>(lparam) >> 16) & 0xFFFFu));
}

// Key codes of the key and button table (0 to 255), as key messages carry
// them in wparam. Letters and digits are their upper-case ASCII codes.
enum KeyCode : int {
  kKeyLeftButton = 0x01,
  kKeyRightButton = 0x02,
  kKeyMiddleButton = 0x04,
  kKeyBackspace = 0x08,
  kKeyTab = 0x09,
  kKeyReturn = 0x0D,
  kKeyShift = 0x10,
  kKeyControl = 0x11,
  kKeyAlt = 0x12,
  kKeyPause = 0x13,
  kKeyEscape = 0x1B,
  kKeySpace = 0x20,
  kKeyPageUp = 0x21,
  kKeyPageDown = 0x22,
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28,
  kKeyInsert = 0x2D,
  kKeyDelete = 0x2E,
  kKeyNumpad0 = 0x60,  // the numeric pad's digits 0 to 9 follow
  kKeyNumpadAdd = 0x6B,
  kKeyNumpadSubtract = 0x6D,
  kKeyF1 = 0x70,  // F2 to F12 follow
  kKeyPlus = 0xBB,   // the main keyboard's '+' and '-' and the '@' key
  kKeyMinus = 0xBD,
  kKeyAt = 0xC0,
  kKeyCount = 256,
};

// Cursor shapes; the view's own cursors (rotate, zoom box, pan, the tool
// cursors of the click modes) take ids from kCursorFirstOwn on, as their
// owner numbers them.
enum CursorShape : int {
  kCursorArrow = 0,
  kCursorWait = 1,
  kCursorCross = 2,
  kCursorFirstOwn = 100,
};

// Bits of key_state.
enum KeyStateBit : int {
  kKeyIsDown = 0x1,             // the key is down now
  kKeyPressedSincePoll = 0x2,   // went down since the last poll of this key
};

// One queued message.
struct UiMessage {
  int id = kWmNull;          // a UiMessageId or a registered id
  std::intptr_t wparam = 0;  // meaning depends on the id (key code, command id, timer id)
  std::intptr_t lparam = 0;  // meaning depends on the id (packed mouse position, ...)
  int window = 0;            // 0: the main window; else the child window's handle
};

// The window procedure that dispatched messages reach; nullptr: none.
using UiMessageHandler = void (*)(const UiMessage& message);

// ---------------------------------------------------------------------------
// Dialogs and file choosers as data

// One field of a dialog: edit texts as they read, check boxes and radio
// buttons "0" or "1", lists the chosen index as text.
struct DialogField {
  std::string name;
  std::string value;
};

// A dialog as the system asks it: which one and its fields with their
// starting values; the answer writes the fields back.
struct DialogRequest {
  int id = 0;                        // the dialog's resource number, 0 when none
  std::string name;                  // what tests name it by
  std::vector<DialogField> fields;
};

// ---------------------------------------------------------------------------
// The dialog model: a dialog's controls as data, and its behaviour as a
// procedure that receives the user's events, changes the model and ends
// the dialog. Both backends deliver the events through the same functions
// below, so a dialog behaves alike whether a script or a user works it.

enum DialogControlKind : int {
  kControlLabel = 0,
  kControlEdit = 1,
  kControlCheckBox = 2,
  kControlRadio = 3,      // exclusive within its group
  kControlButton = 4,
  kControlGroupBox = 5,   // a frame around the controls whose box names it
  kControlSwatch = 6,     // a flat coloured button that acts as `acts_as`
  kControlTabBar = 7,     // page labels over one set of rows for every page
  kControlIcon = 8,       // one of the program's images (set_ui_bitmap)
  kControlScrollBar = 9,  // vertical; steps only
};

struct DialogControl {
  int id = 0;                       // unique in its dialog; 1 OK, 2 Cancel
  int kind = kControlLabel;         // DialogControlKind
  std::string text;                 // UTF-8; an edit's contents, a label's or button's text
  int checked = 0;                  // check box, radio: 1 checked; tab bar: the page shown
  int group = 0;                    // a radio button's group (0: none)
  int box = 0;                      // the group box it stands in (0: none)
  int same_row = 0;                 // 1: beside the control before it, else on a new row
  std::vector<std::string> pages;   // a tab bar's page labels
  int enabled = 1;
  int shown = 1;
  uint32_t color = 0;               // a swatch's colour, 0x00RRGGBB
  int acts_as = 0;                  // a swatch: the button a click on it is (0: itself)
  int image = 0;                    // an icon: the bitmap id
  friend bool operator==(const DialogControl&, const DialogControl&) = default;
};

// What the procedure receives.
enum DialogEventKind : int {
  kDialogOpening = 0,
  kDialogClicked = 1,       // id: a button, check box, radio or (as acts_as) swatch
  kDialogEditChanged = 2,   // id: the edit; its text is in the model already
  kDialogFocusLost = 3,     // id: an edit changed since it took the focus
  kDialogPageChanging = 4,  // id: the tab bar; value: the page still shown
  kDialogPageChanged = 5,   // value: the page now shown
  kDialogScrolled = 6,      // id: the scroll bar; value: the step (-1 up, +1 down)
  kDialogTimerTick = 7,     // id: the dialog's timer
  kDialogPaint = 8,
  kDialogMouseButton = 9,   // the left or right button pressed or released on the dialog itself
};

struct DialogEvent {
  int kind = kDialogOpening;
  int id = 0;
  int value = 0;
};

// A timer of the dialog's own: it runs only while the dialog stands.
struct DialogTimer {
  int id = 0;
  int64_t interval_ms = 0;
  friend bool operator==(const DialogTimer&, const DialogTimer&) = default;
};

struct Dialog;
using DialogProcedure = std::function<void(Dialog& dialog, const DialogEvent& event)>;

struct Dialog {
  int resource = 0;                  // the dialog's resource number
  std::string name;                  // what tests name it by
  std::string caption;               // empty: no caption
  int modal = 1;                     // 0: modeless, shown without blocking
  int topmost = 0;                   // 1: stays above the main window
  std::vector<DialogControl> controls;  // in the order they are laid out
  DialogProcedure procedure;         // nullptr: OK and Cancel end it, nothing else happens
  // While it stands: its running timers, how it ended, the edit with the
  // focus and whether its text changed since it took the focus.
  std::vector<DialogTimer> timers;
  int ended = 0;
  int result = kIdCancel;
  int focus = 0;
  int focus_changed = 0;
  // Where it stands: 1 with the top left of its frame at (x, y) on the
  // screen, 0 where the backend puts it (over the main window).
  int placed = 0;
  int32_t x = 0, y = 0;
};

// For the procedure: the control of `id` (nullptr when none), its text and
// state, the end of the dialog and its timers.
DialogControl* find_dialog_control(Dialog& dialog, int id);
const DialogControl* find_dialog_control(const Dialog& dialog, int id);
std::string dialog_control_text(const Dialog& dialog, int id);
void set_dialog_control_text(Dialog& dialog, int id, const std::string& text);
void set_dialog_control_checked(Dialog& dialog, int id, int checked);
void set_dialog_control_enabled(Dialog& dialog, int id, int enabled);
void end_dialog(Dialog& dialog, int result);
// Starts or restarts the dialog's timer `id`; stops it. 1 when it was running.
void start_dialog_timer(Dialog& dialog, int id, int64_t interval_ms);
int stop_dialog_timer(Dialog& dialog, int id);
int dialog_timer_running(const Dialog& dialog, int id);

// The user's doings, as both backends deliver them: each calls the
// procedure with the events the window would send, in its order. 1 when
// delivered, 0 when the control is missing, of another kind, disabled or
// hidden (nothing happens then).
int open_dialog_model(Dialog& dialog);                        // the opening event
int dialog_user_types(Dialog& dialog, int id, const std::string& text);
int dialog_user_clicks(Dialog& dialog, int id);               // a changed edit loses the focus first
int dialog_user_selects_page(Dialog& dialog, int id, int page);
int dialog_user_moves_focus_off(Dialog& dialog);
int dialog_user_scrolls(Dialog& dialog, int id, int step);
int dialog_timer_ticks(Dialog& dialog, int id);               // 0 when the timer is not running
int dialog_user_presses_mouse(Dialog& dialog);                // a button down or up on the dialog
// Ends the dialog as the window does when it goes (the close button, the
// program's end): result `result`, every timer stopped.
void close_dialog_model(Dialog& dialog, int result);

// One step of a scripted answer, as the user would do it.
enum DialogActionKind : int {
  kActionType = 0,        // text into edit `id`
  kActionClick = 1,       // control `id`; OK is a click of 1, Cancel of 2
  kActionSelectPage = 2,  // page `value` of tab bar `id`
  kActionLeaveFocus = 3,  // the focus off the edit that has it
  kActionTick = 4,        // dialog timer `id` ticks `value` times
  kActionScroll = 5,      // scroll bar `id` steps by `value`
  kActionMouse = 6,       // the left button pressed on the dialog
};

struct DialogAction {
  int kind = kActionClick;
  int id = 0;
  std::string text;
  int value = 0;
};

// A scripted dialog answer: taken only by a dialog of that name. The short
// form (no actions): the fields named are set and the dialog ends with
// `result` (for the model: each field's name is an edit's id in decimal,
// typed, then OK or Cancel clicked). With actions: they are done in order
// and the dialog must have ended by the last.
struct DialogAnswer {
  std::string name;
  int result = kIdOk;                // kIdOk or kIdCancel
  std::vector<DialogField> fields;
  std::vector<DialogAction> actions{};
};

// One filter of a file chooser.
struct FileFilter {
  std::string name;     // shown text, "TTL(*.TTL)"
  std::string pattern;  // "*.TTL", or several joined by ';'
};

struct FileChooserRequest {
  int kind = 0;                     // the caller's kind (open or save kind), for the record
  bool save = false;                // a save chooser (else an open one)
  std::string title;                // empty: the backend's default
  std::vector<FileFilter> filters;
  int filter_index = 1;             // 1-based filter shown first
  std::string folder;               // starting folder; empty: the current one
  std::string file_name;            // pre-filled name; empty: none
  std::string ok_label;             // the OK button's text ("&GO"); empty: the backend's own
  bool must_exist = true;           // an open chooser takes only an existing file
};

// What a chooser answered; also the scripted answer.
struct FileChooserAnswer {
  bool chosen = false;     // false: cancelled
  std::string path;        // full path of the chosen file
  int filter_index = 1;    // 1-based filter in use at the end
};

// The colour chooser: the colour shown first and the 16 custom colours
// in; the chosen colour and the custom colours as the user left them out.
struct ColorChooserRequest {
  uint32_t color = 0;                  // 0x00RRGGBB; in: shown first, out: chosen (on OK only)
  std::array<uint32_t, 16> custom{};   // in and out (on OK and Cancel alike)
  std::string owner;                   // the dialog it is opened from ("": the main window)
};

// A top-level window of the desktop: its title and its class name (UTF-8,
// either empty when it has none).
struct UiOtherWindow {
  std::string title;
  std::string class_name;
  friend bool operator==(const UiOtherWindow&, const UiOtherWindow&) = default;
};

// ---------------------------------------------------------------------------
// Menus as a model

// One entry of a drop-down menu: an item with a command id, a separator,
// or a sub-popup with items of its own.
enum UiMenuEntryKind : int { kMenuItem = 0, kMenuSeparator = 1, kMenuPopup = 2 };

struct UiMenuEntry {
  int kind = kMenuItem;           // UiMenuEntryKind
  int id = 0;                     // command id of an item; 0 for a separator or popup
  std::string text;               // UTF-8, '&' before the access letter; of a bitmap item its tip only
  int bitmap = 0;                 // a bitmap item: the id of its image (set_ui_bitmap); 0: a text item
  int column_break = 0;           // 1: the entry starts a new column, with a bar before it
  int checked = 0;                // 1: the check mark is shown
  int enabled = 1;                // 0: greyed, cannot be chosen
  std::vector<UiMenuEntry> items; // a popup's entries, in order
};

// A menu bar: its top-level popups, in order (each kind kMenuPopup).
struct UiMenu {
  std::vector<UiMenuEntry> popups;
};

// A key that sends a command whatever has the focus in the main window.
struct UiAccelerator {
  char character = 0;  // the character typed, '?' or '/'
  int alt = 0;         // 1: with Alt held
  int command = 0;     // the command id posted
  friend bool operator==(const UiAccelerator&, const UiAccelerator&) = default;
};

// ---------------------------------------------------------------------------
// The main window's geometry

// Where the main window stands, as a placement is saved and docking needs.
struct UiWindowGeometry {
  // The outer rectangle, frame included, screen pixels.
  SurfaceRect frame{0, 0, 1024, 768};
  // The normal placement (as neither minimised nor maximised): the frame's
  // top left and the size inside the frame, as a placement opens it again.
  int32_t normal_x = 0, normal_y = 0, normal_width = 1024, normal_height = 768;
  int32_t frame_width = 0;  // (outer width - inner width) / 2, pixels
  int32_t minimised = 0;
  int32_t maximised = 0;
  int32_t screens = 1;      // monitors attached
};

// ---------------------------------------------------------------------------
// Images of the program's own drawing: menu bitmaps and cursors

// Pixels of this colour are transparent in a bitmap or cursor image.
inline constexpr uint32_t kUiTransparent = 0x00FF00FFu;

struct UiImage {
  Surface image;            // 0x00RRGGBB, kUiTransparent where nothing is drawn
  int32_t hot_x = 0;        // a cursor's hot spot, pixels from the top left
  int32_t hot_y = 0;
};

// The bitmap `id` of menu items (a later one of the same id replaces it).
void set_ui_bitmap(int id, const Surface& image);
// The image of the own cursor shape `shape` (kCursorFirstOwn and above) and
// its hot spot.
void set_ui_cursor_image(int shape, const Surface& image, int32_t hot_x, int32_t hot_y);
// nullptr when none was set.
const UiImage* find_ui_bitmap(int id);
const UiImage* find_ui_cursor_image(int shape);
// Forgets every bitmap and cursor image.
void reset_ui_images();

// ---------------------------------------------------------------------------
// Printing and the clipboard

// What print_window_image answers.
enum PrintResult : int {
  kPrintCancelled = 0,  // the print dialog was cancelled
  kPrintDone = 1,
  kPrintNoRaster = -1,  // the printer cannot print raster images
};

struct PrintRequest {
  std::string document = "KORVAN2000";  // the print job's name
  bool first_use = false;  // the first print since start-up: the default printer, landscape
};

// ---------------------------------------------------------------------------
// The backend's services

struct ChildWindowDescription;

// A text's or a control's size in pixels.
struct UiTextSize {
  int32_t width = 0;   // the advance of a text; a control's width
  int32_t height = 0;  // the font's line height; a control's height
};
// The estimates of a backend that has no font: a character below U+0800
// is 0.6 of the height wide, a wider one 1.2 (rounded up), the line the
// height and a fifth; a push button is its text at the 13-pixel interface
// font with 8 pixels each side, 23 pixels high.
UiTextSize estimate_ui_text_size(const std::string& text, int32_t height);
UiTextSize estimate_push_button_size(const std::string& text);

// A backend is a set of narrow services, each an interface of its own
// that the backend implements whole. Every function is pure, so a backend
// that lacks one does not build. What a backend cannot offer it answers as
// a failure and says so; it never falls back on another backend's.

// The thread's message queue, its timers, the clock and the key table.
class UiMessageQueue {
 public:
  virtual ~UiMessageQueue() = default;
  virtual void post_message(const UiMessage& message) = 0;
  virtual bool peek_message(UiMessage& out, bool remove) = 0;
  virtual void dispatch_message(const UiMessage& message) = 0;
  virtual void send_message(const UiMessage& message) = 0;
  virtual bool wait_for_message() = 0;
  virtual int64_t now_ms() = 0;
  virtual void sleep_ms(int64_t ms) = 0;
  virtual int set_timer(int id, int64_t interval_ms) = 0;
  virtual int kill_timer(int id) = 0;
  virtual int key_state(int key) = 0;
};

// The main window: its title, progress, cursor, menu bar and accelerators,
// its image and repaints, where it stands, its activation and focus.
class UiMainWindow {
 public:
  virtual ~UiMainWindow() = default;
  virtual void set_window_title(const std::string& title) = 0;
  virtual void show_progress(int64_t done, int64_t total) = 0;
  virtual int set_cursor(int shape) = 0;
  virtual void show_menu_bar(const UiMenu& menu) = 0;
  virtual void set_accelerators(const std::vector<UiAccelerator>& table) = 0;
  virtual void close_main_window() = 0;
  virtual Surface* window_surface() = 0;
  virtual void flush_window(const SurfaceRect& rect) = 0;
  virtual UiWindowGeometry window_geometry() = 0;
  virtual SurfacePoint client_to_screen(SurfacePoint client) = 0;
  virtual int32_t wheel_scroll_lines() = 0;
  // Whether it is the window the user works in; it to the foreground; the
  // keyboard focus to it.
  virtual bool window_in_foreground() = 0;
  virtual void activate_window() = 0;
  virtual void focus_window() = 0;
};

// Text drawn into a surface and measured in the interface font (see
// draw_surface_text, measure_ui_text and push_button_size): a backend
// without a font draws nothing and answers the estimates.
class UiText {
 public:
  virtual ~UiText() = default;
  virtual int32_t draw_text(Surface& surface, int32_t x, int32_t y, const std::string& text, uint32_t color,
                            int32_t height) = 0;
  // The width draw_text would answer for `text`, nothing drawn.
  virtual int32_t text_width(const std::string& text, int32_t height) = 0;
  virtual UiTextSize measure_text(const std::string& text, int32_t height) = 0;
  virtual UiTextSize push_button_size(const std::string& text) = 0;
  virtual int32_t font_internal_leading(int32_t height) = 0;
  // Changes whenever the font texts are drawn in may have changed; a
  // backend whose texts never change keeps 0.
  virtual uint64_t font_serial() { return 0; }
};

// What stands over the window until the user answers: message boxes,
// dialogs, the file and colour choosers, popup menus and the print dialog.
class UiDialogs {
 public:
  virtual ~UiDialogs() = default;
  virtual int message_box(const std::string& text, const std::string& caption, int style) = 0;
  virtual int run_dialog(DialogRequest& dialog) = 0;
  // A dialog of the model: shown modal until its procedure ends it (the
  // result), or shown modeless (1 when shown) and taken down again.
  virtual int show_dialog(Dialog& dialog) = 0;
  virtual int show_modeless_dialog(Dialog& dialog) = 0;
  virtual void hide_modeless_dialog(Dialog& dialog) = 0;
  virtual int choose_file(const FileChooserRequest& request, FileChooserAnswer& out) = 0;
  virtual int choose_color(ColorChooserRequest& request) = 0;
  virtual int show_popup_menu(const std::vector<UiMenuEntry>& entries, int32_t screen_x, int32_t screen_y) = 0;
  // The print dialog, then the print of the window image.
  virtual int print_image(const Surface& image, const SurfaceRect& rect, const PrintRequest& request) = 0;
  // Whether a modal dialog or message box of the program is open.
  virtual bool modal_dialog_open() = 0;
};

// Child windows (see "Child windows" below): the backend shows what the
// service keeps; `handle` names the window.
class UiChildWindows {
 public:
  virtual ~UiChildWindows() = default;
  virtual int create_child_window(int handle, const ChildWindowDescription& description) = 0;
  virtual void show_child_window(int handle, int show) = 0;
  virtual void move_child_window(int handle, int32_t x, int32_t y) = 0;
  virtual void set_child_window_title(int handle, const std::string& title) = 0;
  virtual void set_child_window_button_text(int handle, int id, const std::string& text) = 0;
  virtual void flush_child_window(int handle, const Surface& image, const SurfaceRect& rect) = 0;
  virtual void destroy_child_window(int handle) = 0;
};

// The desktop around the program: its opener of files and addresses, the
// programs it starts, its clipboard and its other top-level windows.
class UiDesktop {
 public:
  virtual ~UiDesktop() = default;
  virtual int open_with_desktop(const std::string& path_or_address) = 0;
  virtual int start_program(const std::vector<std::string>& argv, const std::string& folder, int* pid_out) = 0;
  virtual int copy_image(const Surface& image, const SurfaceRect& rect) = 0;
  virtual std::vector<UiOtherWindow> other_top_level_windows() = 0;
};

// One backend: a service of each kind, all of the same backend. References,
// so that a backend leaving one out does not build.
struct UiBackend {
  UiMessageQueue& queue;
  UiMainWindow& window;
  UiText& text;
  UiDialogs& dialogs;
  UiChildWindows& child_windows;
  UiDesktop& desktop;
};

// Installs a backend; nullptr restores the headless one. The caller keeps
// ownership.
void set_ui_backend(UiBackend* backend);

// ---------------------------------------------------------------------------
// Services, through the active backend

// Shows a message box and returns the answer.
int show_message_box(const std::string& text, const std::string& caption, int style);

// Appends a message to the thread's queue.
void post_message(const UiMessage& message);
// The oldest queued message into `out`; with `remove` it also leaves the
// queue. False (and `out` untouched) when the queue is empty.
bool peek_message(UiMessage& out, bool remove);
// Hands a message to the installed handler (the headless backend also
// records it); without a handler it goes nowhere.
void dispatch_message(const UiMessage& message);
// Hands a message to the handler at once, before anything queued, and
// returns when the handler has.
void send_message(const UiMessage& message);
void set_message_handler(UiMessageHandler handler);
// The installed handler (nullptr: none), which every backend's dispatch
// hands its messages to.
UiMessageHandler message_handler();
// A command message (kWmCommand, wparam = id): queued, or handled at once.
void post_command(int id);
void send_command(int id);
// Takes and dispatches queued messages, those posted meanwhile included,
// until the queue is empty or `limit` were dispatched; returns how many.
int dispatch_queued_messages(int limit);
// Waits until a message is queued. The headless backend moves its clock to
// the next timer or scripted key until one is; false when nothing queued
// and nothing would ever come (a loop would wait for ever).
bool wait_for_message();

// Milliseconds since the program started; the headless clock starts at 0.
int64_t ui_now_ms();
// Moves the headless clock forward (negative values are ignored; it stops
// at kClockLimitMs), firing timers and scripted keys on the way.
void advance_clock_ms(int64_t ms);
// Waits `ms` milliseconds (0: gives up the time slice); the headless
// backend records the sleep and moves its clock by it.
void sleep_ms(int64_t ms);

// The shortest timer interval; shorter ones (0 included) wait this long.
inline constexpr int64_t kTimerMinimumMs = 10;
// The longest; longer ones wait this long.
inline constexpr int64_t kTimerMaximumMs = 0x7FFFFFFF;
// The headless clock stops here (about 73 million years), so that no due
// time overflows.
inline constexpr int64_t kClockLimitMs = INT64_MAX / 4;
// Starts timer `id` (> 0), or restarts it with the new interval: each time
// the interval has passed, a kWmTimer message with wparam = id is queued
// unless one of that id is already waiting. Returns id, 0 for an id <= 0.
int set_timer(int id, int64_t interval_ms);
// Stops timer `id` and drops its waiting message. 1 when it was running.
int kill_timer(int id);

// kKeyStateBit bits of a key or button (0 for a code outside 0 to 255);
// the poll clears the key's pressed-since-poll bit.
int key_state(int key);
// Whether a key or button is down now; a poll as key_state is.
bool key_down(int key);

// Shows a dialog; the answer's fields are written into `dialog`. Returns
// kIdOk or kIdCancel, or kIdFailed (fields untouched) from a backend that
// cannot show the dialog.
int run_dialog(DialogRequest& dialog);
// A dialog of the model, modal: runs until its procedure ends it and
// returns the result (kIdFailed from a backend that cannot show it).
int run_dialog(Dialog& dialog);
// A modeless dialog: shown, and kept by the service until it ends or is
// closed; opening a second of the same name closes the first. Returns its
// handle (> 0), 0 when it could not be shown.
int open_modeless_dialog(const Dialog& dialog);
// Closes it with `result` (its timers stop); 0 when no such dialog stands.
int close_modeless_dialog(int handle, int result = kIdCancel);
// The standing modeless dialog of the handle or name, nullptr when none.
Dialog* modeless_dialog(int handle);
Dialog* modeless_dialog_named(const std::string& name);
// Whether a modeless dialog of that name stands.
bool dialog_is_open(const std::string& name);
// For backends: after an event they delivered, a modeless dialog its
// procedure ended is taken down and forgotten.
void settle_modeless_dialog(Dialog& dialog);
// Closes every modeless dialog (the main window closing; the reset).
void close_all_modeless_dialogs();

// Lets the user choose a file. 1 when chosen (the answer in `out`), 0 when
// cancelled.
int choose_file(const FileChooserRequest& request, FileChooserAnswer& out);
// Opens a file or an address with the desktop's handler. 1 when started.
int open_with_desktop(const std::string& path_or_address);
// Starts a program from an argument vector (argv[0] the program) in
// `folder` (empty: the current one), without a shell. 1 when started; the
// child's id into *pid_out when set (0 from the headless backend, which
// starts nothing: there is no child to watch).
int start_program(const std::vector<std::string>& argv, const std::string& folder, int* pid_out = nullptr);
void set_window_title(const std::string& title);
// Progress of a long operation: `done` of `total` steps (total 0: hide).
// The headless backend records it; the window shows the program's own
// progress box, drawn into the window image, so its backend adds nothing.
void show_progress(int64_t done, int64_t total);
// Shows a CursorShape over the window and returns the one shown before.
int set_cursor(int shape);
// Whether the main window is the one the user works in (keys read by polling
// count only then). The headless window is, unless a test says otherwise.
bool window_in_foreground();
// Shows `menu` as the main window's menu bar, replacing what it showed.
// Choosing an item posts its command id.
void show_menu_bar(const UiMenu& menu);
// Closes the main window: the message loop ends after it.
void close_main_window();
// The main window's image, which drawing "into the window" draws into;
// nullptr when no window is shown (the headless backend: the image a test
// lent it in headless_ui().window_image).
Surface* window_surface();
// Repaints `rect` of the window image on the screen: at once, or while a
// flush throttle is on, together with the rectangles asked before it once
// the throttle's interval has passed since the last repaint.
void flush_window(const SurfaceRect& rect);

// The flush throttle of a run that draws every step: the window image takes
// every drawing, the screen is repainted at most once per `interval_ms`.
// What is held back is repainted by flush_pending_window, by ending the
// throttle, and before any box, dialog, file chooser or popup is shown.
// Invariant: outside begin_flush_throttle .. end_flush_throttle nothing is
// held back.
inline constexpr int64_t kRunFlushIntervalMs = 16;  // about 60 repaints a second
void begin_flush_throttle(int64_t interval_ms);
void end_flush_throttle();
// Repaints what is held back now (`only_when_due`: only once the interval
// has passed since the last repaint), the held drawing drawn first.
void flush_pending_window(bool only_when_due = false);
// A drawing held back until the screen is repainted: a run's steps note
// what they changed and the handler draws the latest of it into the
// window image just before held-back rectangles are repainted (once the
// interval has passed, at the throttle's end, before a box or dialog).
// What it flushes joins that repaint. Installed once at start-up.
using HeldDrawingHandler = void (*)();
void set_held_drawing_handler(HeldDrawingHandler handler);
// Notes that a drawing is held; outside a throttle it is drawn and
// repainted at once.
void hold_drawing();
// Repaints the backend made through flush_window since the program started.
int64_t window_flush_count();
// The throttle off, nothing held back, the count at 0 (reset_platform_state).
void reset_flush_throttle();
// Draws `text` (UTF-8) into `surface` inside its clip, its top left at
// (x, y), in `color` (0x00RRGGBB) with a font `height` pixels high. Returns
// the width drawn in pixels; 0 from a backend that draws no text (the
// headless one, where nothing is shown).
int32_t draw_surface_text(Surface& surface, int32_t x, int32_t y, const std::string& text, uint32_t color,
                          int32_t height);
// What draw_surface_text would take for `text` (UTF-8) at that height: its
// advance and the font's line height (the ascent, descent and internal
// leading: the rows a drawn text may ink below its top).
UiTextSize measure_ui_text(const std::string& text, int32_t height);
// The size a push button of the interface font needs to show `text` whole.
UiTextSize push_button_size(const std::string& text);
// The width draw_surface_text answers for `text` in a font `height` pixels
// high, without drawing it anywhere.
int32_t measure_surface_text(const std::string& text, int32_t height);
// The same number while draw_surface_text draws a text in the same font;
// another after the font may have changed (the interface font, say).
uint64_t surface_text_font_serial();

// Prints `rect` of `image` after the print dialog (copies, no page range
// and no selection): one page per copy, the image at the page origin
// stretched by the printer's to the screen's pixels per inch. PrintResult.
int print_window_image(const Surface& image, const SurfaceRect& rect, const PrintRequest& request);
// Puts `rect` of `image` on the clipboard as a bitmap. 1 when done.
int copy_image_to_clipboard(const Surface& image, const SurfaceRect& rect);
// Shows a popup menu of `entries` with its top left at the screen point and
// waits for the choice. Returns the command id of the chosen item, 0 when
// the popup was closed without one. Posts nothing: the caller sends it on.
int show_popup_menu(const std::vector<UiMenuEntry>& entries, int32_t screen_x, int32_t screen_y);
// The main window's geometry now; the headless backend answers its virtual
// window (HeadlessUi::window).
UiWindowGeometry window_geometry();
// The internal leading (the cell height above the glyphs' em, pixels) of
// the interface font `height` pixels high; 0 from the headless backend
// unless a test sets HeadlessUi::font_internal_leading.
int32_t font_internal_leading(int32_t height);
// Lines one wheel notch scrolls, by the desktop's setting; the headless
// backend answers 3.
int32_t wheel_scroll_lines();
// A point of the view (the window image's pixels) on the screen, as a
// popup opened at the cursor needs it. The headless window's view stands
// at the top left of its frame.
SurfacePoint client_to_screen(SurfacePoint client);
// The main window's accelerators, replacing what it had: each posts its
// command as a menu item does.
void set_accelerators(const std::vector<UiAccelerator>& table);

// The main window brought to the foreground with the keyboard focus (a
// file dropped on it, a run starting).
void activate_main_window();
// The keyboard focus back to the main window, only when it is the active
// window already and no dialog is open: a timer never pulls the focus from
// another program or from a dialog the user is typing into. 1 when taken.
int focus_main_window_if_active();
// Whether a modal dialog or message box of the program is open: the main
// window then takes only its paints and timers.
bool modal_dialog_open();

// Files dropped on the main window: the names are kept under a handle and
// kWmDropFiles is queued with the handle in wparam; the handler takes the
// names (which releases them). A handle taken twice, or never posted, gives
// no names. Returns the handle.
std::intptr_t post_dropped_files(const std::vector<std::string>& paths);
std::vector<std::string> take_dropped_files(std::intptr_t handle);
// Names dropped and not yet taken (a drop refused during a run releases its
// names with take_dropped_files too).
std::size_t pending_dropped_files();

// Where the headless backend sends the texts it would have shown (the
// program log in batch mode); nullptr for nowhere.
using MessageLogSink = void (*)(const std::string& text);
void set_message_log_sink(MessageLogSink sink);

// ---------------------------------------------------------------------------
// The headless backend's records and scripts

// One message box shown.
struct ShownMessage {
  std::string text;
  std::string caption;
  int style = 0;
  int answer = 0;
  bool unexpected = false;  // a choice was asked and no answer was scripted
};

// One dialog shown: the request as it came, the answer given. A dialog of
// the model also keeps its controls as it opened and after every action,
// and why it was unexpected.
struct ShownDialog {
  DialogRequest request;     // of the model: its resource and name only
  int result = kIdCancel;
  bool unexpected = false;   // no scripted answer of its name, or a field it lacks
  int model = 0;             // 1: a dialog of the model
  int modeless = 0;
  int closed = 0;            // a modeless one: it was taken down
  std::vector<std::vector<DialogControl>> steps{};
  std::vector<std::vector<DialogTimer>> timers{};  // its running timers at each step
  std::string problem{};     // what was unexpected
};

struct ShownFileChooser {
  FileChooserRequest request;
  FileChooserAnswer answer;
  bool unexpected = false;   // no scripted answer
};

// A scripted answer of the colour chooser; chosen false is Cancel (the
// custom colours still come back as scripted).
struct ColorChooserAnswer {
  bool chosen = false;
  uint32_t color = 0;
  std::array<uint32_t, 16> custom{};
};
struct ShownColorChooser {
  ColorChooserRequest request;   // as it came
  ColorChooserAnswer answer;
  bool unexpected = false;       // no scripted answer
};

struct StartedProgram {
  std::vector<std::string> argv;
  std::string folder;
};

// One popup menu shown, with what was answered.
struct ShownPopup {
  std::vector<UiMenuEntry> entries;
  int32_t x = 0, y = 0;
  int answer = 0;
  bool unexpected = false;  // no scripted answer, or one naming no enabled item of it
};

struct ShownProgress {
  int64_t done = 0;
  int64_t total = 0;
};

// One print asked for, with the scripted answer it took.
struct PrintedImage {
  PrintRequest request;
  SurfaceRect rect;
  int result = kPrintCancelled;  // PrintResult
  bool unexpected = false;       // no scripted answer
};

// One image put on the clipboard: its rectangle and pixels, row by row.
struct CopiedImage {
  SurfaceRect rect;
  std::vector<uint32_t> pixels;
};

// A running timer.
struct HeadlessTimer {
  int id = 0;
  int64_t interval_ms = 0;   // kTimerMinimumMs to kTimerMaximumMs
  int64_t due_ms = 0;        // clock time of the next firing
  uint64_t order = 0;        // when it was set, to order timers due at one time
};

// A scripted change of a key or button at a clock time.
struct ScriptedKey {
  int64_t at_ms = 0;
  int key = 0;
  bool down = true;
  bool queue_message = true;  // also queue the key or button message
};

// The headless backend: boxes with only OK answer OK; any other box takes
// the next scripted answer. Dialogs and choosers take theirs likewise.
struct HeadlessUi {
  std::vector<ShownMessage> shown;
  std::deque<int> scripted_answers;          // for boxes that ask a choice
  std::deque<UiMessage> queue;               // posted, not yet removed
  std::vector<UiMessage> dispatched;         // every message dispatched or sent, in order
  int64_t clock_ms = 0;                      // the virtual clock
  std::vector<HeadlessTimer> timers;         // running timers
  uint64_t timers_set = 0;                   // set_timer calls, for HeadlessTimer::order
  std::vector<int64_t> sleeps;               // every sleep_ms, in ms
  std::array<uint8_t, kKeyCount> keys{};     // kKeyStateBit bits by key code
  std::vector<ScriptedKey> key_script;       // pending, by time (stable)
  std::array<std::deque<bool>, kKeyCount> key_polls;  // answers of the next polls, by key
  std::vector<ShownDialog> dialogs;
  std::deque<DialogAnswer> scripted_dialogs;
  std::vector<ShownFileChooser> file_choosers;
  std::deque<FileChooserAnswer> scripted_files;
  std::vector<ShownColorChooser> color_choosers;
  std::deque<ColorChooserAnswer> scripted_colors;
  std::vector<UiOtherWindow> other_windows;  // the desktop's other top-level windows, as a test sets them
  std::vector<std::string> opened;           // files and addresses opened with the desktop
  bool desktop_opener = true;                // false: the desktop has no opener, nothing opens
  std::vector<StartedProgram> started;
  std::vector<std::string> titles;           // every title set, in order
  std::vector<ShownProgress> progress;
  int cursor = kCursorArrow;                 // the shape shown now
  bool foreground = true;                    // the window has the user's focus
  std::vector<int> cursors;                  // every shape set, in order
  UiMenu menu_bar;                           // the menu bar shown last
  int64_t menu_bars_shown = 0;               // show_menu_bar calls
  int window_closed = 0;                     // close_main_window was called
  // Printing and the clipboard: the prints take scripted PrintResults.
  std::vector<PrintedImage> printed;
  std::deque<int> scripted_prints;
  std::vector<CopiedImage> clipboard;
  std::vector<ShownPopup> popups;
  std::deque<int> scripted_popups;           // command ids the next popups answer; 0: closed without
  UiWindowGeometry window;                   // the virtual main window
  int32_t font_internal_leading = 0;         // what font_internal_leading answers
  int32_t wheel_scroll_lines = 3;
  std::vector<UiAccelerator> accelerators;   // the table set last
  int64_t activations = 0;                   // activate_main_window calls
  int64_t focus_taken = 0;                   // the focus given to the window
  bool dialog_open = false;                  // a test's modal dialog stands open
  // The screen: each repaint of the window copies its rectangle of
  // `screen_source` (a test's window image; none: nothing is copied) into
  // `screen`, which then shows what a user would see.
  const Surface* screen_source = nullptr;
  Surface screen;
  int64_t repaints = 0;                      // flush_window calls of the backend
  // The window image a test lends the drawing (none: there is no window to
  // draw into) and every rectangle flushed to the screen, in order.
  Surface* window_image = nullptr;
  std::vector<SurfaceRect> flushed;
};
HeadlessUi& headless_ui();
// A test's doing on the standing modeless dialog `name`, delivered as the
// user's and recorded as a step of it. 1 when done; an action it cannot
// take is recorded as unexpected.
int act_on_headless_dialog(const std::string& name, const DialogAction& action);
// Clears every record, script, timer, key and the queue, and sets the clock
// back to 0. The message handler and the log sink stay: they belong to the
// window and the program that installed them.
void reset_headless_ui();

// Sets a key or button in the headless table (going down also sets the
// pressed-since-poll bit); no message is queued.
void set_key_down(int key, bool down);
// Scripts a key or button change at clock time `at_ms` (a time already
// passed takes effect at the next clock move).
void script_key(int64_t at_ms, int key, bool down, bool queue_message = true);
// A press from `down_ms` to `up_ms`.
void script_key_press(int key, int64_t down_ms, int64_t up_ms, bool queue_message = true);
// The next poll of `key` answers `down` (queued after earlier ones; down
// comes as a fresh press, both bits set) without touching the table, which
// answers again once the queue is used up.
void script_key_poll(int key, bool down);

// Everything the headless backend recorded as unexpected, one line each
// ("" when nothing was).
std::string describe_unexpected_ui();
// Scripted answers, dialogs, files and key polls left unused, one line each.
std::string describe_unused_ui_scripts();
// The clock time of the next timer firing or scripted key change; -1 when
// none is pending.
int64_t headless_next_event_ms();

// ---------------------------------------------------------------------------
// Modal waits, the colour chooser and the desktop's windows

// Whether the main window takes `message` while a modal dialog, box,
// chooser or popup of the program stands: paints, timers and the window's
// own size and place do; commands, keys, clicks, drops, activation (the
// reload of changed tables) and closing wait in the queue, in order, until
// it closes. Both backends take their queue by it.
bool message_taken_while_modal(const UiMessage& message);

// Lets the user choose a colour: 1 for OK (request.color the chosen one),
// 0 for Cancel (request.color untouched); request.custom comes back as the
// user left the custom colours either way.
int choose_color(ColorChooserRequest& request);

// Every top-level window of the desktop but the main window, in the
// desktop's order, shown or not (the tool window, a dialog, another
// program's window): the window system's own list on X11, none on a
// display that keeps no such list (Wayland, offscreen) and none headless
// unless a test sets HeadlessUi::other_windows.
std::vector<UiOtherWindow> list_top_level_windows();

// Batch mode: while `waits_in_real_time` answers true (a run waits for
// other processes), each jump of the clock to the next event in
// wait_for_message is also slept in real time, so that the polls of the
// suspended run meet the other processes' time. The default answers false:
// the clock stays virtual.
inline bool never_in_real_time() { return false; }
struct HeadlessClockHooks {
  bool (*waits_in_real_time)() = &never_in_real_time;
};
extern HeadlessClockHooks headless_clock_hooks;
// Child windows: small windows owned by the main window (a palette, a tool
// strip), each made from a description as data. Their messages (button
// commands, mouse presses, moves, releases and the wheel in client pixels,
// their own timers, the user's close) carry the window's handle and go to
// that window's procedure, never to the main window's handler. A window
// stays above the main window, has no task-bar entry and follows it.

struct ChildWindowButton {
  int id = 0;           // the command id a click sends (kWmCommand, wparam = id)
  std::string text;     // UTF-8, '&' before the access letter
  SurfaceRect rect;     // client pixels
  friend bool operator==(const ChildWindowButton&, const ChildWindowButton&) = default;
};

struct ChildWindowDescription {
  int id = 0;                       // the caller's number (a resource id)
  std::string name;                 // what tests name it by
  std::string title;
  int32_t width = 0, height = 0;    // the client size, pixels
  std::vector<ChildWindowButton> buttons;
  int has_image = 0;                // 1: the client shows an image the caller draws
  int takes_focus = 1;              // 0: neither the window nor its buttons take the keyboard focus
};

// The procedure receives the window's handle and its message (whose
// `window` is that handle too).
using ChildWindowProcedure = std::function<void(int window, const UiMessage& message)>;

// A child window's timers reach the backend under ids from this base on,
// apart from the main window's; each window has kChildTimersPerWindow ids.
inline constexpr int kChildTimerBase = 0x10000;
inline constexpr int kChildTimersPerWindow = 64;

// Creates a hidden window; its handle (> 0), 0 when the backend could not.
int create_child_window(const ChildWindowDescription& description, ChildWindowProcedure procedure);
// 1 when it existed.
int destroy_child_window(int window);
void destroy_all_child_windows();
void show_child_window(int window, int show);
// Its frame's top left to a screen point.
void move_child_window(int window, int32_t x, int32_t y);
void set_child_window_title(int window, const std::string& title);
void set_child_window_button_text(int window, int id, const std::string& text);
// The window's client image (has_image), nullptr when none.
Surface* child_window_surface(int window);
// Shows `rect` of the image on the screen.
void flush_child_window(int window, const SurfaceRect& rect);
// The window's timer `id` (1 .. kChildTimersPerWindow - 1): a kWmTimer with
// wparam = id reaches its procedure each interval. Returns id, 0 when bad.
int set_child_timer(int window, int id, int64_t interval_ms);
int kill_child_timer(int window, int id);
// What the service keeps of a window (nullptr when there is none).
const ChildWindowDescription* child_window_description(int window);
int child_window_shown(int window);
std::string child_window_title(int window);
// For backends: a message to its window: a child window's to its procedure
// (a child timer's id to its window), anything else to the main handler.
void deliver_ui_message(const UiMessage& message);

// The headless backend's record of a child window.
struct HeadlessChildWindow {
  int handle = 0;
  ChildWindowDescription description;
  int shown = 0;
  SurfacePoint position;
  std::string title;
  Surface screen;          // what the last flushes showed, the client's size
  int64_t flushes = 0;
  int destroyed = 0;
};
std::vector<HeadlessChildWindow>& headless_child_windows();
// The headless record of `window`, nullptr when none.
HeadlessChildWindow* headless_child_window(int window);
// A test's doing on a child window, as the user's: the message is given the
// window's handle and delivered to its procedure. 0 when there is no such
// window or it is hidden.
int deliver_child_message(int window, UiMessage message);
// A click of button `id` of the window (its command); 0 when it has none.
int click_child_button(int window, int id);
