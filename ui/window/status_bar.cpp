// Status fields and the status bar (see status_bar.h).
//
// The status states, each set by the caller before draw_status_bar:
//   0 start-up              label "Ncdata", value "- Not Selected -"
//   1 NC program chosen,    label "Ncdata", value the NC path; the split
//     run ended by abort      back to 220, the shown line 1
//   2 the run loops         label the line number or the sub-program's
//                           name, value the line (or the block's motion
//                           with a reader plug-in)
//   4 a pick on no cell     label empty, value "-"
//   5 the search's blink    both empty
//   6 the NC line search    label the picked line (red: main program,
//                           yellow: a sub-program file), value its line
#include "ui/window/status_bar.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "core/messages.h"
#include "core/state.h"
#include "nc/compensation.h"
#include "nc/state.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "ui/window/command_panel.h"
#include "ui/plugins/plugin_host.h"
#include "ui/state.h"

namespace {

constexpr int32_t kTextMargin = 3;       // pixels between a field's border and its text
constexpr int32_t kStatusLineHeight = 13;  // pixels of one line of the status font
constexpr int32_t kStatusBarHeight = 15;
constexpr uint32_t kPickedMainLineColor = surface_rgb(255, 0, 0);
constexpr uint32_t kPickedSubLineColor = surface_rgb(255, 255, 0);

const char* pick(const char* japanese, const char* english) { return english_messages ? english : japanese; }

// Where a line of text sits in `inside`: vertically centred.
int32_t text_top(const SurfaceRect& inside) {
  return inside.top + (inside.bottom - inside.top - kStatusLineHeight) / 2;
}

// The x of a text `width` wide in [left, right) by `align`; a text wider
// than the room starts at the left, so that its beginning shows.
int32_t aligned_x(int32_t left, int32_t right, int32_t width, int32_t align) {
  const int32_t room = right - left;
  if (width > room || align == kAlignLeft) return left;
  return align == kAlignCentre ? left + (room - width) / 2 : right - width;
}

// The same inside a field's border, with the text margin when the text
// leaves room for it (a label a little too wide keeps its last letters by
// giving up the margin).
int32_t field_text_x(const SurfaceRect& inside, int32_t width, int32_t align) {
  const int32_t left = inside.left + kTextMargin, right = inside.right - kTextMargin;
  if (width > right - left && width <= inside.right - inside.left)
    return aligned_x(inside.left, inside.right, width, align);
  return aligned_x(left, right, width, align);
}

// The edge of a field: `top_left` on its top and left, `bottom_right` on
// its bottom and right.
void draw_field_edge(Surface& s, const SurfaceRect& r, uint32_t top_left, uint32_t bottom_right) {
  fill_surface_rect(s, SurfaceRect{r.left, r.top, r.right, r.top + 1}, top_left);
  fill_surface_rect(s, SurfaceRect{r.left, r.top, r.left + 1, r.bottom}, top_left);
  fill_surface_rect(s, SurfaceRect{r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
  fill_surface_rect(s, SurfaceRect{r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

// One part of a field's text, aligned inside the field's margins.
void draw_text_part(Surface& s, const SurfaceRect& inside, std::string_view part, int32_t align) {
  if (part.empty()) return;
  const std::string shown = to_display_utf8(part);
  const int32_t width = measure_status_text(shown);
  const int32_t x = field_text_x(inside, width, align);
  draw_surface_text(s, x, text_top(inside), shown, kFieldTextColor, kStatusFontHeight);
}

// The field's clip stays inside `rect` and within the image; the caller's
// clip comes back at the end of the scope.
class FieldClip {
 public:
  FieldClip(Surface& s, const SurfaceRect& rect) : surface_(s), saved_(s.clip) { set_surface_clip(s, rect); }
  ~FieldClip() { surface_.clip = saved_; }
  FieldClip(const FieldClip&) = delete;
  FieldClip& operator=(const FieldClip&) = delete;

 private:
  Surface& surface_;
  SurfaceRect saved_;
};

SurfaceRect label_field() {
  return SurfaceRect{command_panel.background.right, 0, status_bar.split, kStatusBarHeight};
}
SurfaceRect value_field(const Surface& s) { return SurfaceRect{status_bar.split, 0, s.width, kStatusBarHeight}; }
SurfaceRect inside_of(const SurfaceRect& r) { return SurfaceRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}; }

std::string without_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool reader_plugin_serves() { return reader_plugin_selected() != 0; }

// The look-ahead's line the run shows with PRE READ; nullptr otherwise.
const LookaheadLine* queued_line() { return controller_settings.pre_read ? lookahead_shown_line() : nullptr; }

// The current block's motion, for a program a reader plug-in serves.
std::string run_motion_text() {
  const MotionBlock& b = motion_block;
  const Vec3& t = b.target;
  switch (b.motion_type) {
    case kMotionRapid: return format_c("RAPID:%9.3f,%9.3f,%9.3f", t.x, t.y, t.z);
    case kMotionLine: return format_c("LINE:%9.3f,%9.3f,%9.3f , FEED=%9.3f", t.x, t.y, t.z, b.feed);
    case kMotionArcCw: return format_c("ARC(CW):%9.3f,%9.3f,%9.3f , FEED=%9.3f", t.x, t.y, t.z, b.feed);
    case kMotionArcCcw: return format_c("ARC(CCW):%9.3f,%9.3f,%9.3f , FEED=%9.3f", t.x, t.y, t.z, b.feed);
    default: return format_c("OTHER:%9.3f,%9.3f,%9.3f , FEED=%9.3f", t.x, t.y, t.z, b.feed);
  }
}

// The found block's motion, for the NC line search with a reader plug-in.
std::string found_motion_text() {
  const Vec3& t = command_panel.found_target;
  switch (command_panel.found_motion_type) {
    case kMotionRapid: return format_c("RAPID    %9.3f,%9.3f,%9.3f", t.x, t.y, t.z);
    case kMotionLine: return format_c("LINE     %9.3f,%9.3f,%9.3f", t.x, t.y, t.z);
    case kMotionArcCw: return format_c("ARC(CW)  %9.3f,%9.3f,%9.3f", t.x, t.y, t.z);
    case kMotionArcCcw: return format_c("ARC(CCW) %9.3f,%9.3f,%9.3f", t.x, t.y, t.z);
    default: return format_c("OTHER    %9.3f,%9.3f,%9.3f", t.x, t.y, t.z);
  }
}

// State 2: the line being run.
void draw_run_line_status(const Surface& s) {
  StatusBarState& sb = status_bar;
  const NcReader& r = nc_reader;
  const bool in_subprogram = r.level > 0 && r.level <= kMaxNcNesting;
  const LookaheadLine* queued = queued_line();
  std::string label;
  if (in_subprogram) {
    const std::string& name = r.levels[static_cast<std::size_t>(r.level)].name;
    // A wide name moves the split right, so that the name shows whole.
    sb.split = std::max(kStatusSplitDefault, measure_status_text(to_display_utf8(name)) + 150);
    label = "\t\t" + name;
  } else {
    sb.split = kStatusSplitDefault;
    label = format_c("\t\t%d:", queued ? queued->line_number : sb.shown_line_number);
  }
  draw_status_field(label_field(), label, kFieldSunken);
  std::string value;
  if (reader_plugin_serves()) value = run_motion_text();
  else if (!in_subprogram) value = queued ? without_line_end(queued->text) : sb.line_text;
  else value = format_c("%8d:", sb.shown_line_number) + sb.line_text;
  draw_status_field(value_field(s), value, kFieldSunken);
}

// State 6: the line the NC line search found.
void draw_search_line_status(const Surface& s) {
  const StatusBarState& sb = status_bar;
  const SurfaceRect label = label_field(), value = value_field(s);
  draw_status_field(label, "", kFieldSunken);
  draw_status_field(value, "", kFieldSunken);
  // int64: the negation of the most negative tag stays defined.
  const int64_t line = sb.picked_line;
  const bool main_line = line > 0;
  draw_field_text(inside_of(label), format_c("%lld: ", static_cast<long long>(main_line ? line : -line)),
                  main_line ? kPickedMainLineColor : kPickedSubLineColor, kNoBackground, kAlignRight, true);
  if (reader_plugin_serves()) draw_status_field(value, found_motion_text(), kFieldSunken);
  else draw_field_text(inside_of(value), sb.line_text, kFieldTextColor, kNoBackground, kAlignLeft, true);
}

}  // namespace

void set_status_text_width_for_test(int32_t (*width)(const std::string& text)) {
  command_panel.text_width_for_test = width;
}

int32_t measure_status_text(const std::string& text) {
  if (command_panel.text_width_for_test != nullptr) return command_panel.text_width_for_test(text);
  return measure_surface_text(text, kStatusFontHeight);
}

namespace {

// The field drawn: its face, its edges and the parts of its text.
void paint_status_field(Surface& s, const SurfaceRect& rect, const std::string& text, int32_t style) {
  fill_surface_rect(s, rect, kFieldFace);
  if (style & kFieldNoBorders) {
    // The text uses the whole field.
  } else if (style & kFieldRaised) {
    draw_field_edge(s, rect, kFieldHighlight, kFieldShadow);
  } else {
    draw_field_edge(s, rect, kFieldShadow, kFieldHighlight);
  }
  if (style & kFieldRtlReading) return;
  const SurfaceRect inside = (style & kFieldNoBorders) ? rect : inside_of(rect);
  set_surface_clip(s, intersect_rects(inside, rect));
  // Left, centred and right parts, split by the first two tabs.
  const std::string_view t(text);
  const std::size_t tab1 = t.find('\t');
  draw_text_part(s, inside, t.substr(0, tab1), kAlignLeft);
  if (tab1 == std::string_view::npos) return;
  const std::size_t tab2 = t.find('\t', tab1 + 1);
  draw_text_part(s, inside, t.substr(tab1 + 1, tab2 == std::string_view::npos ? tab2 : tab2 - tab1 - 1),
                 kAlignCentre);
  if (tab2 != std::string_view::npos) draw_text_part(s, inside, t.substr(tab2 + 1), kAlignRight);
}

// A field whose image the cache may keep: small and wholly on the surface,
// its texts measured by the font itself.
bool field_image_kept_for(const Surface& s, const SurfaceRect& rect) {
  if (command_panel.text_width_for_test != nullptr) return false;
  if (rect.left < 0 || rect.top < 0 || rect.right > s.width || rect.bottom > s.height) return false;
  return int64_t{rect.right - rect.left} * (rect.bottom - rect.top) <= kFieldImagePixels;
}

// The cache's key for the field, in its own storage; a changed text font
// empties the cache first.
const std::string& field_image_key(const SurfaceRect& rect, const std::string& text, int32_t style) {
  FieldImageCache& c = command_panel.field_images;
  const uint64_t serial = surface_text_font_serial();
  if (serial != c.font_serial) {
    c.images.clear();
    c.older.clear();
    c.drawn_once.clear();
    c.font_serial = serial;
  }
  const int32_t head[5] = {rect.left, rect.top, rect.right, rect.bottom, style};
  c.key.assign(reinterpret_cast<const char*>(head), sizeof head);
  c.key.append(text);
  return c.key;
}

void copy_field_image(Surface& s, const SurfaceRect& rect, const FieldImage& image) {
  const std::size_t width = static_cast<std::size_t>(rect.right - rect.left);
  const uint8_t* index = image.indices.data();
  for (int32_t y = rect.top; y < rect.bottom; ++y, index += width) {
    uint32_t* row = s.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) +
                    static_cast<std::size_t>(rect.left);
    for (std::size_t x = 0; x < width; ++x) row[x] = image.colors[index[x]];
  }
}

// The field's pixels kept under `key`; a field of more than 256 colours
// is not kept.
void keep_field_image(const Surface& s, const SurfaceRect& rect, const std::string& key) {
  FieldImage image;
  const std::size_t width = static_cast<std::size_t>(rect.right - rect.left);
  image.indices.resize(width * static_cast<std::size_t>(rect.bottom - rect.top));
  uint8_t* out = image.indices.data();
  // A field is mostly runs of its face: a colour's index is looked up only
  // where the colour changes, through a small table by its hash, so that
  // keeping a field costs little beside drawing it.
  struct Slot {
    uint32_t color = 0;
    int32_t index = -1;
  };
  Slot slots[64];
  uint32_t run_color = 0;
  uint8_t run_index = 0;
  bool in_run = false;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    const uint32_t* row = s.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) +
                          static_cast<std::size_t>(rect.left);
    for (std::size_t x = 0; x < width; ++x) {
      const uint32_t color = row[x];
      if (!in_run || color != run_color) {
        Slot& slot = slots[(color * 0x9E3779B1u) >> 26];
        if (slot.index < 0 || slot.color != color) {
          const std::size_t at = static_cast<std::size_t>(
              std::find(image.colors.begin(), image.colors.end(), color) - image.colors.begin());
          if (at == image.colors.size()) {
            if (at == 256) return;
            image.colors.push_back(color);
          }
          slot = Slot{color, static_cast<int32_t>(at)};
        }
        run_color = color;
        run_index = static_cast<uint8_t>(slot.index);
        in_run = true;
      }
      *out++ = run_index;
    }
  }
  FieldImageCache& c = command_panel.field_images;
  if (c.images.size() >= kFieldImageCount) {
    c.older = std::move(c.images);
    c.images.clear();
  }
  c.images.emplace(key, std::move(image));
}

// Whether the field under `key` was drawn before without being kept; notes
// it drawn once when not.
bool drawn_before(const std::string& key) {
  FieldImageCache& c = command_panel.field_images;
  if (c.drawn_once.size() >= kFieldDrawnOnceCount) c.drawn_once.clear();
  return !c.drawn_once.insert(std::hash<std::string>{}(key)).second;
}

// The kept image of the field under `key`, or nullptr; one found among
// the older images is moved back among the recent ones.
const FieldImage* kept_field_image(const std::string& key) {
  FieldImageCache& c = command_panel.field_images;
  const auto recent = c.images.find(key);
  if (recent != c.images.end()) return &recent->second;
  const auto old = c.older.find(key);
  if (old == c.older.end()) return nullptr;
  if (c.images.size() >= kFieldImageCount) return &old->second;
  auto moved = c.images.emplace(key, std::move(old->second)).first;
  c.older.erase(old);
  return &moved->second;
}

}  // namespace

void draw_status_field(const SurfaceRect& rect, const std::string& text, int32_t style) {
  Surface* s = panel_surface();
  if (s == nullptr || rect_empty(rect)) return;
  PanelDrawing drawing;
  note_panel_draw(rect, text, style, kFieldTextColor);
  FieldClip clip(*s, rect);
  if (!field_image_kept_for(*s, rect)) {
    paint_status_field(*s, rect, text, style);
    return;
  }
  // The same field drawn again sets the same pixels: a field drawn twice
  // before is copied from its image, the texts' drawing being most of its
  // cost.
  const std::string& key = field_image_key(rect, text, style);
  if (const FieldImage* kept = kept_field_image(key)) {
    copy_field_image(*s, rect, *kept);
    return;
  }
  paint_status_field(*s, rect, text, style);
  if (drawn_before(key)) keep_field_image(*s, rect, key);
}

void draw_field_text(const SurfaceRect& rect, const std::string& text, uint32_t color, uint32_t background,
                     int32_t align, bool vcentre) {
  Surface* s = panel_surface();
  if (s == nullptr || rect_empty(rect)) return;
  PanelDrawing drawing;
  note_panel_draw(rect, text, kPanelPlainText, color);
  FieldClip clip(*s, rect);
  const std::string shown = to_display_utf8(text);
  const int32_t width = measure_status_text(shown);
  const int32_t x = aligned_x(rect.left, rect.right, width, align);
  const int32_t y = vcentre ? text_top(rect) : rect.top;
  if (background != kNoBackground) {
    fill_surface_rect(*s, SurfaceRect{x, y, x + width, y + kStatusLineHeight}, background);
  }
  draw_surface_text(*s, x, y, shown, color, kStatusFontHeight);
}

void draw_status_bar() {
  Surface* s = panel_surface();
  if (s == nullptr) return;
  PanelDrawing drawing;
  StatusBarState& sb = status_bar;
  const char* nc_label = pick("\tNCﾃﾞｰﾀ\t", "\tNcdata\t");
  switch (sb.state) {
    case kStatusNotSelected:
      draw_status_field(label_field(), nc_label, kFieldSunken);
      draw_status_field(value_field(*s), pick("- 未選択 -", "- Not Selected -"), kFieldSunken);
      return;
    case kStatusNcPath:
      sb.split = kStatusSplitDefault;
      draw_status_field(label_field(), nc_label, kFieldSunken);
      draw_status_field(value_field(*s), nc_reader.path, kFieldSunken);
      sb.shown_line_number = 1;
      sb.picked_line = 0;
      return;
    case kStatusRunLine:
      draw_run_line_status(*s);
      sb.picked_line = 0;
      return;
    case kStatusPickNone:
      draw_status_field(label_field(), "", kFieldSunken);
      draw_status_field(value_field(*s), "-", kFieldSunken);
      sb.picked_line = 0;
      return;
    case kStatusSearchBlink:
      draw_status_field(label_field(), "", kFieldSunken);
      draw_status_field(value_field(*s), "", kFieldSunken);
      return;
    case kStatusSearchLine:
      draw_search_line_status(*s);
      return;
    default:
      return;
  }
}

namespace {

// State 2 with the current line: its number at the current sub-program
// level and its text without the line end, cut by whole characters.
void take_current_line() {
  status_bar.state = kStatusRunLine;
  status_bar.picked_line = 0;
  status_bar.shown_line_number = nc_reader.level == 0
                                     ? motion_block.line_number
                                     : nc_reader.levels[static_cast<std::size_t>(nc_reader.level)].line_count;
  std::string text = nc_reader.line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Cut by whole characters: half a character would turn the line to noise.
  text.resize(cut_text_by_characters(text, kMaxStatusLineBytes).size());
  status_bar.line_text = std::move(text);
}

}  // namespace

void show_run_line() {
  take_current_line();
  draw_status_bar();
}

void show_run_end_status() {
  // A run that draws nothing on its way (F5) has shown no line yet, and
  // another run's line may still stand: the end shows the line it ended on.
  take_current_line();
  if (command_line_options.batch) return;
  draw_stop_mode_buttons();
  draw_status_bar();
}

void show_nc_path_status() {
  status_bar.state = kStatusNcPath;
  status_bar.split = 220;
  status_bar.shown_line_number = 1;
  status_bar.picked_line = 0;
  draw_status_bar();
}
