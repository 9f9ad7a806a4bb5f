// The headless backend's own functions, for the front functions of ui.cpp
// and the defaults of UiBackend; not for the system's code.
#pragma once

#include "platform/ui.h"

int headless_message_box(const std::string& text, const std::string& caption, int style);
void headless_post(const UiMessage& message);
bool headless_peek(UiMessage& out, bool remove);
void headless_dispatch(const UiMessage& message);
void headless_sleep(int64_t ms);
bool headless_wait_for_message();
void headless_advance(int64_t ms);
int headless_set_timer(int id, int64_t interval_ms);
int headless_kill_timer(int id);
int headless_key_state(int key);
int headless_run_dialog(DialogRequest& dialog);
int headless_choose_file(const FileChooserRequest& request, FileChooserAnswer& out);
int headless_open_with_desktop(const std::string& path_or_address);
int headless_start_program(const std::vector<std::string>& argv, const std::string& folder);
void headless_set_window_title(const std::string& title);
void headless_show_progress(int64_t done, int64_t total);
int headless_set_cursor(int shape);
void headless_show_menu_bar(const UiMenu& menu);
int headless_print_image(const Surface& image, const SurfaceRect& rect, const PrintRequest& request);
int headless_copy_image(const Surface& image, const SurfaceRect& rect);
int headless_show_popup_menu(const std::vector<UiMenuEntry>& entries, int32_t screen_x, int32_t screen_y);
// The installed handler (nullptr: none) and log sink.
UiMessageHandler headless_handler();
void set_headless_handler(UiMessageHandler handler);
MessageLogSink headless_log_sink();
void set_headless_log_sink(MessageLogSink sink);
// Forgets every dropped name not taken (the headless reset).
void forget_dropped_files();
