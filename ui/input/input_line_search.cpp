// The NC line search of a difference pick, shown in the status bar.
#include "ui/input/input_line_search.h"

#include <cstdlib>
#include <string>

#include "core/ini_settings.h"
#include "core/services.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/ui.h"
#include "ui/state.h"
#include "ui/plugins/editor_link.h"
#include "ui/plugins/plugin_host.h"
#include "ui/window/status_bar.h"
#include "view/picking.h"

namespace {

// Long enough for a path record's text; the status bar keeps less.
constexpr int32_t kPluginLineCapacity = 1024;

void show_status(int32_t state) {
  status_bar.state = state;
  draw_status_bar();
}

// "pi.wav" to its end with SOUND on, else a pause of the same rhythm.
void beep_or_wait() {
  if (ini_settings.sound == 0 || play_sound(kSoundPi, kSoundOnceSync) == 0) sleep_ms(100);
}

bool reader_plugin() { return reader_plugin_selected() != 0; }

// The text of line |tag|: from the program file through its own stream,
// or from the reader plug-in's own reader.
bool read_line_text(int32_t tag, std::string& text) {
  if (reader_plugin()) {
    char buffer[kPluginLineCapacity] = {};
    const int32_t line = tag < 0 ? -tag : tag;
    if (read_reader_line(line, buffer, kPluginLineCapacity) != 1) return false;
    buffer[kPluginLineCapacity - 1] = '\0';
    text = buffer;
    return true;
  }
  NcLineText found;
  if (read_nc_line_of_tag(nc_reader.path, tag, found) != kNcLineRead) return false;
  text = std::move(found.text);
  return true;
}

}  // namespace

const char* line_search_result_name(int32_t result) {
  switch (result) {
    case kLineSearchNoProgram: return "no program";
    case kLineSearchNoTags: return "no line tags";
    case kLineSearchNoLine: return "no line";
    case kLineSearchUncut: return "uncut";
    case kLineSearchNotRead: return "not read";
    case kLineSearchShown: return "shown";
    default: return "unknown";
  }
}

int32_t search_picked_nc_line() {
  if (nc_reader.path.empty()) return kLineSearchNoProgram;
  if (work_grid.line_tags.empty()) {
    show_status(kStatusNcPath);
    return kLineSearchNoTags;
  }
  const int32_t tag = measured_data.nc_line;
  if (tag == kNoPickedLine) {
    show_status(kStatusPickNone);
    return kLineSearchNoLine;
  }
  if (tag == 0) {
    show_status(kStatusNcPath);
    return kLineSearchUncut;
  }
  std::string text;
  // A tag beyond the program (a stale tag after the program changed) shows
  // "no line" rather than some other line as the one that cut.
  if (tag == INT32_MIN || !read_line_text(tag, text)) {
    show_status(kStatusPickNone);
    return kLineSearchNotRead;
  }
  if (text.size() > kMaxStatusLineBytes) text.resize(kMaxStatusLineBytes);
  status_bar.line_text = std::move(text);
  status_bar.picked_line = tag;
  const int32_t line = tag < 0 ? -tag : tag;
  if (ini_settings.sound != 0) play_sound(kSoundPi, kSoundOnceSync);
  jump_editor_to_line(line);
  // The blink: a line of a sub-program file blinks once, slowly; a line of
  // the main program twice.
  show_status(kStatusSearchLine);
  sleep_ms(tag < 0 ? 200 : 100);
  show_status(kStatusSearchBlink);
  beep_or_wait();
  show_status(kStatusSearchLine);
  if (tag > 0) {
    sleep_ms(100);
    show_status(kStatusSearchBlink);
    beep_or_wait();
    show_status(kStatusSearchLine);
  }
  return kLineSearchShown;
}
