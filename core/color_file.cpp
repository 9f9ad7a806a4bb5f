// Colour files. Lines are read into a 256-byte buffer; a key stands at
// column 1 and its value starts one character after it.
#include "core/color_file.h"

#include <cstdio>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/table_syntax.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace {

constexpr std::size_t kColorLineBuffer = 256;

struct ColorKey {
  std::string_view key;
  // Null marks a pen colour. `pen` must then be 1 to 7, because it is used as index `pen - 1` and
  // 0 would wrap to a huge index.
  ColorRef ColorSet::*field;
  int pen;  // 1..7 for the pen colours, else 0
};

// In the order they are tried: WORK COLOR2 before WORK COLOR, its prefix.
constexpr ColorKey kColorKeys[] = {
    {"WORK COLOR2", &ColorSet::work2, 0},
    {"WORK COLOR", &ColorSet::work, 0},
    {"UP-CUT COLOR", &ColorSet::up_cut, 0},
    {"DOWN-CUT COLOR", &ColorSet::down_cut, 0},
    {"VERTICAL-CUT COLOR", &ColorSet::vertical_cut, 0},
    {"PENKI COLOR", &ColorSet::penki, 0},
    {"TOOL-TOP COLOR", &ColorSet::tool_top, 0},
    {"TOOL-SIDE COLOR", &ColorSet::tool_side, 0},
    {"ARBOR COLOR", &ColorSet::arbor, 0},
    {"ATTACHMENT COLOR", &ColorSet::attachment, 0},
    {"TOP-PATH COLOR", &ColorSet::top_path, 0},
    {"CUT-PATH COLOR", &ColorSet::cut_path, 0},
    {"CONTROL-PATH COLOR", &ColorSet::control_path, 0},
    {"CONSTRUCTION COLOR", &ColorSet::construction, 0},
    {"PLUS COLOR", &ColorSet::plus, 0},
    {"MINUS COLOR", &ColorSet::minus, 0},
    {"BACKGROUND COLOR", &ColorSet::background, 0},
    {"PEN7 COLOR", nullptr, 7},
    {"PEN6 COLOR", nullptr, 6},
    {"PEN5 COLOR", nullptr, 5},
    {"PEN4 COLOR", nullptr, 4},
    {"PEN3 COLOR", nullptr, 3},
    {"PEN2 COLOR", nullptr, 2},
    {"PEN1 COLOR", nullptr, 1},
};

// A line that matches no key changes nothing; when a key is repeated, the later line wins.
void read_color_line(const std::string& line) {
  for (const ColorKey& k : kColorKeys) {
    if (!key_at(line, 0, k.key)) continue;
    std::string_view value(line);
    // For "WORK COLOR=255,0,0" the key has 10 characters, so the value starts at 11, "255,0,0".
    // The character skipped is not checked.
    const std::size_t start = k.key.size() + 1;
    // `substr` throws when the start lies past the end, so a line that stops right after its key
    // gets an empty value instead.
    value = start < value.size() ? value.substr(start) : std::string_view();
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    ColorRef& target = k.field ? staging_colors.*k.field : staging_colors.pen[static_cast<std::size_t>(k.pen - 1)];
    parse_color_value(value, target);
    // Without this return a WORK COLOR2 line would go on to match WORK COLOR and overwrite `work`
    // too.
    return;
  }
}

}  // namespace

void parse_color_value(std::string_view text, ColorRef& out) { out = parse_ini_color(text); }

int read_color_file(const std::string& path) {
  std::FILE* stream = open_for_reading(path, "rb");
  if (!stream) return 0;
  // Done only after the open succeeds, so a failed open leaves the staging set alone. Keys absent
  // from the file keep the active colours.
  backup_colour_settings();
  std::string line;
  while (read_table_line(stream, line, kColorLineBuffer)) read_color_line(line);
  std::fclose(stream);
  return 1;
}

void report_unread_color_file(const std::string& path) {
  constexpr MessagePair kColorFileMissing{"カラーファイルが見つかりません。", "The CTC-file is not found."};
  show_message_box(std::string(message_text(kColorFileMissing)) + "\n" + to_display_utf8(path),
                   std::string(kMessageCaption), kMbOk | kMbTopmost);
}

// Overwrites whatever is staged: called between `read_color_file` and `restore_colour_settings`,
// it discards the colours just read.
void backup_colour_settings() { staging_colors = ini_settings.colors; }

// Makes the staged set active, whether it came from a file or from an earlier backup.
void restore_colour_settings() { ini_settings.colors = staging_colors; }
