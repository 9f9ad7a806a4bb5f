// Line delivery from the main file, sub-program files and in-memory
// sub-programs, with the nesting of calls.
#include "nc/nc_reader.h"

#include <algorithm>

#include "core/state.h"
#include "core/table_paths.h"
#include "nc/call_notice.h"
#include "nc/compensation.h"
#include "nc/nc_text.h"
#include "nc/state.h"
#include "platform/files.h"
#include "platform/text.h"

// Only records the path and its folder; the stream changes when open_nc_file runs, which derives
// the folder from the path again.
void set_nc_file_path(const std::string& path) {
  nc_reader.path = path;
  nc_reader.folder = get_directory_part(path);
}

// Closes the stream left from an earlier open, so it can be called repeatedly. The block buffer is
// reset with it, because bytes buffered from the old stream must not be read as part of the new
// one. Returns 0 with a null stream when the file does not open.
int open_nc_file() {
  if (nc_reader.main_stream) std::fclose(nc_reader.main_stream);
  nc_reader.main_stream = open_for_reading(nc_reader.path, "rb");
  nc_reader.main_block = NcFileBlock{};
  nc_reader.folder = get_directory_part(nc_reader.path);
  return nc_reader.main_stream ? 1 : 0;
}

// Sub-program levels are left one at a time through return_from_subprogram, so each level's own
// file is closed and the nesting ends at 0.
void close_nc_file() {
  if (nc_reader.main_stream) std::fclose(nc_reader.main_stream);
  nc_reader.main_stream = nullptr;
  nc_reader.main_block = NcFileBlock{};
  while (nc_reader.level > 0) return_from_subprogram();
}

namespace {

bool compensation_off() { return modal_state.radius_comp_state == 0; }

// While compensation is active the segment line number is left alone, because the look-ahead sets
// it to the line of the block it gives out, not of the line being read.
void count_segment_line() {
  if (compensation_off()) ++motion_block.segment_line_number;
}

// The program counts as finished only when no compensation motions are pending; otherwise the end
// is marked pending. Incremental mode is switched off in both cases.
int end_of_data() {
  modal_state.incremental = 0;
  const bool pending = compensation_motions_pending() != 0;
  program_end_state = pending ? kProgramEndPending : kProgramFinished;
  return kNcLineEnd;
}

int read_from_plugin() {
  int32_t line_number = 0;
  int32_t block_total = 0;
  if (!nc_reader_hooks.read_path_plugin(&line_number, &block_total)) return end_of_data();
  if (block_total) nc_reader_hooks.step_progress();
  if (line_number != 0) {
    // A number from the plug-in replaces the counter; a 0 means it gave none, and the line is
    // counted on from the last one.
    motion_block.line_number = line_number;
    if (compensation_off()) motion_block.segment_line_number = line_number;
  } else {
    ++motion_block.line_number;
    count_segment_line();
  }
  return kNcLineReady;
}

// Leaves the current level after its file or text ended without a return.
void drop_current_level() {
  // Needs a level above 0, since the main program has no level to drop. Resetting the slot also
  // clears the closed stream's pointer, so it cannot be closed twice.
  NcLevel& level = nc_reader.levels[static_cast<std::size_t>(nc_reader.level)];
  if (level.stream) std::fclose(level.stream);
  level = NcLevel{};
  --nc_reader.level;
}

// Reads the next raw line of the current level into nc_reader.line;
// `overlong` tells an in-memory line kept as read because the REPLACE pairs
// would have made it too long.
int read_raw_line(bool& overlong) {
  overlong = false;
  std::string& line = nc_reader.line;
  if (nc_reader.level == 0) {
    if (!nc_reader.main_stream || !read_nc_line_piece(nc_reader.main_stream, nc_reader.main_block, line)) return end_of_data();
    ++motion_block.line_number;
    count_segment_line();
    nc_reader_hooks.follow_line_in_editor(motion_block.line_number);
    if (ini_settings.progress_bar)
      nc_reader_hooks.add_progress(static_cast<int64_t>(line.size()));
    return kNcLineReady;
  }
  NcLevel& level = nc_reader.levels[static_cast<std::size_t>(nc_reader.level)];
  if (!level.in_memory) {
    if (!level.stream || !read_nc_line_piece(level.stream, level.block, line)) {
      // The end of a sub-program file is not the end of the data: this call yields no line, and
      // the next one reads on in the calling level.
      drop_current_level();
      return kNcLineNone;
    }
    ++level.line_count;
    count_segment_line();
    return kNcLineReady;
  }
  // In memory: the text of the entry from the read position to its zero.
  const std::string& text = nc_reader.program_text;
  // An entry outside the index puts the start at the end of the text, so the level is dropped
  // below before the entry is used again.
  const bool valid_entry = level.entry >= 0 && level.entry < static_cast<int32_t>(subprogram_index.entries.size());
  const std::size_t start =
      valid_entry ? static_cast<std::size_t>(subprogram_index.entries[static_cast<std::size_t>(level.entry)].offset +
                                             level.read_position)
                  : text.size();
  // The text ends in an empty line (its final zero); a sub-program that
  // lacks M99 returns there instead of reading beyond the text.
  if (start + 1 >= text.size()) {
    drop_current_level();
    return kNcLineNone;
  }
  std::size_t zero = text.find('\0', start);
  if (zero == std::string::npos) zero = text.size();
  line.assign(text, start, zero - start);
  // The load stripped the line ends, so the LF is put back for the code that expects one.
  line.push_back('\n');
  // The binary search relies on the load having noted the offsets in ascending order, as the text
  // grew.
  const auto& overlong_lines = nc_reader.overlong_lines;
  overlong = std::binary_search(overlong_lines.begin(), overlong_lines.end(), static_cast<int64_t>(start));
  // The extra 1 steps over the zero: after "G1" at position 0 the next read starts at 3.
  level.read_position += static_cast<int64_t>(zero - start) + 1;
  const bool first = level.line_count == subprogram_index.entries[static_cast<std::size_t>(level.entry)].line_number;
  ++level.line_count;
  nc_reader.memory_line_number = level.line_count;
  count_segment_line();
  if (first) nc_reader_hooks.jump_editor_to_line(level.line_count);
  else nc_reader_hooks.follow_line_in_editor(level.line_count);
  return kNcLineReady;
}

bool reading_memory_level() {
  return nc_reader.level > 0 && nc_reader.levels[static_cast<std::size_t>(nc_reader.level)].in_memory;
}

void normalize_line_end(std::string& line) {
  // Only a CR right before the final LF goes; a lone CR at the end of the
  // file's last line stays and the line gets its LF after it.
  if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') {
    line.erase(line.size() - 2, 1);
  } else if (line.empty() || line.back() != '\n') {
    line.push_back('\n');
  }
}

