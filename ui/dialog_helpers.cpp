// Dialog helpers: formatted control texts, numbers and expressions read
// back, the "cannot enlarge" box. Numbers never depend on the locale.
#include "ui/dialog_helpers.h"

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
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    // The loop's own increment then passes the second percent sign, so "100%%" counts no
    // conversion.
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // Returning at the terminator also keeps the loop's increment from stepping past the end, as
    // in "%5". A "*" width or a length modifier ends here too: "%*f" would need a second argument.
    if (*p == '\0' || std::string_view("fFeEgG").find(*p) == std::string_view::npos) return false;
    ++conversions;
  }
  return conversions == 1;
}

// The cut comes before any parsing and counts bytes, so digits or an operand beyond the limit are
// dropped without a message.
std::string number_text(const Dialog& dialog, int id) {
  std::string text = dialog_control_text(dialog, id);
  if (text.size() > kDialogNumberChars) text.resize(kDialogNumberChars);
  return text;
}

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

void set_dialog_item_text_format(Dialog& dialog, int id, const char* format, double value) {
  const bool usable = format != nullptr && is_one_floating_conversion(format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The compiler cannot check a format that is not a literal; the scan above does it instead, and
  // a null format also falls back to "%g".
  const std::string text = usable ? format_c(format, value) : format_c("%g", value);
#pragma GCC diagnostic pop
  set_dialog_control_text(dialog, id, text);
}

double get_dialog_item_number(const Dialog& dialog, int id) {
  return finite_or_zero(text_to_double(number_text(dialog, id)));
}

double get_dialog_item_expression(const Dialog& dialog, int id) {
  // Starts at 0 because the evaluation's result is not looked at.
  double value = 0;
  evaluate_simple_expression(number_text(dialog, id), value);
  return finite_or_zero(value);
}

void show_cannot_enlarge(const Dialog&) {
  show_message_box(english_messages ? "It cannot enlarge." : "大きくすることは出来ません", "KORVAN2000",
                   kMbOk | kMbTopmost);
}
