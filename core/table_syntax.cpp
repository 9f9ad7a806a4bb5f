// Definition-table line reading and the value scanner.
#include "core/table_syntax.h"

#include "core/state.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// Opens a table, reads its lines and picks numbers and quoted texts out of a line. The parsers
// share a caller-held pos and leave it on the start of a number they found, not behind it, so
// parse_next_double called again reads the same number. The comma forms move on from there: in
// "1,2.5,3" from 0, pos goes to 2, then to 6.
constexpr std::string_view kNumberStart = "1234567890-.\n";

int32_t line_size(const std::string& line) { return static_cast<int32_t>(line.size()); }

// A position handed in by a caller may lie anywhere; the scanner treats
// anything outside the line as its end.
bool inside(const std::string& line, int32_t pos) { return pos >= 0 && pos < line_size(line); }

double convert_at(const std::string& line, int32_t pos) {
  // pos must come from a successful search, as substr throws when it lies past the end.
  return text_to_double(std::string_view(line).substr(static_cast<std::size_t>(pos)));
}

}  // namespace

std::FILE* open_definition_table(TableFile& table) {
  // Taken before the open, so a write during the read leaves a different time on disk and the
  // reload check notices it.
  table.last_write_time = file_last_write_time(table.path);
  std::FILE* stream = open_for_reading(table.path, "rb");
  // A folder opens but reads as nothing: it is no table.
  if (stream && directory_exists(table.path)) {
    std::fclose(stream);
    stream = nullptr;
  }
  table.status = stream ? kTableRead : kTableMissing;
  return stream;
}

bool read_table_line(std::FILE* stream, std::string& line, std::size_t buffer) {
  return read_text_line(stream, buffer, line);
}

bool key_at(const std::string& line, int32_t pos, std::string_view key) {
  // pos equal to the size is allowed: the tail is then empty.
  if (pos < 0 || pos > line_size(line)) return false;
  return starts_with_ignore_case(std::string_view(line).substr(static_cast<std::size_t>(pos)), key);
}

int32_t find_first_of_from(const std::string& line, int32_t pos, std::string_view set) {
  if (pos < 0) pos = 0;
  for (int32_t i = pos; i < line_size(line); ++i)
    if (set.find(line[static_cast<std::size_t>(i)]) != std::string_view::npos) return i;
  return -1;
}

void skip_blank_equals(int32_t& pos, const std::string& line) {
  while (inside(line, pos) && (line[pos] == ' ' || line[pos] == '=')) ++pos;
}

void skip_blank_tab_equals(int32_t& pos, const std::string& line) {
  while (inside(line, pos)) {
    // A plain char may be signed; without the cast a byte from 0x80 up would turn negative and
    // miss the lead-byte test.
    unsigned char c = static_cast<unsigned char>(line[pos]);
    if (c == ' ' || c == '\t' || c == '=') {
      ++pos;
    } else if (c == kCp932BlankLead && inside(line, pos + 1) &&
               static_cast<unsigned char>(line[pos + 1]) == kCp932BlankTrail) {
      pos += 2;
    } else {
      break;
    }
  }
}

void parse_next_double(int32_t& pos, const std::string& line, double& out) {
  int32_t at = find_first_of_from(line, pos, kNumberStart);
  // Without a number the result is 0 and pos stays where it was.
  if (at < 0) {
    out = 0.0;
    return;
  }
  pos = at;
  out = convert_at(line, at);
}

void parse_next_float(int32_t& pos, const std::string& line, float& out) {
  double value;
  parse_next_double(pos, line, value);
  out = double_to_float(value);
}

void parse_comma_double(int32_t& pos, const std::string& line, double& out) {
  int32_t comma = find_first_of_from(line, pos, ",");
  if (comma < 0) {
    out = 0.0;
    return;
  }
  pos = comma;
  parse_next_double(pos, line, out);
}

void parse_comma_float(int32_t& pos, const std::string& line, float& out) {
  double value;
  parse_comma_double(pos, line, value);
  out = double_to_float(value);
}

void parse_semicolon_float(int32_t& pos, const std::string& line, float& out) {
  out = 0.0f;
  int32_t semicolon = find_first_of_from(line, pos, ";");
  if (semicolon < 0) return;
  int32_t number = find_first_of_from(line, semicolon + 1, kNumberStart);
  if (number < 0) return;
  // A comma before the number means the ';' value belongs to a later field. "10;2.5,3" from 0
  // gives 2.5, but "10,20;5" gives 0 and leaves pos alone.
  int32_t comma = find_first_of_from(line, pos, ",");
  if (comma >= 0 && comma < number) return;
  pos = number;
  out = double_to_float(convert_at(line, number));
}

// Only a closed quoted text sets out, and "" sets it to an empty string; an unquoted word just
// moves pos to the next blank or the line's end. After a quoted text pos is on the closing quote,
// which another call from there would take as an opening one.
void parse_quoted_or_word(int32_t& pos, const std::string& line, std::optional<std::string>& out) {
  out.reset();
  int32_t open = find_first_of_from(line, pos, "\"");
  int32_t from = pos;
  if (open >= 0) {
    pos = open + 1;
    int32_t close = find_first_of_from(line, pos, "\"");
    if (close >= 0) {
      out = line.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(close - pos));
      pos = close;
      return;
    }
    from = pos;
  }
  int32_t blank = find_first_of_from(line, from, " \t");
  pos = blank >= 0 ? blank : line_size(line);
}
