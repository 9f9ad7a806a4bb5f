// Path helpers and table lookup.
#include "core/table_paths.h"

#include "core/state.h"
#include "platform/files.h"
#include "platform/text.h"

// Builds and splits '/' paths, finds the file behind a table name and tests how a text ends. Both
// lookups change the separators before they test the name for a folder, since a '\' would go
// unseen there. first_table_lookup_path mirrors the first step of resolve_table_path, so a change
// to that step belongs in both, or messages name the wrong place.
std::string normalize_separators(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string get_file_name_part(std::string_view path, int with_extension) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!with_extension) {
    // Searching only the name keeps a dot in a folder from counting: "a.b/c.d.ttl" gives "c.d",
    // and ".ttl" gives an empty name.
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
  }
  return std::string(name);
}

std::string get_directory_part(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string first_table_lookup_path(std::string_view folder, std::string_view name) {
  const std::string plain = normalize_separators(name);
  if (plain.find('/') != std::string::npos) return absolute_path(plain);
  return absolute_path(join_path(normalize_separators(folder), plain));
}

std::string resolve_table_path(std::string_view folder, std::string_view name) {
  const std::string plain = normalize_separators(name);
  if (plain.find('/') != std::string::npos) return absolute_path(plain);
  std::string found = find_file_ignore_case(join_path(normalize_separators(folder), plain));
  if (!found.empty()) return found;
  found = find_file_ignore_case(absolute_path(plain));
  if (!found.empty()) return found;
  std::string program = startup_paths.program_folder.empty() ? program_folder()
                                                             : startup_paths.program_folder;
  return join_path(program, plain);
}

int match_extension_list(int enabled, std::string_view text, std::string_view list) {
  if (!enabled) return 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = list.find(';', start);
    std::string_view item =
        list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The size test keeps the unsigned subtraction from wrapping; for "a.TTL" and ".ttl" the tail
    // starts at 5 - 4 = 1.
    if (item.size() <= text.size() && equals_ignore_case(text.substr(text.size() - item.size()), item))
      return 1;
    if (end == std::string_view::npos) return 0;
    // After a closing ';' start equals the list's size, where substr still gives an empty item, so
    // ".ttl;" matches every text.
    start = end + 1;
  }
}
