// The Qt widgets and actions behind the window backend, for code that
// drives or inspects them with Qt itself (the window tests' drivers). It
// names Qt types, so the system's code never includes it: it goes through
// ui_qt.h and platform/ui.h.
#pragma once

#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

// The main window, nullptr without one.
QMainWindow* qt_main_window_widget();
// The view widget that paints the window image, nullptr without a window.
QWidget* qt_view_widget();
// The menu bar's item of command `id`, nullptr when the bar has none.
QAction* qt_menu_bar_action(int id);
// The popup menu being shown (inside show_popup_menu), nullptr when none;
// its entries in the model's order, an action per item and per separator
// (empty when none is shown).
QMenu* qt_shown_popup_menu();
std::vector<QAction*> qt_shown_popup_entries();
