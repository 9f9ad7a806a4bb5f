// Texts drawn by Qt (see text_qt.h). A run draws a few fields every step,
// each measured and then drawn: making the font, its engine and the
// text's shaping anew each time cost more than the rest of the step's
// drawing.
#include "platform/qt/text_qt.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

namespace {

// The painter's font at one pixel height, and the last text measured in it.
struct TextFont {
  bool made = false;
  QFont application;   // the application's font when painter_font was taken
  QFont painter_font;  // the painter's own font it was made from
  int32_t height = 0;  // pixels
  QFont font;
  int ascent = 0;
  QString measured;    // the last text measured, and its width
  int32_t measured_width = 0;
  bool has_measured = false;
};
TextFont text_font;
uint64_t text_font_serial = 1;

// The font for `painter_font` at `height`, made again when either changed.
TextFont& font_for(const QFont& painter_font, int32_t height) {
  TextFont& f = text_font;
  if (!f.made || f.height != height || !(f.painter_font == painter_font) ||
      f.painter_font.resolveMask() != painter_font.resolveMask()) {
    f = TextFont{};
    ++text_font_serial;
    f.made = true;
    f.application = QGuiApplication::font();
    f.painter_font = painter_font;
    f.height = height;
    f.font = painter_font;
    f.font.setPixelSize(height);
    f.ascent = QFontMetrics(f.font).ascent();
  }
  return f;
}

// The font a painter on an image starts with.
QFont image_painter_font() {
  QImage image(1, 1, QImage::Format_RGB32);
  QPainter painter(&image);
  return painter.font();
}

int32_t width_in(TextFont& f, const QString& s) {
  if (f.has_measured && f.measured == s) return f.measured_width;
  f.measured = s;
  f.measured_width = QFontMetrics(f.font).horizontalAdvance(s);
  f.has_measured = true;
  return f.measured_width;
}

}  // namespace

int32_t draw_qt_text(Surface& surface, int32_t x, int32_t y, const std::string& text, uint32_t color, int32_t height) {
  if (surface.width <= 0 || surface.height <= 0 || rect_empty(surface.clip) || height <= 0) return 0;
  // Qt paints straight onto our pixels: 0x00RRGGBB is Format_RGB32.
  QImage image(reinterpret_cast<uchar*>(surface.pixels.data()), surface.width, surface.height, surface.width * 4,
               QImage::Format_RGB32);
  QPainter painter(&image);
  const SurfaceRect& c = surface.clip;
  painter.setClipRect(QRect(c.left, c.top, c.right - c.left, c.bottom - c.top));
  TextFont& f = font_for(painter.font(), height);
  painter.setFont(f.font);
  painter.setPen(QColor::fromRgb(static_cast<QRgb>(color)));
  const QString s = QString::fromStdString(text);
  painter.drawText(QPoint(x, y + f.ascent), s);
  return width_in(f, s);
}

void forget_qt_text_font() {
  text_font = TextFont{};
  ++text_font_serial;
}

uint64_t qt_text_font_serial() {
  // The painter's font follows the application's: the next text makes
  // the font anew.
  if (text_font.made && !(text_font.application == QGuiApplication::font())) ++text_font_serial;
  return text_font_serial;
}

int32_t qt_text_width(const std::string& text, int32_t height) {
  if (height <= 0) return 0;
  // The painter's font follows the application's.
  const bool same_font = text_font.made && text_font.application == QGuiApplication::font();
  TextFont& f = font_for(same_font ? text_font.painter_font : image_painter_font(), height);
  return width_in(f, QString::fromStdString(text));
}
