// Private-profile (INI) files as Windows reads and writes them: "[section]"
// lines, "key=value" lines under them, ';' comment lines.
//
// Invariants:
//  - Section and key names compare ASCII case-insensitively, trimmed of
//    blanks; the first section of a name and its first key of a name win.
//  - A value is the text after the first '=' without surrounding blanks and
//    without one pair of matching surrounding quotes (" or ').
//  - A write changes only the bytes of the one value it sets (or inserts one
//    line, or one section at the end); every other byte stays as it was, and
//    the file is replaced atomically, so a failed write leaves the old file.
//  - A missing or unreadable file reads as an empty one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Results of the writers.
enum ProfileResult : int {
  kProfileBadName = -1,     // a section, key or value that cannot be written
  kProfileWriteFailed = 0,  // the file could not be replaced (read-only, no folder, ...)
  kProfileWritten = 1,
};
const char* profile_result_name(int result);

// GetPrivateProfileString: the value of [section] key, or `default_value`
// (its trailing blanks removed) when the key is missing or has no '='.
// `size` is the caller's buffer size including the terminator: at most
// size - 1 bytes are returned (nothing when size is 0).
std::string profile_read_string(const std::string& path, std::string_view section,
                                std::string_view key, std::string_view default_value,
                                std::size_t size);

// GetPrivateProfileInt: a missing key or an empty value gives
// `default_value`; any other value is converted like atoi (white space,
// sign, digits; no digits give 0; saturating at the int32 range).
int32_t profile_read_int(const std::string& path, std::string_view section, std::string_view key,
                         int32_t default_value);

// WritePrivateProfileString: sets [section] key to `value`. An existing key
// keeps its line, spelling and spacing and only its value changes; a new key
// goes after the last setting of its section; a new section is appended at
// the end of the file; a missing file is created. New lines use the line
// end the file already uses (LF for a new file). A file without any write
// permission bit counts as read-only, as the Windows attribute does.
int profile_write_string(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view value, std::string* error = nullptr);

struct ProfileSetting {
  std::string section;
  std::string key;
  std::string value;
};
// Several writes in one replacement of the file: all of them or none reach
// the disk. A bad name makes the whole call fail before anything is written.
int profile_write_strings(const std::string& path, const std::vector<ProfileSetting>& settings,
                          std::string* error = nullptr);

// The same rules on text held in memory.
// The value as profile_read_string returns it (untruncated); nothing when
// the key is missing.
std::optional<std::string> profile_find_value(std::string_view contents, std::string_view section,
                                              std::string_view key);
// Sets the value in `contents`; kProfileWritten, or kProfileBadName when a
// name holds a line break, a section holds ']', a key is empty, holds '=' or
// begins with ';' or '[', or the value holds a line break.
int profile_set_value(std::string& contents, std::string_view section, std::string_view key,
                      std::string_view value);
