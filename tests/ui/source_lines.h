// The program's sources read as text, line by line, for the tests that
// keep a rule about where something may be written: each line of the
// program's libraries (not the tests, benchmarks or plug-ins) that a
// predicate picks, with its file (relative to the source root) and number.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace source_lines {

namespace fs = std::filesystem;

struct SourceLine {
  std::string file;
  int line = 0;
  std::string text;
};

inline const fs::path& source_root() {
  static const fs::path root = fs::path(KORVAN_SAMPLES_DIR).parent_path();
  return root;
}

using LinePick = std::function<bool(const std::string& line)>;

inline std::vector<SourceLine> lines_in(const fs::path& file, const std::string& name, const LinePick& pick) {
  std::vector<SourceLine> found;
  std::ifstream in(file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (pick(line)) found.push_back({name, n, line});
  return found;
}

inline std::vector<SourceLine> program_lines(const LinePick& pick) {
  static const char* const kProgramFolders[] = {"platform", "core", "nc", "cutting", "work", "view", "output", "run", "ui"};
  std::vector<SourceLine> found;
  for (const char* folder : kProgramFolders) {
    const fs::path dir = source_root() / folder;
    if (!fs::exists(dir)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const std::string name = fs::relative(e.path(), source_root()).generic_string();
      for (SourceLine& l : lines_in(e.path(), name, pick)) found.push_back(std::move(l));
    }
  }
  return found;
}

// The code of a line without its trailing comment.
inline std::string code_of(const std::string& line) { return line.substr(0, line.find("//")); }

}  // namespace source_lines
