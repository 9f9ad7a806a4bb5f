// The Qt widgets and actions behind the window backend, for code that
// drives or inspects them with Qt itself (the window tests' drivers). It
// names Qt types, so the system's code never includes it: it goes through
// ui_qt.h and platform/ui.h.
#pragma once

#include <functional>
#include <string>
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

// Dialogs of the model: the hook is called once each dialog is shown (a
// modal one inside its loop), with its name (empty function: none); the
// shown dialog of that name and the widget of its control `id` (nullptr
// when none is shown); a tick of its timer `id` as the timer's own (1 when
// the timer runs).
class QDialog;
void set_qt_dialog_shown_hook(std::function<void(const std::string& name)> hook);
QDialog* qt_shown_dialog(const std::string& name);
QWidget* qt_dialog_control_widget(const std::string& name, int id);
int tick_qt_dialog_timer(const std::string& name, int id);

// The file and colour choosers: the hook is called once each is shown,
// inside its loop, with the chooser itself (empty function: none); an
// answer given there (accept, reject) ends it.
class QFileDialog;
class QColorDialog;
void set_qt_file_chooser_shown_hook(std::function<void(QFileDialog* dialog)> hook);
void set_qt_color_chooser_shown_hook(std::function<void(QColorDialog* dialog)> hook);
