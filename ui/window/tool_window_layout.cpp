// The tool window's layout (see tool_window.h): the panel, the strip of
// slots and the arrow fields from the client size, and the client size from
// the status font's measures and the buttons' sizes.
//
// Invariants of a fitted layout, for every text the window draws at the
// font in use: a value line and a holder line never meet, each line stays
// inside the panel, a slot's captions and its number stay inside the slot
// and apart, an arrow's text inside its field, and the three buttons stand
// whole between the panel and the strip, clear of both. The client is
// never smaller than 400 x 200.
#include <algorithm>

#include "platform/text.h"
#include "ui/window/tool_window.h"

namespace {

constexpr int32_t kSmallestWidth = 400;
constexpr int32_t kSmallestHeight = 200;
constexpr int32_t kLargestSide = 4000;  // past it no font is sensible: the search stops
constexpr int32_t kTextInset = 5;       // the value column from the panel's left and top
constexpr int32_t kButtonGap = 3;       // between the buttons and what stands beside them
constexpr int32_t kButtonSpacing = 2;   // between two buttons

// The widest value any line shows ("%6.2f" of four digits before the point).
constexpr const char* kWidestValue = "=8888.88";

int32_t width_of(const std::string& text, int32_t height) { return measure_ui_text(to_display_utf8(text), height).width; }

// What the texts need, measured once per layout.
struct TextNeeds {
  int32_t value_column = 0;   // the widest value line
  int32_t holder_column = 0;  // the widest holder line
  int32_t slot_text = 0;      // the widest caption of a slot
  int32_t arrow_text = 0;
  int32_t button_width = 0;
  int32_t button_height = 0;
};

TextNeeds measure_needs(const ToolWindowTextMetrics& m, const std::vector<UiTextSize>& buttons) {
  TextNeeds n;
  const int32_t h = m.text_height;
  for (const std::string& label : tool_window_value_labels())
    n.value_column = std::max(n.value_column, width_of(label + kWidestValue, h));
  n.holder_column = width_of(std::string("D4") + kWidestValue, h);
  for (const std::string& caption : tool_window_slot_captions())
    n.slot_text = std::max(n.slot_text, width_of(caption, h));
  n.arrow_text = std::max(width_of("<<", h), width_of(">>", h));
  for (const UiTextSize& b : buttons) {
    n.button_width = std::max(n.button_width, b.width);
    n.button_height = std::max(n.button_height, b.height);
  }
  return n;
}

int32_t width_of_rect(const SurfaceRect& r) { return r.right - r.left; }
int32_t height_of_rect(const SurfaceRect& r) { return r.bottom - r.top; }

// The panel holds both columns side by side and the longest column.
bool panel_fits(const ToolWindowLayout& l, const TextNeeds& n) {
  const ToolWindowTextMetrics& m = l.text;
  const int32_t lines = kToolPanelLines;
  return width_of_rect(l.panel) >= kTextInset + m.holder_column + n.holder_column + kTextInset &&
         height_of_rect(l.panel) >= kTextInset + (lines - 1) * m.line_pitch + m.line_height + kTextInset;
}

// A slot stacks its diameter, its holder's height and "Ready" or "Used"
// from the top, and its number at the bottom, each in the slot's width.
bool slots_fit(const ToolWindowLayout& l, const TextNeeds& n) {
  const ToolWindowTextMetrics& m = l.text;
  for (const SurfaceRect& r : l.slot_rects) {
    if (width_of_rect(r) < std::max(n.slot_text, m.number_width) + 2) return false;
    if (height_of_rect(r) < 1 + 3 * m.line_height + m.number_height) return false;
  }
  return width_of_rect(l.arrow_back) >= n.arrow_text + 4 && height_of_rect(l.arrow_back) >= m.line_height + 2;
}

bool buttons_fit(const ToolWindowLayout& l, const TextNeeds& n) {
  const SurfaceRect& centre = l.slot_rects[kToolCentreSlot];
  const int32_t band = centre.left - l.panel.right - 2 * kButtonGap;
  const int32_t column = 3 * n.button_height + 2 * kButtonSpacing;
  return band >= n.button_width && column <= l.height - 2 * kTextInset;
}

// The buttons, as wide as the widest needs, in one column centred in the
// band between the panel and the centre slot and centred vertically.
void place_buttons(ToolWindowLayout& l, const TextNeeds& n) {
  const SurfaceRect& centre = l.slot_rects[kToolCentreSlot];
  const int32_t x = (l.panel.right + centre.left - n.button_width) / 2;
  const int32_t column = 3 * n.button_height + 2 * kButtonSpacing;
  int32_t y = (l.height - column) / 2;
  for (SurfaceRect& b : l.buttons) {
    b = SurfaceRect{x, y, x + n.button_width, y + n.button_height};
    y += n.button_height + kButtonSpacing;
  }
}

}  // namespace

ToolWindowTextMetrics measure_tool_window_text_metrics() {
  ToolWindowTextMetrics m;
  m.text_height = std::max(main_window.status_font_height, 1);
  const UiTextSize line = measure_ui_text("0", m.text_height);
  m.line_height = std::max(line.height, m.text_height);
  // 15 pixels hold the 13-pixel interface font; a taller font takes its own line pitch.
  m.line_pitch = std::max(15, m.line_height);
  const UiTextSize number = measure_ui_text("00", m.text_height);
  m.number_width = std::max(21, number.width + 2);
  m.number_height = std::max(11, m.line_height);
  int32_t widest = 0;
  for (const std::string& label : tool_window_value_labels())
    widest = std::max(widest, width_of(label + kWidestValue, m.text_height));
  // A gap of half the font's height keeps the columns apart.
  m.holder_column = std::max(70, widest + std::max(m.text_height / 2, 4));
  return m;
}

ToolWindowLayout fit_tool_window_layout(const ToolWindowTextMetrics& metrics, const std::vector<UiTextSize>& buttons) {
  const TextNeeds needs = measure_needs(metrics, buttons);
  auto layout_at = [&](int32_t w, int32_t h) {
    ToolWindowLayout l = compute_tool_window_layout(w, h);
    l.text = metrics;
    return l;
  };
  // The height first (the panel and the rows depend on it alone), then the
  // width for the slots' and the buttons' widths.
  int32_t h = kSmallestHeight;
  while (h < kLargestSide) {
    const ToolWindowLayout l = layout_at(kLargestSide, h);
    if (panel_fits(l, needs) && slots_fit(l, TextNeeds{0, 0, 0, 0, 0, needs.button_height}) &&
        buttons_fit(l, TextNeeds{0, 0, 0, 0, 0, needs.button_height}))
      break;
    ++h;
  }
  int32_t w = kSmallestWidth;
  while (w < kLargestSide) {
    const ToolWindowLayout l = layout_at(w, h);
    if (slots_fit(l, needs) && buttons_fit(l, needs)) break;
    ++w;
  }
  ToolWindowLayout l = layout_at(w, h);
  place_buttons(l, needs);
  return l;
}
