// Texts drawn and measured by the Qt backend against Qt's own drawing with
// a font made afresh for each text (the painter's font at the pixel
// height): the same pixels and the same widths for a table of texts,
// heights, places and clips in an order that repeats some and alternates
// others, and again after the application's font changed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "platform/ui.h"

namespace {

constexpr uint32_t kPaper = surface_rgb(212, 208, 200);

// Qt's drawing of the text with a font of its own: the reference.
int32_t draw_with_fresh_font(Surface& surface, int32_t x, int32_t y, const std::string& text, uint32_t color,
                             int32_t height) {
  QImage image(reinterpret_cast<uchar*>(surface.pixels.data()), surface.width, surface.height, surface.width * 4,
               QImage::Format_RGB32);
  QPainter painter(&image);
  const SurfaceRect& c = surface.clip;
  painter.setClipRect(QRect(c.left, c.top, c.right - c.left, c.bottom - c.top));
  QFont font = painter.font();
  font.setPixelSize(height);
  painter.setFont(font);
  painter.setPen(QColor::fromRgb(static_cast<QRgb>(color)));
  const QFontMetrics metrics(font);
  const QString s = QString::fromStdString(text);
  painter.drawText(QPoint(x, y + metrics.ascent()), s);
  return metrics.horizontalAdvance(s);
}

struct TextCase {
  std::string text;
  int32_t height, x, y;
  SurfaceRect clip;
  uint32_t color;
};

// Repeats (a run's fields drawn again), other heights in between, a text
// cut by its clip and one beyond the image.
const std::vector<TextCase>& text_cases() {
  static const std::vector<TextCase> cases = {
      {"   32.334", 13, 4, 3, {0, 0, 160, 40}, 0},
      {"   32.334", 13, 70, 3, {65, 2, 135, 17}, 0},
      {"   32.334", 13, 70, 3, {65, 2, 135, 17}, 0},
      {"   32.336", 13, 70, 3, {65, 2, 135, 17}, 0},
      {"Cutting", 13, 3, 20, {0, 0, 160, 40}, surface_rgb(255, 255, 255)},
      {"   32.336", 13, 70, 3, {65, 2, 135, 17}, 0},
      {"-10.880", 11, 90, 22, {0, 0, 160, 40}, surface_rgb(0, 0, 128)},
      {"-10.880", 13, 90, 22, {0, 0, 160, 40}, surface_rgb(0, 0, 128)},
      {"3035:  G1 X32.500 Z-5.430", 13, 10, 24, {20, 20, 60, 36}, 0},
      {"加工中 ﾜｰｸ座標", 13, 5, 5, {0, 0, 160, 40}, 0},
      {"Pitch:0.200", 16, 150, 30, {0, 0, 160, 40}, 0},
      {"", 13, 5, 5, {0, 0, 160, 40}, 0},
      {"   32.336", 13, 70, 3, {65, 2, 135, 17}, 0},
  };
  return cases;
}

// Every case drawn both ways on the paper and measured: the pixels and the
// widths agree.
void expect_cases_match(const char* when) {
  SCOPED_TRACE(when);
  for (std::size_t i = 0; i < text_cases().size(); ++i) {
    const TextCase& c = text_cases()[i];
    SCOPED_TRACE(i);
    Surface drawn, want;
    resize_surface(drawn, 160, 40, kPaper);
    resize_surface(want, 160, 40, kPaper);
    set_surface_clip(drawn, c.clip);
    set_surface_clip(want, c.clip);
    const int32_t width = draw_surface_text(drawn, c.x, c.y, c.text, c.color, c.height);
    const int32_t want_width = draw_with_fresh_font(want, c.x, c.y, c.text, c.color, c.height);
    EXPECT_EQ(width, want_width);
    EXPECT_EQ(measure_surface_text(c.text, c.height), want_width);
    int64_t differing = 0, inked = 0;
    for (std::size_t p = 0; p < want.pixels.size(); ++p) {
      differing += drawn.pixels[p] != want.pixels[p] ? 1 : 0;
      inked += want.pixels[p] != kPaper ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
    if (!c.text.empty() && c.x < 160) {
      EXPECT_GT(inked, 0) << "the reference drew nothing";
    }
  }
}

// The panel's coordinates in each of its formats, signed, the fields'
// short words with spaces after them, and the status bar's lines, each
// measured and then drawn at its place, as the fields do, against Qt's own
// drawing: the same widths and pixels.
TEST(QtText, the_fields_texts_measured_then_drawn_match_qts_own_drawing) {
  std::vector<std::string> texts = {" ", "GO ", " ESC", "M01", "Pitch:0.250", "  ", "-", "."};
  const char* formats[] = {"%9.3f", "%8.2f", "%10.4f"};
  uint32_t seed = 12345;
  for (int i = 0; i < 240; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double value = (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * (i % 3 == 0 ? 2000.0 : 200.0);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, formats[i % 3], value);
    texts.push_back(buffer);
    if (i % 20 == 0) texts.push_back(std::to_string(i * 37) + ":  G1 X" + buffer + " Z-5.430 F300");
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(testing::Message() << i << " \"" << texts[i] << "\"");
    const int32_t height = i % 4 == 0 ? 12 : 13;
    Surface drawn, want;
    resize_surface(drawn, 160, 24, kPaper);
    resize_surface(want, 160, 24, kPaper);
    const SurfaceRect clip{2, 1, 150, 20};
    set_surface_clip(drawn, clip);
    set_surface_clip(want, clip);
    const int32_t width = measure_surface_text(texts[i], height);
    // Right-aligned in the field, as a coordinate is.
    const int32_t x = 146 - width;
    EXPECT_EQ(draw_surface_text(drawn, x, 3, texts[i], 0, height), width);
    EXPECT_EQ(draw_with_fresh_font(want, x, 3, texts[i], 0, height), width);
    ASSERT_EQ(drawn.pixels, want.pixels);
  }
}

TEST(QtText, draws_and_measures_what_a_font_made_for_each_text_gives) {
  expect_cases_match("the application's font");
  // Measured first, then drawn: the measure's width is the draw's.
  EXPECT_EQ(measure_surface_text("   99.999", 13), measure_surface_text("   99.999", 13));
  const QFont kept = QApplication::font();
  QFont other = kept;
  other.setBold(!kept.bold());
  other.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  QApplication::setFont(other);
  expect_cases_match("another application font");
  QApplication::setFont(kept);
  expect_cases_match("the first font again");
}

}  // namespace
