// The window's records: the status bar, the main window and its child
// windows' requests, the mapping of instance synchronisation, the mouse,
// the command panel, the menu commands, the progress display and the
// plug-in host. The hook records stay with their parts; the run's records
// are run/state.h's.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/geometry_types.h"
#include "core/state.h"
#include "run/state.h"
#include "platform/shm.h"
#include "platform/surface.h"
#include "platform/ui.h"

// The status bar's state and the line it shows.
enum StatusBarStateCode : int32_t {
  kStatusNotSelected = 0,
  kStatusNcPath = 1,
  kStatusRunLine = 2,
  kStatusPickNone = 4,
  kStatusSearchBlink = 5,
  kStatusSearchLine = 6,
};
inline constexpr std::size_t kMaxStatusLineBytes = 255;
struct StatusBarState {
  int32_t state = kStatusNotSelected;  // StatusBarStateCode
  int32_t shown_line_number = 0;   // the line of the current sub-program level
  std::string line_text;           // the current NC line without its newline, at most kMaxStatusLineBytes
  int32_t picked_line = 0;         // line tag found by the NC line search
  int32_t split = 220;             // x of the split between label and value
};
extern StatusBarState status_bar;

// The main window: its menu bar, its flags, its view rectangle and the
// texts the English switch replaces.
inline constexpr int kCommandMenuTextCount = 21;  // slot 0 the title, 1 to 20 the buttons
inline constexpr int kToolLabelCount = 12;
struct MainWindowState {
  // MainWindowReady of the definition-table check (core/table_reload.h).
  int ready = 1;
  int64_t refused_messages = 0;  // messages a run kept from their handlers
  int32_t created = 0;           // 1 once the creation has finished
  int32_t destroyed = 0;         // the window was closed and the settings saved
  UiMenu menu;                   // the menu bar (menu 109) as shown
  std::string title;             // the title set last
  // The client and view rectangles, pixels: the view is the client less the
  // command panel on the left and the line on the top.
  SurfaceRect client;
  SurfaceRect view;
  // The message file of the English switch, open from start-up until the
  // menus are translated; nullptr otherwise.
  std::FILE* message_file = nullptr;
  // Command menu texts: slot 0 the window title, 1 to 20 the button labels.
  std::array<std::string, kCommandMenuTextCount> command_menu_texts = {
      "メニュー", "初期(&R)", "最大(&F)", "ｽﾞｰﾑ(&Z)", "拡大(&W)", "縮小(&S)", "第１(&1)",
      "第２(&2)", "第３(&3)", "第４(&4)", "-15 (&5)", "+15 (&6)", "後ろ(&7)", " XZ (&8)",
      " YZ (&9)", " XY (&0)", "上側(&U)", "下側(&D)", "描画(&P)", "戻す(&C)", "保存(&B)"};
  // The tool labels of the tool panel and the tool window.
  std::array<std::string, kToolLabelCount> tool_labels = {"直径", "角Ｒ", "Ｅ幅", "Ｆ高", "底角", "側角",
                                                          "有効", "突出", "首下", "Tp-L", "Ｓ径", "上径"};

  // The right-click popup of mouse modes (bitmap items), made at creation
  // outside batch mode; empty otherwise.
  std::vector<UiMenuEntry> mode_popup;
  // The command menu window and the tool window (made by their own code):
  // shown flags ([Save] VIEW_P, VIEW_T) and their outer sizes, pixels.
  int32_t command_menu_shown = 0;
  int32_t command_menu_width = 0, command_menu_height = 0;
  int32_t tool_window_shown = 0;
  int32_t tool_window_width = 0, tool_window_height = 0;
  // The status font: the height the command line asked for (0: none) and
  // the height in use, pixels.
  int32_t font_height_given = 0;
  int32_t status_font_height = 13;
  // The view size remembered while minimised; 0 when none.
  int32_t minimised_width = 0, minimised_height = 0;
  int32_t minimised = 0;             // 1 while the window is minimised
  // Half the difference of the window's outer and inner width, and the two
  // corrections of a composited desktop (0 here: no composition).
  int32_t frame_width = 0;
  int32_t frame_correction_a = 0, frame_correction_b = 0;
  // The command line asked for an action after start-up: timer 7 runs it.
  int32_t startup_action_pending = 0;
  // A resize with a work waits for timer 6 to rebuild the view.
  int32_t resize_timer_pending = 0;
  int64_t last_resize_ms = 0;        // ui_now_ms of the last resize
  int32_t resize_timer = 0;          // kResizeTimerId while it runs, else 0
  int32_t startup_timer = 0;         // kStartupTimerId while it runs, else 0
  // A dropped file gave the path being handled: no definition-table check
  // on activation meanwhile.
  int32_t path_from_drop = 0;
  // The wheel: kWheelSystem here, and the lines one notch scrolls.
  int32_t wheel_kind = 0;
  int32_t wheel_scroll_lines = 0;
  // The custom colours of the colour chooser, 0x00RRGGBB.
  std::array<uint32_t, 16> custom_colors{};
};
extern MainWindowState main_window;

