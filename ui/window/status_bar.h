// Status fields and the status bar. A status field is a fixed rectangle
// drawn sunken, raised or without a border, its text in up to three parts
// split by tabs: the first left-aligned, the second centred, the third
// right-aligned. The status bar is the line above the view: a label field
// from the panel's edge to the split and a value field from the split to
// the client's right edge, their texts chosen by the status state
// (status_bar.state, set by the callers).
//
// Invariants:
//  - Nothing a field draws falls outside its rectangle: its text is clipped
//    to the field's inside, and a text too wide for its alignment starts at
//    the field's left so that its beginning shows.
//  - Texts are shown as UTF-8: CP932 from files is converted, and a text
//    cut inside its last character shows without that character.
//  - Nothing is drawn in batch mode or without a window image; what is
//    drawn outside a paint reaches the screen when the outermost drawing
//    call returns (one flush of the rectangles it touched).
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"

// Field styles, as the status-text convention numbers them.
enum StatusFieldStyle : int32_t {
  kFieldSunken = 0,
  kFieldNoBorders = 0x100,
  kFieldRaised = 0x200,
  kFieldRtlReading = 0x400,  // the idle GO and ESC fields: sunken and blank
};

// Alignment of a plain text drawn into a rectangle (not a status field).
enum FieldTextAlign : int32_t {
  kAlignLeft = 0,
  kAlignCentre = 1,
  kAlignRight = 2,
};

// The status font's height, pixels, and the colours of the fields.
inline constexpr int32_t kStatusFontHeight = 11;
inline constexpr uint32_t kFieldFace = surface_rgb(212, 208, 200);
inline constexpr uint32_t kFieldShadow = surface_rgb(128, 128, 128);
inline constexpr uint32_t kFieldHighlight = surface_rgb(255, 255, 255);
inline constexpr uint32_t kFieldTextColor = surface_rgb(0, 0, 0);
inline constexpr uint32_t kNoBackground = 0xFFFFFFFFu;  // a plain text drawn transparently

// The x where the split between the status fields starts and returns to.
inline constexpr int32_t kStatusSplitDefault = 220;

// Draws the field `rect` in `style` with `text` (tabs as above) into the
// current drawing target. kFieldRtlReading draws the field sunken and
// blank, whatever the text.
void draw_status_field(const SurfaceRect& rect, const std::string& text, int32_t style);

// Draws `text` as one line into `rect` in `color`, aligned by `align`,
// vertically centred with `vcentre` (else at the top), over an opaque box
// of the text's extent in `background` unless that is kNoBackground. The
// text is clipped to `rect`.
void draw_field_text(const SurfaceRect& rect, const std::string& text, uint32_t color, uint32_t background,
                     int32_t align, bool vcentre);

// The width of `text` (UTF-8) in the status font, pixels: the ui
// service's; 0 where text is not drawn.
int32_t measure_status_text(const std::string& text);
// For the panel's tests: `width` measures in place of the ui service
// (nullptr: the service again; reset_command_panel_state clears it).
void set_status_text_width_for_test(int32_t (*width)(const std::string& text));

// The two status fields by the status state (see the state table in
// status_bar.cpp). States 1, 2 and 4 clear the picked line; state 1 sets
// the shown line to 1 and the split back to 220; state 2 moves the split
// for a sub-program name.
void draw_status_bar();

// The status bar shows the line just read (state 2): its number at the
// current sub-program level and its text without the line end, cut by whole
// characters.
void show_run_line();
// The end of a run: the line the run ended on (state 2, as show_run_line
// takes it), the stop-mode buttons and the bar drawn outside batch mode.
void show_run_end_status();
// After an abort: the NC program's path (state 1) from line 1.
void show_nc_path_status();