bool any_block_skip_on() {
  const auto& skip = controller_settings.block_skip;
  return std::any_of(skip.begin(), skip.end(), [](uint8_t on) { return on != 0; });
}

}  // namespace

int read_next_nc_line() {
  // A held line is still in nc_reader.line, already replaced and checked, so it is given out once
  // more without being counted again.
  if (nc_reader.line_held) {
    nc_reader.line_held = 0;
    return kNcLineReady;
  }
  if (nc_reader.plugin_reader) return read_from_plugin();
  // A line served from the look-ahead queue was processed when first read, so it skips the
  // replacements and checks below.
  if (controller_settings.pre_read && serve_lookahead_line() == kNcLineReady) return kNcLineReady;
  while (true) {
    bool overlong = false;
    int rc = read_raw_line(overlong);
    if (rc != kNcLineReady) return rc;
    // In-memory lines were replaced once, when the program was loaded.
    if (!reading_memory_level() && !apply_replacements(nc_reader.line)) overlong = true;
    if (overlong) {
      nc_reader.error_column = kMaxNcLineBytes + 1;
      nc_reader.error_char = 0;
      nc_error_code = kNcLineTooLong;
      normalize_line_end(nc_reader.line);
      return kNcLineSyntaxError;
    }
    // The syntax check comes before block skip, so a line that would be skipped can still stop
    // with an error.
    if (controller_settings.code_check) {
      int32_t column = 0;
      if (check_nc_line_syntax(nc_reader.line, column)) {
        nc_reader.error_column = column;
        normalize_line_end(nc_reader.line);
        return kNcLineSyntaxError;
      }
    }
    // A skipped line has already raised the line counters, so the numbering still matches the
    // file.
    if (any_block_skip_on() && is_block_skipped()) continue;
    normalize_line_end(nc_reader.line);
    return kNcLineReady;
  }
}

