// Path helpers and the lookup of definition tables.
//
// Paths use '/'. A name written in a table with '\' (as Windows tables are)
// is turned into '/' first, so "sub\atc.ttl" and "sub/atc.ttl" are the same.
#pragma once

#include <string>
#include <string_view>

// Turns every '\' into '/'.
std::string normalize_separators(std::string_view path);

// folder + '/' (when the folder does not end in one) + name; just the name
// when the folder is empty.
std::string join_path(std::string_view folder, std::string_view name);

// The file name of a path, with its extension when with_extension != 0.
std::string get_file_name_part(std::string_view path, int with_extension);

// The folder of a path including its trailing '/'; empty when it has none.
std::string get_directory_part(std::string_view path);

// Where a definition table named `name` is: a name holding a folder is made
// absolute and taken as it stands; otherwise folder/name when it opens, then
// the name in the current folder when it opens, else the program folder
// joined with the name (unchecked). A name found with another letter case
// is returned as it is on disk.
std::string resolve_table_path(std::string_view folder, std::string_view name);

// The first place resolve_table_path looks for `name`, made absolute: where
// a message says a table it found nowhere was looked for.
std::string first_table_lookup_path(std::string_view folder, std::string_view name);

// 1 when `text` ends with one of the ';'-separated items of `list`, compared
// ignoring case; an empty item matches every text. 0 when `enabled` is 0.
int match_extension_list(int enabled, std::string_view text, std::string_view list);
