// The whole-file load of RUN TYPE MEMORY: the NC text after replacements as
// zero-terminated lines, with the index of the sub-programs that follow the
// main program.
//
// Index states while loading: 0 main program, 1 after M30/M02 outside a
// sub-program, 2 inside an O block (closed by M99, or RTS in the OSP dialect).
#include <cstring>

#include "core/state.h"
#include "nc/nc_reader.h"
#include "nc/nc_text.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

enum LoadState { kInMain = 0, kAfterMain = 1, kInSubprogram = 2 };

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Index of the line's first word: the first letter, '(', ';' or newline;
// an N word is passed over. -1 when the line has none.
int first_word_index(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && !is_letter(line[i]) && line[i] != '(' && line[i] != ';' && line[i] != '\n') ++i;
  if (i >= line.size()) return -1;
  if (line[i] == 'N' || line[i] == 'n') {
    ++i;
    while (i < line.size() && !is_letter(line[i]) && line[i] != '(' && line[i] != '\n') ++i;
    if (i >= line.size()) return -1;
  }
  return static_cast<int>(i);
}

// "M30" at i, not the start of a longer number such as M300.
bool is_m_code(const std::string& line, std::size_t i, const char* digits) {
  const std::size_t n = std::strlen(digits);
  if (line.compare(i + 1, n, digits) != 0) return false;
  const std::size_t next = i + 1 + n;
  return next >= line.size() || line[next] < '0' || line[next] > '9';
}

struct Loader {
  int state = kInMain;
  SubprogramEntry open_entry;

  void index_line(const std::string& line, int64_t offset, int32_t line_number) {
    int at = first_word_index(line);
    if (at < 0) return;
    const std::size_t i = static_cast<std::size_t>(at);
    const char c = line[i];
    if (c == 'O' && state != kInMain) {
      open_entry.o_number = text_to_int(std::string_view(line).substr(i + 1));
      open_entry.offset = offset;
      open_entry.line_number = line_number - 1;
      state = kInSubprogram;
    } else if (c == 'M' && (is_m_code(line, i, "30") || is_m_code(line, i, "02"))) {
      state = kAfterMain;
    } else if (state == kInSubprogram &&
               ((c == 'M' && is_m_code(line, i, "99")) ||
                (controller_settings.dialect.osp && line.compare(i, 3, "RTS") == 0))) {
      if (subprogram_index.entries.size() < static_cast<std::size_t>(kMaxSubprograms))
        subprogram_index.entries.push_back(open_entry);
      state = kAfterMain;
    }
  }
};

}  // namespace

void load_nc_file() {
  if (nc_reader.plugin_reader) return;
  const int64_t time = file_last_write_time(nc_reader.path);
  const int64_t size = file_size(nc_reader.path);
  if (!nc_reader.program_text.empty() && nc_reader.loaded_path == nc_reader.path &&
      nc_reader.loaded_size == size && nc_reader.loaded_time == time)
    return;
  nc_reader.loaded_path = nc_reader.path;
  nc_reader.loaded_size = size;
  nc_reader.loaded_time = time;
  nc_reader.program_text.clear();
  subprogram_index.entries.clear();
  nc_reader.main_size = 0;
  if (!open_nc_file()) {
    // Nothing to keep: the next load tries again.
    nc_reader.loaded_path.clear();
    return;
  }
  std::string& text = nc_reader.program_text;
  Loader loader;
  std::string line;
  int32_t line_number = 0;
  nc_reader.overlong_lines.clear();
  while (read_nc_line_piece(nc_reader.main_stream, nc_reader.main_block, line)) {
    ++line_number;
    if (loader.state == kInMain && subprogram_index.entries.empty())
      nc_reader.main_size += static_cast<int64_t>(line.size());
    const int64_t offset = static_cast<int64_t>(text.size());
    // Too long after the replacements: kept as read, and an error when read.
    if (!apply_replacements(line)) nc_reader.overlong_lines.push_back(offset);
    loader.index_line(line, offset, line_number);
    // Each line ends in exactly one zero, whatever its line end was.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    for (char& c : line)
      if (c == '\r' || c == '\n') c = '\0';
    text += line;
    text.push_back('\0');
  }
  text.push_back('\0');
  std::fclose(nc_reader.main_stream);
  nc_reader.main_stream = nullptr;
  nc_reader.main_block = NcFileBlock{};
}