// The timers the window starts: the view rebuilt after a resize, the
// command line's action after start-up.
inline constexpr int kResizeTimerId = 6;
inline constexpr int kStartupTimerId = 7;
// Wheel support kinds.
enum WheelKind : int32_t { kWheelNone = 0, kWheelOldDriver = 1, kWheelSystem = 2 };
// The two windows docked at the main window's bottom-right corner.
enum ChildWindow : int32_t { kChildCommandMenu = 1, kChildToolWindow = 2 };

// What the window last asked of the command menu window and the tool
// window docked at its corner, and of the linked editor's window, so the
// window's side is seen.
struct ChildWindowRequests {
  int32_t created = 0;     // creations outside batch mode
  int32_t placements = 0;  // moves asked of either window
  // The last position and repaint flag asked for each ChildWindow (index
  // which - 1).
  std::array<SurfacePoint, 2> position{};
  std::array<int32_t, 2> repaint{};
  int32_t editor_closed = 0;  // closes of the linked editor asked at the end
  int32_t editor_line = 0;    // the line the linked editor was last asked to show
};
extern ChildWindowRequests child_window_requests;

// What a dialog a test answers in its place (set_work_dialog_answer_for_test)
// was asked: its entry's name, an id or value, a parameter and any text.
struct TestDialogCall {
  const char* part = "";
  int id = 0;
  int64_t param = 0;
  std::string text;
};

// Set by tests only (set_difference_display_for_test): while set, the
// difference display keys hand their side to it instead.
struct DifferenceDisplayTesting {
  void (*handler)(int side) = nullptr;
};
extern DifferenceDisplayTesting difference_display_testing;

// The command line's job as its driver runs it: why it failed (said once;
// empty while it has not), and the test's stand-in for the window it sends
// to (nullptr: the window).
struct BatchJob {
  std::string failure;
  int32_t unattended = 0;  // the job ends by itself: a failure sets exit code -1
  int32_t warnings = 0;    // warnings said on standard error (warn_batch_job, warn_stepped_over_in_job)
  int32_t stepped_over = 0;  // of them, what a run's scan stepped over (warn_stepped_over_in_job)
  // What a batch job would have shown, said on standard error only when it
  // ends well: a failed job says its one failure line.
  std::vector<std::string> held_messages;
  void (*send_for_test)(const UiMessage& message) = nullptr;
};
extern BatchJob batch_job;

// What the work edit commands keep between themselves (ui/commands/work_edit_commands.h).
struct WorkEditState {
  int32_t strip_pen = 8;      // the pen dialog's choice: 1 to 7, 8 for every pen
  int64_t full_repaints = 0;  // whole-view repaints the commands made
};
extern WorkEditState work_edit_state;

// The shared memory of instance synchronisation, mapped at start-up by
// [Sync] SYNC MODE and unmapped first at shutdown.
inline constexpr uint64_t kSyncBlockBytes = 9;       // SYNC: the control byte and eight slots
inline constexpr uint64_t kMapFileBlockBytes = 120;  // MAPFILE: the position records
struct InstanceSyncMapping {
  SharedMemory memory;
  int32_t mode = 0;  // SyncMode it was mapped for; 0 none
  // Why an existing object was refused (another user's, another mode, the
  // wrong size or not this program's), naming it; empty when none was.
  std::string refused;
};
extern InstanceSyncMapping instance_sync_mapping;