// With duplicate O numbers the first one in the file wins.
int find_subprogram(int32_t o_number) {
  const auto& entries = subprogram_index.entries;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].o_number == o_number) return static_cast<int>(i);
  return -1;
}

namespace {

std::string bounded_name(std::string_view name) {
  return std::string(cut_text_by_characters(name, kMaxSubprogramName));
}

// Does not check the depth itself; callers compare it with kMaxNcNesting first.
NcLevel& push_level() {
  ++nc_reader.level;
  NcLevel& level = nc_reader.levels[static_cast<std::size_t>(nc_reader.level)];
  level = NcLevel{};
  return level;
}

std::FILE* open_subprogram_file(const std::string& name) {
  return open_for_reading(join_path(nc_reader.folder, name), "rb");
}

// Pads to four digits: 7 gives O0007, 1000 gives O1000.
std::string memory_name(int32_t o_number) {
  return o_number < 1000 ? format_c("O%04d", o_number) : format_c("O%d", o_number);
}

// The next level reads the file `name` of the NC folder; false (nothing
// changed) when it does not open.
bool enter_subprogram_file(std::string_view name) {
  // The file is opened before the level is pushed, so a failed open leaves the nesting as it was.
  std::FILE* stream = open_subprogram_file(std::string(name));
  if (!stream) return false;
  NcLevel& level = push_level();
  level.stream = stream;
  level.name = bounded_name(name);
  nc_reader.call_base_line = 0;
  return true;
}

// The call is ignored, and said to be.
int refuse_call(IgnoredCallReason reason, std::string_view name) {
  tell_ignored_call(reason, name);
  return 0;
}

}  // namespace

// All refusals come before push_level, so an ignored call leaves the reader in the calling level.
int call_subprogram_in_memory(int32_t o_number) {
  const std::string name = memory_name(o_number);
  if (nc_reader.level >= kMaxNcNesting) return refuse_call(kCallNestedTooDeep, name);
  if (!controller_settings.run_type_memory) return refuse_call(kCallNotInMemory, name);
  int entry = find_subprogram(o_number);
  if (entry < 0) return refuse_call(kCallNotFound, name);
  const int32_t line_field = subprogram_index.entries[static_cast<std::size_t>(entry)].line_number;
  NcLevel& level = push_level();
  level.name = name;
  level.line_count = line_field;
  level.in_memory = 1;
  level.entry = entry;
  level.read_position = 0;
  nc_reader.call_base_line = line_field;
  return 1;
}

int call_subprogram_file(std::string_view name) {
  if (nc_reader.level >= kMaxNcNesting) return refuse_call(kCallNestedTooDeep, name);
  if (name.empty()) return refuse_call(kCallWithoutName, name);
  if (!enter_subprogram_file(name)) return refuse_call(kCallFileNotOpened, name);
  return 1;
}

int call_subprogram_file_by_number(int32_t o_number) {
  const std::string name = format_c("O%d", o_number);
  if (nc_reader.level >= kMaxNcNesting) return refuse_call(kCallNestedTooDeep, name);
  if (enter_subprogram_file(name)) return 1;
  // From 1000 on both spellings are the same; below it, 12 is tried as O12 and then as O0012.
  if (o_number >= 1000) return refuse_call(kCallFileNotOpened, name);
  const std::string four_digits = format_c("O%04d", o_number);
  if (enter_subprogram_file(four_digits)) return 1;
  return refuse_call(kCallFileNotOpened, name + " / " + four_digits);
}

int return_from_subprogram() {
  if (nc_reader.level <= 0) return 0;
  drop_current_level();
  // Taken after the drop, so it is the caller's line. A caller read from its own file gets no
  // editor jump.
  nc_reader.line_to_show = nc_reader.level == 0
                               ? motion_block.line_number
                               : nc_reader.levels[static_cast<std::size_t>(nc_reader.level)].line_count;
  if (nc_reader.level == 0 || reading_memory_level())
    nc_reader_hooks.jump_editor_to_line(nc_reader.line_to_show);
  return 1;
}
