// The helpers every dialog uses on the dialog model: a value written into a
// control by a printf format, a control's text read as a number or as a
// simple expression, and the box that says a limit cannot grow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"

// The texts a control's number is read from: at most this many characters.
inline constexpr std::size_t kDialogNumberChars = 24;

// `value` formatted by `format` (one floating conversion such as "%10.3f",
// in the C locale) becomes the text of control `id`. A format that is not
// one floating conversion writes the value by "%g" instead, so no format
// can read past its argument.
void set_dialog_item_text_format(Dialog& dialog, int id, const char* format, double value);
// The text of control `id` (its first 24 characters) as a decimal number:
// the conversion stops at the first character that cannot continue it; no
// leading number, or one that is not finite, gives 0.
double get_dialog_item_number(const Dialog& dialog, int id);
// The same text evaluated as a number, or a number, one of + - * / and a
// second number; a result that is not finite gives 0.
double get_dialog_item_expression(const Dialog& dialog, int id);
// "It cannot enlarge." (English messages) or its Japanese text, titled
// "KORVAN2000", topmost.
void show_cannot_enlarge(const Dialog& dialog);

// ---------------------------------------------------------------------------
// Conventions of every dialog

// A dialog as every dialog of the program starts: its resource number, the
// name tests call it by, its resource caption, modal, and above the main
// window (topmost: on this desktop its transient child, window-modal).
Dialog make_program_dialog(int resource, const std::string& name, const std::string& caption);

// The English text of a control, replacing its resource text.
struct DialogEnglishText {
  int id = 0;
  const char* english = "";
};
// The opening's language switch: with the English flag the caption and the
// labels named become their English texts; without it the resource texts
// stay. Controls the dialog lacks are passed over.
void switch_dialog_language(Dialog& dialog, const char* english_caption,
                            const std::vector<DialogEnglishText>& labels);

// Pen swatches: pens 1 to 7 of the colours drawn with, and the paint mark
// (kPenkiSwatch), as a swatch's 0x00RRGGBB.
inline constexpr int kPenkiSwatch = 0;
uint32_t pen_swatch_color(int pen);
// A flat swatch of that pen's colour that acts as the button `acts_as`
// beside it; `same_row` as the model's.
DialogControl make_pen_swatch(int id, int pen, int acts_as, int same_row = 1);

// Building a dialog's model: a control of `kind` with its text, on the row
// of the control before it when `same_row` is 1 and inside group box `box`;
// a radio button of `group`; OK and Cancel side by side at the end; whether
// a check box or radio button is on.
DialogControl make_dialog_control(int id, int kind, const std::string& text, int same_row = 0, int box = 0);
DialogControl make_dialog_radio(int id, const std::string& text, int group, int same_row, int box = 0);
void add_ok_cancel_buttons(Dialog& d, const char* ok = "&OK", const char* cancel = "&CANCEL");
int dialog_item_checked(const Dialog& d, int id);