// The external editor the NC program was opened in (ui/plugins/editor_link.h).
enum EditorKind : int32_t {
  kEditorNotepad = 0,   // no line control
  kEditorHidemaru = 1,  // Hidemaru or Maruo
  kEditorTeraPad = 2,
  kEditorK2 = 3,        // K2Editor
  kEditorPlugin = 99,   // the editor plug-in supplied the program
};
struct EditorLink {
  int32_t kind = kEditorNotepad;  // EditorKind
  int32_t window_found = 0;       // 1: linked (the plug-in found it, or started with a line argument)
  int32_t jump_capable = 0;       // 1: the plug-in has JUMP(2), or the template carries the line
  std::string program;            // EXEC_PROGRAM, or the plug-in's EXECPROGRAM
  std::string option_template;    // EXEC_OPTION after its rewrite: "%1" the file, "%2" the line
  std::string shown_path;         // the NC path last opened
  int32_t started_line = 0;       // the line of the last start with a line argument; 0 none
  // The editor's own remote command (ui/plugins/editor_link.h): its words, the
  // program first, "%1" the file and "%2" the line; empty when the editor
  // has none and is started again at a line instead.
  std::vector<std::string> remote_template;
  int32_t pending_line = 0;       // the line still to tell; 0 none
  int32_t told_line = 0;          // the line of the last remote command; 0 none
  int64_t next_tell_ms = 0;       // clock time before which no remote command goes (ms)
  int32_t remote_pid = 0;         // the remote command not yet seen ending; 0 none
  int64_t remote_started_ms = 0;  // clock time that command was started (ms)
  int32_t timer_set = 0;          // kEditorLineTimerId runs to tell the pending line
};
extern EditorLink editor_link;
// Tells a line held back by the rate limit once it may go.
inline constexpr int kEditorLineTimerId = 8;

// The work dialogs' staged control point: the caller of the control point
// dialog fills it before and reads it after.
struct WorkDialogState {
  Vec3 control_point;  // mm
  // Set by tests only (set_work_dialog_answer_for_test).
  int (*answer_for_test)(const TestDialogCall& call) = nullptr;
};
extern WorkDialogState work_dialogs;

// What the option dialogs keep beside the settings they store.
struct SettingsDialogState {
  // The discolouration band dialog last stored the band with its mode on:
  // the user fixed the band, so a new work keeps its levels.
  int32_t discolour_band_fixed = 0;
};
extern SettingsDialogState settings_dialog_state;

// Returns every record of this file to its program-start state and empties
// the hook records; the synchronisation mapping is unmapped. Closes no
// stream: the run end closes them.
void reset_ui_state();

// ---------------------------------------------------------------------------
// The mouse in the view: the click mode, the drags, the zoom box, the spin
// and the wheel (ui/input/input_mouse.h makes every change).
enum MouseModeCode : int32_t {
  kMouseMeasure = 1,
  kMouseWeld = 2,
  kMouseGrinder = 3,
  kMousePaper = 4,
  kMouseDifference = 5,
  kMousePaint = 6,
  kMousePeel = 7,
  kMouseWatchHeight = 8,
  kMouseWatchAny = 9,
  kMouseRotate = 11,
  kMouseZoom = 12,  // while Ctrl is held
  kMousePan = 13,   // by the right button
  kMouseLight = 14,
};
// MOVE SWITCH of [Mouse].
enum MoveSwitch : int32_t { kMoveRightClick = 0, kMoveRightDown = 1 };

