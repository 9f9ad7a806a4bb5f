// The writers that put changed offsets back into the controller table.
//
// Invariants:
//  - The new text is built whole in memory; every line is copied as its
//    bytes (line end included) unless it is an offset line being rewritten
//    (a MEMORY line, or a short D/H line, which becomes a MEMORY line).
//  - Lines are cut exactly as the reader cuts them (at most 1023 bytes, CR LF
//    counting as one), so the writer replaces the lines the reader stored.
//  - The table is replaced through a save temporary of its own (a fresh
//    unique name beside it, never a name planted there) and kept as
//    "<table>.bak"; it is never absent, and a failure leaves it as it was.
//  - Every number written reads back as the value in memory: six decimals
//    as the table has always had them, more where the value needs them, and
//    the shortest form with an exponent (which the reader takes) where the
//    fixed form would be longer than kMaxNumberText, so no written line
//    comes near the reader's 1023 bytes. A value that is not finite cannot
//    be written at all: the write fails, naming the entry, and the table
//    stays as it was.
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/controller_table.h"
#include "core/state.h"
#include "core/table_syntax.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// The table's lines as the reader's line buffer delivers them, as views
// into `text` that keep their original line ends (a CR before the LF, which
// the reader drops, changes nothing in how a MEMORY line is classified).
std::vector<std::string_view> split_as_reader(std::string_view text) {
  std::vector<std::string_view> lines;
  const std::size_t limit = kTableLineBuffer - 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    std::size_t delivered = 0;  // bytes the reader would hold so far
    while (i < text.size() && delivered < limit) {
      const char c = text[i];
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        i += 2;  // delivered as one '\n'
        break;
      }
      ++i;
      ++delivered;
      if (c == '\n') break;
    }
    lines.push_back(text.substr(start, i - start));
  }
  return lines;
}

struct TableText {
  std::string path;  // the file as it is named on disk
  std::string text;
};

bool load_table(TableText& table, std::string& error) {
  const std::string& path = table_file_state.controller_table.path;
  table.path = find_file_ignore_case(path);
  if (table.path.empty() || !read_whole_file(table.path, table.text)) {
    error = "cannot read the controller table " + path;
    return false;
  }
  return true;
}

// Appended lines start on a line of their own even when the table's last
// line has no line end.
// A last line ending in a lone CR keeps it as the reader sees it: a bare LF
// after it would make CR LF, which the reader takes for a plain line end.
void append_line(std::string& out, const std::string& line) {
  if (line.empty()) return;
  if (!out.empty() && out.back() != '\n') out += out.back() == '\r' ? "\r\n" : "\n";
  out += line;
}

int store_table(const TableText& table, const std::string& out, std::string& error) {
  if (!replace_file_keeping_backup(table.path, out, &error)) return kControllerTableFailed;
  // Our own rewrite is not an outside change for the change check.
  table_file_state.controller_table.last_write_time = file_last_write_time(table.path);
  return kControllerTableDone;
}

// Longest fixed-notation number the writers put in a line; a longer one
// (a value beyond about 1e32, or a tiny one) takes its shortest form.
constexpr std::size_t kMaxNumberText = 40;

template <typename T>
std::string number_text(T value) {
  std::string text = format_fixed_round_trip(value, 6);
  return text.size() <= kMaxNumberText ? text : format_shortest(value);
}

// The D or H line of one entry, or "" when the entry is to be dropped.
// False (and `error` set) when a value to be written is not finite.
bool offset_line(char letter, int32_t entry, float value, float wear, bool with_wear, std::string& line,
                 std::string& error) {
  line.clear();
  if (with_wear ? value == 0.0f && wear == 0.0f : value == 0.0f) return true;
  if (!std::isfinite(value) || (with_wear && !std::isfinite(wear))) {
    error = format_c("%c%02d is not a finite number; the controller table is left unchanged", letter, entry);
    return false;
  }
  line = format_c("MEMORY %c%02d= ", letter, entry) + number_text(value);
  if (with_wear) line += "," + number_text(wear);
  line += '\n';
  return true;
}

