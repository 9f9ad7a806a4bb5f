// The helpers every dialog uses on the dialog model: a value written into a
// control by a printf format, a control's text read as a number or as a
// simple expression, and the box that says a limit cannot grow.
#pragma once

#include <string>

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