struct MouseInteraction {
  int32_t mouse_mode = kMouseRotate;  // MouseModeCode
  int32_t left_drag = 0;       // a view drag (modes 11 to 13) is under way
  int32_t light_drag = 0;      // a light drag (mode 14) is under way
  int32_t right_pressed = 0;   // the right button went down in the view and is not up yet
  int32_t ctrl_held = 0;       // set by the Ctrl key, cleared at its release
  // Strokes and picks held from a press to its release.
  int32_t pick_stroke = 0;
  int32_t weld_stroke = 0, grinder_stroke = 0, paper_stroke = 0, paint_stroke = 0, peel_stroke = 0;
  int32_t watch_kind = 0;      // 0 none, 1 height condition on (mode 8), 2 off (mode 9)
  // The zoom box: from the key Z to a release spanning 5 by 5 pixels, or
  // its cancel (Esc, a right click, the focus lost).
  int32_t zoom_box = 0;        // active
  int32_t zoom_box_started = 0;  // the press corner is set
  int32_t box_x0 = 0, box_y0 = 0;  // client pixels: the press corner
  int32_t box_x1 = 0, box_y1 = 0;  // the current corner
  // The spin after a quick release.
  int32_t spin_timer = 0;      // 2 (view) or 3 (light) while it runs, else 0
  int32_t spin_active = 0;
  int64_t release_ms = 0;      // tick count of the last release of a drag
  // The wheel: a burst runs from its first turn until timer 4 sees quiet.
  int32_t wheel_active = 0;
  int64_t wheel_ms = 0;        // tick count of the last wheel event
  int32_t wheel_timer = 0;     // 4 while it runs, else 0
  int32_t wheel_remainder = 0; // turn short of a full step of 120, kept for the next event
  int32_t swallow_click = 0;   // the right-click popup opened: the next left press is its
  int32_t origin_popup = 0;    // the control-origin popup is shown
  int32_t origin_popup_handle = 0;  // its modeless dialog's handle, 0 when none was opened
  int32_t cursor_x = 0, cursor_y = 0;  // client pixels, the last mouse position
  // The jog of the command panel: the button held (JogButton; -1 released
  // by leaving it), its speed in increments per tick and timer 1.
  int32_t jog_button = 0;
  double jog_speed = 1.0;
  int32_t jog_timer = 0;       // kJogTimerId while it runs, else 0
  int32_t panel_captured = 0;  // a press in the panel holds the mouse until its release
};
extern MouseInteraction mouse_interaction;
// The jog buttons: X, Y, Z minus and plus.
enum JogButton : int32_t { kJogNone = 0, kJogXMinus = 1, kJogXPlus = 2, kJogYMinus = 3, kJogYPlus = 4,
                           kJogZMinus = 5, kJogZPlus = 6, kJogReleased = -1 };
inline constexpr int kJogTimerId = 1;
void reset_mouse_interaction();

// ---------------------------------------------------------------------------
// The command panel's rectangles, switches, measured data and drawing log
// (ui/window/command_panel.h draws it).
// The measured data the picking shows (the picking fills it before it asks
// for the measured rows).
struct MeasuredPanelValues {
  int32_t count = 0;       // points in the traced point list
  Vec3 point;              // mm, the picked point relative to the program origin
  Vec3 delta;              // mm, dX, dY, dZ
  double distance = 0;     // mm
  double radius_x = 0;     // mm, signed radius of curvature along X; 10000 or more: a plane
  double radius_y = 0;     // mm, the same along Y
  double radius_3pt = 0;   // mm, through three points; 10000 or more: a line; 0: fewer than three
};

// One field or text drawn, kept while logging is on (tests read it; the
// headless backend draws no glyphs).
struct PanelDraw {
  SurfaceRect rect;
  std::string text;          // as given: tabs and CP932 bytes as they stand
  int32_t style = 0;         // StatusFieldStyle, or kPanelPlainText
  uint32_t color = 0;        // the text colour
  int64_t at_ms = 0;         // the UI clock when drawn (ui_now_ms); 0 in the tool window's log
};
inline constexpr int32_t kPanelPlainText = -1;  // a plain text drawn into a rectangle

// A status field's pixels as drawn: its colours once each, then one index
// into them per pixel, row by row.
struct FieldImage {
  std::vector<uint32_t> colors;
  std::vector<uint8_t> indices;
};
// Fields of at most kFieldImagePixels, kFieldImageCount of them: a run
// draws the control point's fields at every step, and a program that
// passes to and fro over the work shows the same values pass after pass.
inline constexpr int32_t kFieldImagePixels = 2048;
inline constexpr std::size_t kFieldImageCount = 2048;
// The fields drawn before, by rectangle, style and text (field_image_key):
// a field draws all its pixels from those alone, in the text font of
// `font_serial`. A full `images` becomes `older`, whose images are moved
// back when drawn again: the fields a run keeps drawing stay.
// A field is kept only when it is drawn a second time: the hashes of the
// keys drawn once are noted in `drawn_once` (emptied when it holds
// kFieldDrawnOnceCount), so that a value shown once (a coordinate of a
// step that never comes back) costs no image.
inline constexpr std::size_t kFieldDrawnOnceCount = 4 * kFieldImageCount;
struct FieldImageCache {
  std::unordered_map<std::string, FieldImage> images, older;
  std::unordered_set<uint64_t> drawn_once;
  uint64_t font_serial = 0;
  std::string key;  // the key being looked up, kept for its storage
};

