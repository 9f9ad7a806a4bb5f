// Dialog helpers: formatted control texts, numbers and expressions read
// back, the "cannot enlarge" box. Numbers never depend on the locale.
#include "ui/dialogs/dialog_helpers.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/services.h"
#include "core/state.h"
#include "platform/text.h"

namespace {

// One conversion "%[flags][width][.precision](f|F|e|E|g|G)" and nothing
// else but text and "%%".
bool is_one_floating_conversion(const char* format) {
  // Counted rather than flagged, so that both plain text (0) and "%f %f" (2) are refused: format_c
  // is given exactly one value.
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == '\0' || std::string_view("fFeEgG").find(*p) == std::string_view::npos) return false;
    ++conversions;
  }
  return conversions == 1;
}

std::string number_text(const Dialog& dialog, int id) {
  std::string text = dialog_control_text(dialog, id);
  if (text.size() > kDialogNumberChars) text.resize(kDialogNumberChars);
  return text;
}

// Infinity and NaN both become 0, so a caller cannot tell them from a typed 0.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

void set_dialog_item_text_format(Dialog& dialog, int id, const char* format, double value) {
  const bool usable = format != nullptr && is_one_floating_conversion(format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const std::string text = usable ? format_c(format, value) : format_c("%g", value);
#pragma GCC diagnostic pop
  set_dialog_control_text(dialog, id, text);
}

double get_dialog_item_number(const Dialog& dialog, int id) {
  return finite_or_zero(text_to_double(number_text(dialog, id)));
}

double get_dialog_item_expression(const Dialog& dialog, int id) {
  double value = 0;
  // A division such as "1/0" that comes out infinite is caught by finite_or_zero below, not here.
  evaluate_simple_expression(number_text(dialog, id), value);
  return finite_or_zero(value);
}

void show_cannot_enlarge(const Dialog&) {
  show_message_box(english_messages ? "It cannot enlarge." : "大きくすることは出来ません", "KORVAN2000",
                   kMbOk | kMbTopmost);
}

// The dialog starts with the resource caption and no controls added; the caller appends them in
// display order.
Dialog make_program_dialog(int resource, const std::string& name, const std::string& caption) {
  Dialog d;
  d.resource = resource;
  d.name = name;
  d.caption = caption;
  d.modal = 1;
  d.topmost = 1;
  return d;
}

// Call this after the controls are added, since a label whose control is not there yet is lost.
void switch_dialog_language(Dialog& dialog, const char* english_caption,
                            const std::vector<DialogEnglishText>& labels) {
  if (!english_messages) return;
  // A null caption keeps the resource caption while the labels still change.
  if (english_caption != nullptr) dialog.caption = english_caption;
  for (const DialogEnglishText& t : labels) set_dialog_control_text(dialog, t.id, t.english);
}

// Swaps the outer bytes and keeps green: a stored 0x00FF8000 (blue FF, green 80, red 00) becomes
// 0x000080FF. The masks drop the stored top byte.
uint32_t pen_swatch_color(int pen) {
  const ColorSet& c = ini_settings.colors;
  ColorRef ref = c.penki;
  // Pens count from 1 and the array from 0, so pen 7 reads pen[6]; kPenkiSwatch and numbers
  // outside 1 to 7 keep the paint mark's colour.
  if (pen >= 1 && pen <= 7) ref = c.pen[static_cast<std::size_t>(pen - 1)];
  // The colours are kept blue high, red low; a swatch shows red high.
  return ((ref & 0xFFu) << 16) | (ref & 0xFF00u) | ((ref >> 16) & 0xFFu);
}

DialogControl make_pen_swatch(int id, int pen, int acts_as, int same_row) {
  DialogControl c;
  c.id = id;
  c.kind = kControlSwatch;
  // The colour is copied when the swatch is built, so a later change of ini_settings.colors does
  // not alter it by itself.
  c.color = pen_swatch_color(pen);
  c.acts_as = acts_as;
  c.same_row = same_row;
  return c;
}

DialogControl make_dialog_control(int id, int kind, const std::string& text, int same_row, int box) {
  DialogControl c;
  c.id = id;
  c.kind = kind;
  c.text = text;
  c.same_row = same_row;
  c.box = box;
  return c;
}

// Only the group is added to the plain control; which button of the group starts on is left to the
// caller.
DialogControl make_dialog_radio(int id, const std::string& text, int group, int same_row, int box) {
  DialogControl c = make_dialog_control(id, kControlRadio, text, same_row, box);
  c.group = group;
  return c;
}

// Both are appended, so call this once the other controls are in. Cancel's last argument, same_row
// 1, puts it beside OK and relies on OK being pushed just before it.
void add_ok_cancel_buttons(Dialog& d, const char* ok, const char* cancel) {
  d.controls.push_back(make_dialog_control(kIdOk, kControlButton, ok));
  d.controls.push_back(make_dialog_control(kIdCancel, kControlButton, cancel, 1));
}

// An id the dialog lacks reads as 0, the same as a control that is off.
int dialog_item_checked(const Dialog& d, int id) {
  const DialogControl* c = find_dialog_control(d, id);
  return c != nullptr && c->checked ? 1 : 0;
}
