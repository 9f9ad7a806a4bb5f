// Private-profile files: a line splitter that classifies each line, lookups
// over it, and an editor that splices one value or line into the text.
//
// The text is never rebuilt from a parsed form: every edit is a splice into
// the original bytes, which is what keeps comments, blank lines, CR LF line
// ends and odd spacing of other lines exactly as they were. Each call reads
// the file anew; file times on Linux advance in coarse ticks, so a cache
// keyed on them could serve a value that an editor changed a moment ago.
#include "platform/profile.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/text.h"

namespace {

enum class LineKind { kBlank, kComment, kSection, kKey, kOther };

struct ProfileLine {
  std::size_t begin = 0;        // first byte of the line
  std::size_t content_end = 0;  // end of its text, before the CR LF or LF
  std::size_t next = 0;         // first byte of the next line
  bool has_line_end = false;    // the line ends in '\n'
  LineKind kind = LineKind::kBlank;
  std::string_view name;        // section or key name, trimmed
  std::size_t value_begin = 0;  // kKey: the trimmed value
  std::size_t value_end = 0;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Classifies the text of one line, [s, e) being its extent without the
// line end.
void classify(std::string_view text, std::size_t s, std::size_t e, ProfileLine& line) {
  while (s < e && is_blank(text[s])) ++s;
  while (e > s && is_blank(text[e - 1])) --e;
  if (s == e) {
    line.kind = LineKind::kBlank;
    return;
  }
  if (text[s] == ';') {
    line.kind = LineKind::kComment;
    return;
  }
  if (text[s] == '[') {
    std::size_t close = text.find(']', s + 1);
    if (close != std::string_view::npos && close < e) {
      line.kind = LineKind::kSection;
      line.name = trim(text.substr(s + 1, close - s - 1));
      return;
    }
    line.kind = LineKind::kOther;  // an unclosed bracket names no section
    return;
  }
  std::size_t equals = text.find('=', s);
  if (equals == std::string_view::npos || equals >= e) {
    line.kind = LineKind::kOther;  // a key without '=' has no value: the default applies
    return;
  }
  std::string_view name = trim(text.substr(s, equals - s));
  if (name.empty()) {
    line.kind = LineKind::kOther;
    return;
  }
  line.kind = LineKind::kKey;
  line.name = name;
  std::size_t v = equals + 1;
  while (v < e && is_blank(text[v])) ++v;
  line.value_begin = v;
  line.value_end = e;
}

std::vector<ProfileLine> split_lines(std::string_view text) {
  std::vector<ProfileLine> lines;
  std::size_t begin = 0;
  // A UTF-8 byte-order mark is not part of the first line's text.
  const std::size_t first_text = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (begin < text.size()) {
    ProfileLine line;
    line.begin = begin;
    std::size_t lf = text.find('\n', begin);
    line.has_line_end = lf != std::string_view::npos;
    std::size_t end = line.has_line_end ? lf : text.size();
    line.next = line.has_line_end ? lf + 1 : text.size();
    if (end > begin && text[end - 1] == '\r') --end;
    line.content_end = end;
    classify(text, begin == 0 ? std::min(first_text, end) : begin, end, line);
    lines.push_back(line);
    begin = line.next;
  }
  return lines;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::size_t find_section(const std::vector<ProfileLine>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == LineKind::kSection && equals_ignore_case(lines[i].name, section)) return i;
  return kNone;
}

// The key line within the section whose header is line `header`, or kNone;
// `last_setting` receives the last key or other non-comment line of the
// section (the header when there is none), where a new key goes.
std::size_t find_key(const std::vector<ProfileLine>& lines, std::size_t header, std::string_view key,
                     std::size_t* last_setting = nullptr) {
  std::size_t last = header;
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    const ProfileLine& line = lines[i];
    if (line.kind == LineKind::kSection) break;
    if (line.kind == LineKind::kKey && equals_ignore_case(line.name, key)) return i;
    if (line.kind == LineKind::kKey || line.kind == LineKind::kOther) last = i;
  }
  if (last_setting) *last_setting = last;
  return kNone;
}

std::string_view strip_one_quote_pair(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

const char* line_end_of(std::string_view text) {
  std::size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool valid_names(std::string_view section, std::string_view key, std::string_view value) {
  if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return false;
  if (section.find(']') != std::string_view::npos) return false;
  const std::string_view name = trim(key);
  if (name.empty() || name.find('=') != std::string_view::npos) return false;
  return name.front() != ';' && name.front() != '[';
}

// The file's text for an edit: false when the file exists but cannot be
// read, since writing then would replace what we could not see.
bool load_for_edit(const std::string& path, std::string& contents, bool& exists, std::string* error) {
  exists = file_exists(path);
  if (!exists) {
    contents.clear();
    return true;
  }
  if (read_whole_file(path, contents)) return true;
  if (error) *error = "cannot read " + path;
  return false;
}

// Windows refuses to write a read-only INI; a file that nobody may write
// stands for that attribute here (also when running with full privileges).
bool writable(const std::string& path, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
    if (error) *error = "read-only file " + path;
    return false;
  }
  return true;
}

// Replaces the file; a symbolic link keeps pointing at the file it names,
// and the file keeps its permission bits.
bool replace_profile_file(const std::string& path, bool exists, const std::string& contents,
                          std::string* error) {
  std::string target = path;
  std::error_code ec;
  if (exists && std::filesystem::is_symlink(path, ec)) {
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (!ec) target = real.string();
  }
  struct stat before {};
  const bool had_mode = exists && ::stat(target.c_str(), &before) == 0;
  if (!replace_file_atomically(target, contents, error)) return false;
  if (had_mode) ::chmod(target.c_str(), before.st_mode & 07777);
  return true;
}

}  // namespace

const char* profile_result_name(int result) {
  switch (result) {
    case kProfileBadName: return "bad name";
    case kProfileWriteFailed: return "write failed";
    case kProfileWritten: return "written";
    default: return "unknown";
  }
}

std::optional<std::string> profile_find_value(std::string_view contents, std::string_view section,
                                              std::string_view key) {
  const std::vector<ProfileLine> lines = split_lines(contents);
  const std::size_t header = find_section(lines, trim(section));
  if (header == kNone) return std::nullopt;
  const std::size_t at = find_key(lines, header, trim(key));
  if (at == kNone) return std::nullopt;
  const ProfileLine& line = lines[at];
  return std::string(
      strip_one_quote_pair(contents.substr(line.value_begin, line.value_end - line.value_begin)));
}

int profile_set_value(std::string& contents, std::string_view section, std::string_view key,
                      std::string_view value) {
  if (!valid_names(section, key, value)) return kProfileBadName;
  section = trim(section);
  key = trim(key);
  const std::vector<ProfileLine> lines = split_lines(contents);
  const std::string eol = line_end_of(contents);
  const std::string setting = std::string(key) + "=" + std::string(value) + eol;

  const std::size_t header = find_section(lines, section);
  if (header == kNone) {
    std::string tail;
    if (!lines.empty()) {
      if (!lines.back().has_line_end) tail += eol;
      if (lines.back().kind != LineKind::kBlank) tail += eol;  // a blank line between sections
    }
    tail += "[" + std::string(section) + "]" + eol + setting;
    contents += tail;
    return kProfileWritten;
  }
  std::size_t last_setting = header;
  const std::size_t at = find_key(lines, header, key, &last_setting);
  if (at != kNone) {
    const ProfileLine& line = lines[at];
    contents.replace(line.value_begin, line.value_end - line.value_begin, value);
    return kProfileWritten;
  }
  const ProfileLine& after = lines[last_setting];
  std::string insert = after.has_line_end ? setting : eol + setting;
  contents.insert(after.next, insert);
  return kProfileWritten;
}

std::string profile_read_string(const std::string& path, std::string_view section,
                                std::string_view key, std::string_view default_value,
                                std::size_t size) {
  std::string contents;
  if (!read_whole_file(path, contents)) contents.clear();
  std::optional<std::string> found = profile_find_value(contents, section, key);
  std::string value;
  if (found) {
    value = std::move(*found);
  } else {
    // Windows removes trailing blanks of the default.
    std::string_view d = default_value;
    while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.remove_suffix(1);
    value = std::string(d);
  }
  const std::size_t limit = size == 0 ? 0 : size - 1;
  if (value.size() > limit) value.resize(limit);
  return value;
}

int32_t profile_read_int(const std::string& path, std::string_view section, std::string_view key,
                         int32_t default_value) {
  // A small buffer as Windows uses; an integer never needs more.
  const std::string text = profile_read_string(path, section, key, "", 64);
  if (text.empty()) return default_value;
  return text_to_int(text);
}

int profile_write_strings(const std::string& path, const std::vector<ProfileSetting>& settings,
                          std::string* error) {
  for (const ProfileSetting& s : settings) {
    if (!valid_names(s.section, s.key, s.value)) {
      if (error) *error = "cannot write key \"" + s.key + "\" of [" + s.section + "]";
      return kProfileBadName;
    }
  }
  std::string contents;
  bool exists = false;
  if (!load_for_edit(path, contents, exists, error)) return kProfileWriteFailed;
  const std::string original = contents;
  for (const ProfileSetting& s : settings) profile_set_value(contents, s.section, s.key, s.value);
  if (exists && contents == original) return kProfileWritten;
  if (exists && !writable(path, error)) return kProfileWriteFailed;
  if (!replace_profile_file(path, exists, contents, error)) return kProfileWriteFailed;
  return kProfileWritten;
}

int profile_write_string(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view value, std::string* error) {
  return profile_write_strings(
      path, {ProfileSetting{std::string(section), std::string(key), std::string(value)}}, error);
}