inline constexpr int kPanelAxes = 3;
inline constexpr int kMeasuredRows = 12;  // rows 1 to 11; row 0 unused
inline constexpr int kWorkRows = 7;       // row 0 the pitch, 1 to 6 Max and Min

struct CommandPanel {
  // Field rectangles, client pixels (right and bottom outside).
  SurfaceRect background;                          // bottom: the client's
  SurfaceRect controller_name;
  SurfaceRect control_heading;
  std::array<SurfaceRect, kPanelAxes> plus_jog, minus_jog, axis_box, position_value;  // X, Y, Z
  SurfaceRect d_code, h_code, workpiece, get, put;
  SurfaceRect m01, single, define, none, go, esc;
  SurfaceRect measured_heading;
  std::array<SurfaceRect, kMeasuredRows> measured_label, measured_value;
  std::array<SurfaceRect, kWorkRows> work_label, work_value;
  // Display switches: 1 work coordinates, 0 machine coordinates.
  int32_t control_point_display = 1;
  int32_t measured_display = 1;
  MeasuredPanelValues measured;
  // The block the NC line search found, shown with a reader plug-in
  // (status state 6): its motion type and target, program coordinates.
  int32_t found_motion_type = 0;
  Vec3 found_target;
  // The drawing log (off by default: production keeps nothing).
  int32_t log_enabled = 0;
  std::vector<PanelDraw> log;
  // Nested drawing calls; the outermost flushes `flush_box` to the screen.
  int32_t drawing_depth = 0;
  SurfaceRect flush_box;
  // 1: the run's control point waits for the next repaint of the screen.
  int32_t position_held = 0;
  // Set by tests only (status_bar.h): a fixed measure of the texts.
  int32_t (*text_width_for_test)(const std::string& text) = nullptr;
  FieldImageCache field_images;
};
extern CommandPanel command_panel;

// ---------------------------------------------------------------------------
// The menu commands' own record (ui/commands/menu_commands.h serves the commands).
// What the commands keep between themselves.
struct MenuCommandState {
  int32_t last_handler_result = 0;  // what the last handler returned: 1 done; 0 refused or failed
  int32_t nc_chosen = 0;          // 0 never, 1 the first NC program chosen, 2 a later one
  int32_t nc_comment_tools_on = 1;  // the NC-comment tool plug-in's switch
  int32_t printer_chosen = 0;     // the printer was set up (landscape) since start-up
  // A path that a dropped file or the command line gives the next command
  // needing a file, instead of its chooser; consumed by it.
  std::string given_path;
  int32_t path_from_command_line = 0;
  int64_t not_available = 0;      // commands refused for want of their handler
  // A dropped work model is being loaded: the NC program of the same drop
  // asks no work-definition question.
  int32_t model_dropped = 0;
};
extern MenuCommandState menu_command_state;

// The work model commands: the file last loaded (empty for a defined
// work), what the command line gives them in advance, and how the last
// load or save ended, which the batch driver turns into its exit code.
struct WorkModelCommandState {
  std::string model_path;
  std::string output_path;          // the command line's output model; empty: none
  int32_t control_point_fixed = 0;  // the command line fixed the control point for the next load
  int32_t last_result = 0;          // 1 done, 0 refused, failed or cancelled
};
extern WorkModelCommandState work_model_commands;

// ---------------------------------------------------------------------------
// The progress display of long operations (ui/window/progress.h shows it).
struct ProgressState {
  int32_t open = 0;            // 1 between open_progress and close_progress
  int32_t batch = 0;           // 1: the batch form (the title of the owner window)
  int32_t owner_window = 0;    // the window given to open_progress (batch: the titled one)
  uint64_t total = 1;          // at least 1
  uint64_t counter = 0;        // saturating
  double scale = 1000.0;       // 1000 / total
  int32_t last_per_mille = 0;  // computed last (batch throttle)
  int32_t shown_per_mille = 0; // shown last (normal mode's bar)
  int32_t first_shown = 0;     // the 0.0 value has been shown
  std::string caption;         // normal mode: the box caption in the interface language
  std::string title_text;      // batch mode: PROGRESS NAME, else the caption
  // Batch throttle: calls since the last title rewrite, calls per rewrite,
  // the clock at the last rewrite (ms).
  int32_t calls = 0;
  int32_t capacity = 1;
  int64_t last_clock_ms = 0;
  std::string text;            // the formatted text shown last ("%5.1f%c", or the batch title)
  SurfaceRect box;             // normal mode: where the box stands in the window image
  // The NC-read display was not opened (a reader plug-in without a block
  // total outside batch mode): its update and close do nothing.
  int32_t nc_read_suppressed = 0;
};
extern ProgressState progress_state;

