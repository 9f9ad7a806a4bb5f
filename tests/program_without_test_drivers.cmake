# Fails when the program holds a function of the window tests' drivers
# (tests/support/qt_drivers.h): they belong to the tests alone.
# Run as: cmake -DPROGRAM=<korvan> -P program_without_test_drivers.cmake
set(drivers
  qt_window_title qt_shown_menu_bar trigger_qt_menu_item send_qt_key send_qt_mouse_move send_qt_wheel
  send_qt_focus_out send_qt_drop trigger_qt_shortcut place_qt_main_window show_qt_window_minimised
  request_qt_window_close qt_window_icon_image qt_clipboard_image set_qt_popup_observer qt_shown_popup
  qt_popup_icon_image qt_popup_image trigger_qt_popup_item close_qt_popup qt_view_cursor
  answer_qt_message_boxes qt_answered_boxes qt_forced_boxes send_qt_system_key)
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "no program at ${PROGRAM}")
endif()
# A function's name stands in the binary whole in the debugging data and,
# with its length before it, in the mangled symbol (_Z11send_qt_keyib); a
# longer name that begins with it (qt_shown_popup_menu) is not it.
file(STRINGS "${PROGRAM}" candidates REGEX "qt_")
set(held "")
foreach(name IN LISTS drivers)
  string(LENGTH "${name}" length)
  set(matching ${candidates})
  list(FILTER matching INCLUDE REGEX "^${name}$|(^|[^0-9])${length}${name}")
  if(matching)
    list(APPEND held ${name})
  endif()
endforeach()
if(held)
  message(FATAL_ERROR "${PROGRAM} holds the test drivers ${held}")
endif()