bool is_zero(const Vec3& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

enum WorkName { kWorkNameWk, kWorkNameG5 };

// The WK or G5 line of one entry (`number` as written after the name), or ""
// when all three values are 0. False (and `error` set) when a value is not
// finite.
bool work_line(WorkName name, int32_t number, const Vec3& v, std::string& line, std::string& error) {
  line.clear();
  if (is_zero(v)) return true;
  const std::string label = format_c(name == kWorkNameWk ? "WK%d" : "G5%d", number);
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
    error = label + " is not a finite number; the controller table is left unchanged";
    return false;
  }
  line = "MEMORY " + label + "= (" + number_text(v.x) + "," + number_text(v.y) + "," + number_text(v.z) + ")\n";
  return true;
}

}  // namespace

int save_length_radius_offsets(int kind, std::string* error) {
  std::string local_error;
  std::string& err = error ? *error : local_error;
  if (kind != 0 && kind != 1) {
    err = format_c("unknown offset kind %d", kind);
    return kControllerTableFailed;
  }
  TableText table;
  if (!load_table(table, err)) return kControllerTableFailed;

  const int wanted = kind == 0 ? kMemoryD : kMemoryH;
  const char letter = kind == 0 ? 'D' : 'H';
  const auto& value = kind == 0 ? offset_memory.radius : offset_memory.length;
  const auto& wear = kind == 0 ? offset_memory.radius_wear : offset_memory.length_wear;
  // Type A memory holds no wear.
  const bool with_wear = offset_memory.type != kOffsetMemoryA;

  std::vector<uint8_t> written(kOffsetEntries, 0);
  std::string out;
  out.reserve(table.text.size() + 256);
  for (std::string_view raw : split_as_reader(table.text)) {
    const std::string line(raw);
    MemoryLine m = classify_memory_line(line);
    // A short "D5=" or "H5=" line sets the entry as well; left as it was,
    // it would bring back a value the user changed or cleared.
    if (m.kind == kMemoryNone) m = classify_short_offset_line(line);
    if (m.kind != wanted || !m.in_range) {
      out.append(raw);
      continue;
    }
    const std::size_t e = static_cast<std::size_t>(m.entry);
    std::string rewritten;
    if (!offset_line(letter, m.entry, value[e], wear[e], with_wear, rewritten, err)) return kControllerTableFailed;
    out += rewritten;
    written[e] = 1;
  }
  // Entry 0 means "no offset" and is never added.
  for (int32_t e = 1; e < kOffsetEntries; ++e) {
    const std::size_t i = static_cast<std::size_t>(e);
    if (written[i]) continue;
    std::string line;
    if (!offset_line(letter, e, value[i], wear[i], with_wear, line, err)) return kControllerTableFailed;
    append_line(out, line);
  }
  return store_table(table, out, err);
}

int save_work_offsets(std::string* error) {
  std::string local_error;
  std::string& err = error ? *error : local_error;
  TableText table;
  if (!load_table(table, err)) return kControllerTableFailed;

  const auto& work = offset_memory.work;
  std::vector<uint8_t> written(kWorkOffsetEntries, 0);
  std::string out;
  out.reserve(table.text.size() + 256);
  for (std::string_view raw : split_as_reader(table.text)) {
    const MemoryLine m = classify_memory_line(std::string(raw));
    if ((m.kind != kMemoryWk && m.kind != kMemoryG5) || !m.in_range) {
      out.append(raw);  // EXOFS and REF-PT lines included
      continue;
    }
    const int32_t n = m.kind == kMemoryWk ? m.entry : m.entry - 3;
    const std::size_t i = static_cast<std::size_t>(n);
    std::string line;
    if (!work_line(m.kind == kMemoryWk ? kWorkNameWk : kWorkNameG5, m.entry, work[i], line, err))
      return kControllerTableFailed;
    out += line;
    written[i] = 1;
  }
  // New entries take the G54-G59 names where the dialect knows them.
  const bool g5_names = controller_settings.dialect.generic != 0;
  for (int32_t n = 1; n < kWorkOffsetEntries; ++n) {
    const std::size_t i = static_cast<std::size_t>(n);
    if (written[i]) continue;
    std::string line;
    const bool ok = g5_names && n <= 6 ? work_line(kWorkNameG5, n + 3, work[i], line, err)
                                       : work_line(kWorkNameWk, n, work[i], line, err);
    if (!ok) return kControllerTableFailed;
    append_line(out, line);
  }
  return store_table(table, out, err);
}