// ---------------------------------------------------------------------------
// The file dialogs' records (ui/dialogs/file_dialogs.h): the filter chosen last per
// open kind, per save kind and for the NC dialog (1-based; the NC dialog's
// 0 and 1 both show the user entry), the switches that relabel the OK
// button (the first set wins: swing, reverse, Basis Model, merge), the
// name kept for a Basis Model chosen again, and the plug-in member of the
// filter chosen last (-1: a filter of the program's own).
struct FileDialogState {
  std::array<int32_t, 6> open_filter{1, 1, 3, 1, 1, 3};
  std::array<int32_t, 3> save_filter{1, 1, 1};
  int32_t nc_filter = 0;
  int32_t relabel_swing = 0;
  int32_t relabel_reverse = 0;
  int32_t relabel_basis = 0;
  int32_t relabel_merge = 0;
  int32_t keep_basis_name = 0;    // kind 5 starts with the name chosen last
  std::string basis_name;
  int32_t chosen_plugin = -1;
  int32_t typed_filter = 0;       // the entry the last save's typed name asks for (1-based)
};
extern FileDialogState file_dialog_state;
void reset_file_dialog_state();

// ---------------------------------------------------------------------------
// The plug-in host's records (ui/plugins/plugin_host.h loads and calls the
// libraries): the table of loaded libraries, the search display's block,
// the line of the last path element (the plug-in run's record is the
// run's, run/state.h).
enum PluginFamily : int32_t {
  kPluginReader = 0,    // kvread: NC readers
  kPluginSimulation = 1,  // kvsim: the plug-in run
  kPluginLoader = 2,    // kvload: model loaders
  kPluginModifier = 3,  // kvmod: work modifiers
  kPluginSaver = 4,     // kvsave: model savers
  kPluginFamilyCount = 5,
};
// The single libraries.
enum PluginSingle : int32_t {
  kPluginNcComment = 0,  // kvnccom: tools from NC comments
  kPluginEditor = 1,     // kveditor: the editor link
  kPluginSync = 2,       // kvsync: the offset exchange
  kPluginSingleCount = 3,
};

inline constexpr int kMaxPluginMembers = 3;

// One loaded library: its handle and one entry per operation of its family
// (nullptr when absent), by the family's entry order (plugin_entry_names).
struct PluginLibrary {
  void* handle = nullptr;         // nullptr when not loaded or released
  std::string file_name;          // "kvread1.so"
  int32_t underscore = 0;         // 1: the entries carry a leading '_'
  std::vector<void*> entries;
};

struct PluginMember {
  PluginLibrary library;
  int32_t name_slot = 0;          // which of the four names (0 "kvxxx", 1..3 "kvxxxN")
  std::string suffix;             // file suffix (readers, loaders, savers), at most 9 bytes
  std::string name;               // kind or menu item text, at most 49 bytes
  int32_t color_count = 0;        // reader path colours, 0..10
  std::array<uint32_t, 10> colors{};  // 0x00BBGGRR
};

struct PluginFamilyTable {
  int32_t count = 0;              // kept members, 0..3
  std::array<PluginMember, kMaxPluginMembers> members;
};

struct PluginTable {
  std::string folder;             // where the libraries were looked for
  std::array<PluginFamilyTable, kPluginFamilyCount> families;
  std::array<PluginLibrary, kPluginSingleCount> singles;
  // TOOL, TOOLLEN, ARBOR of kvnccom answered 2 in this run: not called again.
  std::array<int32_t, 3> nccom_done{};
  int32_t nccom_file_tool = 0;    // tool 0 was defined from the NC file (TOOLF): kept at the run start
  int32_t sync_enabled = 0;       // from KVSYNCGETNAME
  int32_t selected_reader = -1;   // the reader of the NC file's suffix, -1 none
  int32_t last_color_index = -1;  // the colour index of the last path element, -1 none
  std::array<unsigned char, 16> path_value{};  // of the last path element, for CUTWORK
  std::vector<std::string> faults;  // refusals said, in order
  // What the window asked of the host: the plug-in items it was given to
  // take (handle_plugin_menu_command) and the last of them, and the reads
  // of the NC-comment tools (read_nc_comment_tools).
  int64_t items_asked = 0;
  int32_t last_item = 0;
  int64_t nccom_tool_reads = 0;
  // Set by tests only (plugin_host.h): answers in place of the libraries'.
  int32_t (*reader_line_for_test)(int32_t line, char* text, int32_t capacity) = nullptr;
  int32_t (*offsets_entries_for_test)() = nullptr;
};
extern PluginTable plugin_table;

