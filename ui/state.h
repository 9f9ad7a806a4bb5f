// The window's records: the status bar, the main window and its child
// windows' requests, and the mapping of instance synchronisation. The run's
// records are run/state.h's.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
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

// The command menu window and the tool window docked at the main window's
// corner, and the linked editor's window, are not built yet: their stand-ins
// (ui/pending_parts.h) keep what the window last asked of them, so the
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

// The shared memory of instance synchronisation, mapped at start-up by
// [Sync] SYNC MODE and unmapped first at shutdown.
inline constexpr uint64_t kSyncBlockBytes = 9;       // SYNC: the control byte and eight slots
inline constexpr uint64_t kMapFileBlockBytes = 120;  // MAPFILE: the position records
struct InstanceSyncMapping {
  SharedMemory memory;
  int32_t mode = 0;  // SyncMode it was mapped for; 0 none
};
extern InstanceSyncMapping instance_sync_mapping;

// Returns every record of this file to its program-start state and empties
// the hook records; the synchronisation mapping is unmapped. Closes no
// stream: the run end closes them.
void reset_ui_state();


// ---------------------------------------------------------------------------
// The mouse in the view: the click mode, the drags, the zoom box, the spin
// and the wheel (ui/input_mouse.h makes every change).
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
  int32_t cursor_x = 0, cursor_y = 0;  // client pixels, the last mouse position
};
extern MouseInteraction mouse_interaction;
void reset_mouse_interaction();