// Forgets every library without calling or closing it (tests: after
// unload_plugins, or on a table that never loaded); also the search
// display's block and the path line.
void reset_plugin_state();

// The motion and target of the block the NC line search found through a
// reader plug-in.
struct PluginSearchState {
  int32_t motion = 0;
  double target[3] = {0, 0, 0};
};
extern PluginSearchState plugin_search;

// The line number of the last path element (0: the next line).
extern int32_t plugin_path_line;


// ---------------------------------------------------------------------------
// The two child windows: the command menu window (the palette of view keys)
// and the tool window (the magazine strip and the current tool's panel);
// ui/window/command_menu_window.h and ui/window/tool_window.h make every change.
inline constexpr int kToolSlots = 11;
inline constexpr int kToolCentreSlot = 5;

// The tool window's text measures, pixels, taken from the status font.
struct ToolWindowTextMetrics {
  int32_t text_height = 13;    // the font's pixel height (the status font's)
  int32_t line_height = 13;    // the rows one drawn line may ink below its top
  int32_t line_pitch = 15;     // one parameter line below the previous: 15, or the line height when taller
  int32_t holder_column = 70;  // the holder's column right of the value column: 70, or wider than the values
  int32_t number_width = 21;   // the pocket number's box at a slot's bottom right: 21 x 11, or its text's size
  int32_t number_height = 11;
};

// The tool window's layout, client pixels, computed from its client size.
struct ToolWindowLayout {
  int32_t width = 0;           // the client size the layout was made for
  int32_t height = 0;
  SurfaceRect panel;
  std::array<SurfaceRect, kToolSlots> slot_rects{};  // by slot 0..10
  SurfaceRect arrow_back;      // "<<"
  SurfaceRect arrow_forward;   // ">>"
  std::array<SurfaceRect, 3> buttons{};  // "1-st", "Editor", "Change" from the top, between the panel and the strip
  ToolWindowTextMetrics text;
};

// A text the tool window drew: where, at what height, inside which box
// (the panel, a slot, an arrow field or the window), as shown (UTF-8).
struct ToolWindowText {
  int32_t x = 0, y = 0;        // the text's top left
  int32_t height = 0;          // the font's pixel height
  SurfaceRect box;
  std::string text;
};

struct ToolWindowState {
  int32_t window = 0;              // the child window's handle, 0 none
  int32_t magazine_size = 1;       // pockets 1 .. the table's largest tool number
  int32_t selected_pocket = 1;     // shown in the centre slot
  int32_t ready_pocket = 0;        // the centre slot's pocket as drawn last
  int32_t redraw_kind = 0;         // 0 all, 1 panel and strip, 2 strip
  int32_t panel_state = 0;         // 0..2, cycled by a click on the panel
  int32_t scroll_state = 0;        // 0 idle, 1 forward, -1 backward (an arrow held)
  int32_t scroll_ticks = 0;
  // An animated move ("1-st", a slot click): steps left and their direction.
  int32_t move_steps = 0;
  int32_t move_direction = 0;
  int32_t interference = 0;        // the contact crosses of the last interference are drawn
  ToolWindowLayout layout;
  // The texts drawn, kept while logging is on (tests read the lines), and
  // each text of the last paint with its box.
  int32_t log_enabled = 0;
  std::vector<PanelDraw> log;
  std::vector<ToolWindowText> texts;
};
extern ToolWindowState tool_window;

// The timers of the tool window: the arrows' repeat and the animated move.
inline constexpr int kToolScrollTimer = 1;
inline constexpr int kToolMoveTimer = 2;

struct CommandMenuWindowState {
  int32_t window = 0;              // the child window's handle, 0 none
};
extern CommandMenuWindowState command_menu_window;
