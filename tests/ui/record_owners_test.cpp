// The globals with many readers have one owner each: the control point
// changes only in the interpreter's records (nc/state.cpp), whose setters
// only the interpreter and the run call, the stamp's
// inputs only in the stamp (cutting/stamp.cpp) and its reset, the stamped
// region only in cutting/, and the region reaches the view's dirty
// rectangle in one place. The program's sources are read as text.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "source_lines.h"

namespace {

using source_lines::SourceLine;

// A line that changes the global `name`: assigns it, a member or an element
// of it, increments it, swaps it, binds it to a non-const reference, takes
// its address or hands it to a dirty-rectangle mutator. Members of other
// records with the same name (m.control_point) are not the global.
struct WritePatterns {
  std::regex assigned, incremented, swapped, bound, address, mutated;
};

const WritePatterns& write_patterns(const std::string& name) {
  static std::map<std::string, WritePatterns> made;
  auto found = made.find(name);
  if (found != made.end()) return found->second;
  const std::string global = R"((^|[^\w.>]))" + name + R"(\b)";
  WritePatterns p{std::regex(global + R"((\s*(\.\s*\w+|\[[^\]]*\]))*\s*(=[^=]|\+=|-=|\*=|/=|\+\+|--))"),
                  std::regex(R"((\+\+|--)\s*)" + name + R"(\b)"),
                  std::regex(R"(\bswap\s*\(([^;]*[^\w.>])?)" + name + R"(\b)"),
                  std::regex(R"(&\s*\w+\s*=\s*)" + name + R"(\b)"),
                  std::regex(R"([(,=]\s*&\s*)" + name + R"(\b)"),
                  std::regex(R"(\b(reset|grow|merge)_dirty_rectangle\s*\(\s*)" + name + R"(\b)")};
  return made.emplace(name, std::move(p)).first->second;
}

// A line that changes the global `name`: assigns it, a member or an element
// of it, increments it, swaps it, binds it to a non-const reference, takes
// its address or hands it to a dirty-rectangle mutator. Members of other
// records with the same name (m.control_point) are not the global.
bool writes_global(const std::string& line, const std::string& name) {
  const std::string code = source_lines::code_of(line);
  if (code.find(name) == std::string::npos) return false;
  const WritePatterns& p = write_patterns(name);
  if (std::regex_search(code, p.assigned) || std::regex_search(code, p.incremented) ||
      std::regex_search(code, p.swapped) || std::regex_search(code, p.address) || std::regex_search(code, p.mutated))
    return true;
  return std::regex_search(code, p.bound) && code.find("const ") == std::string::npos;
}

struct Owner {
  const char* global;
  std::vector<std::string> files;  // a name ending in '/' is a whole folder
};

bool owned_by(const std::string& file, const Owner& owner) {
  for (const std::string& f : owner.files)
    if (file == f || (f.back() == '/' && file.rfind(f, 0) == 0)) return true;
  return false;
}

TEST(RecordOwners, recognises_writes_of_the_global_but_not_reads_or_members) {
  struct Case {
    const char* line;
    bool write;
  };
  const Case cases[] = {
      {"  control_point = motion_block.target;", true},
      {"    control_point.z = g.top_z;", true},
      {"  control_point[a] += d;", true},
      {"  std::swap(u.control_point, control_point);", true},
      {"  Vec3& p = control_point;", true},
      {"  compute(&control_point);", true},
      {"  stamp_inputs.peak_filter = 1;", true},
      {"  ++stamp_inputs.tool_number;", true},
      {"  reset_dirty_rectangle(stamp_screen_box);", true},
      {"  merge_dirty_rectangle(stamp_screen_box, s.box);", true},
      {"  set_control_point(motion_block.target);", false},
      {"  contact_record.control_point = control_point;", false},
      {"  u.control_point = control_point;", false},
      {"  if (control_point.z < g.top_z) return;", false},
      {"  const double d = control_point[a] - target[a];", false},
      {"  if (control_point == start) return;", false},
      {"  const StampInputs& in = stamp_inputs;", false},
      {"  dirty_rectangle = stamp_screen_box;", false},
      {"  // control_point = start once the run ends", false},
  };
  for (const Case& c : cases) {
    bool write = false;
    for (const char* name : {"control_point", "stamp_inputs", "stamp_screen_box"})
      write = write || writes_global(c.line, name);
    EXPECT_EQ(write, c.write) << c.line;
  }
}

TEST(RecordOwners, each_global_is_changed_by_its_owner_alone) {
  const Owner owners[] = {
      {"control_point", {"nc/state.cpp"}},
      {"stamp_inputs", {"cutting/stamp.cpp", "cutting/state.cpp"}},
      {"stamp_screen_box", {"cutting/"}},
  };
  for (const Owner& owner : owners) {
    const std::string name = owner.global;
    const std::vector<SourceLine> writes =
        source_lines::program_lines([&](const std::string& line) { return writes_global(line, name); });
    // The owner's own writes are seen by the same reading.
    std::ostringstream where;
    bool owner_writes = false;
    for (const SourceLine& w : writes) {
      if (owned_by(w.file, owner)) {
        owner_writes = true;
        continue;
      }
      where << w.file << ":" << w.line << ": " << w.text << "\n";
    }
    EXPECT_TRUE(owner_writes) << name;
    EXPECT_TRUE(where.str().empty()) << name << " changed outside its owner:\n" << where.str();
  }
}

// The control point's setters are the interpreter's and the run's: every
// other layer moves the tool through the run's verbs.
bool calls_a_control_point_setter(const std::string& line) {
  static const std::regex call(R"((^|[^\w.>])(set|swap)_control_point\s*\()");
  const std::string code = source_lines::code_of(line);
  return code.find("_control_point") != std::string::npos && std::regex_search(code, call);
}

TEST(RecordOwners, recognises_calls_of_the_control_point_setters) {
  struct Case {
    const char* line;
    bool call;
  };
  const Case cases[] = {
      {"  set_control_point(start);", true},
      {"    if (control_point.z < g.top_z) set_control_point(Vec3{1, 2, 3});", true},
      {"  swap_control_point(other);", true},
      {"  ::set_control_point (p);", true},
      {"void set_control_point(const Vec3& point) { control_point = point; }", true},
      {"  move_control_point(start);", false},
      {"  exchange_control_point(other);", false},
      {"  place_control_point_on_work(rule, point);", false},
      {"  work_run_hooks.place_control_point(choice, specified);", false},
      {"  // set_control_point(start) once the run ends", false},
      {"  offset_control_point(p);", false},
  };
  for (const Case& c : cases) EXPECT_EQ(calls_a_control_point_setter(c.line), c.call) << c.line;
}

TEST(RecordOwners, only_the_interpreter_and_the_run_call_the_control_point_setters) {
  const std::vector<SourceLine> calls = source_lines::program_lines(&calls_a_control_point_setter);
  std::ostringstream where;
  bool interpreter_calls = false, run_calls = false;
  for (const SourceLine& c : calls) {
    if (c.file.rfind("nc/", 0) == 0) {
      interpreter_calls = true;
    } else if (c.file.rfind("run/", 0) == 0) {
      run_calls = true;
    } else {
      where << c.file << ":" << c.line << ": " << c.text << "\n";
    }
  }
  // The reading finds the owners' own calls.
  EXPECT_TRUE(interpreter_calls);
  EXPECT_TRUE(run_calls);
  EXPECT_TRUE(where.str().empty()) << "the control point set outside nc/ and run/:\n" << where.str();
}

TEST(RecordOwners, the_stamped_region_reaches_the_dirty_rectangle_in_one_place) {
  static const std::regex copy(R"((^|[^\w.>])dirty_rectangle\s*=\s*stamp_screen_box\b)");
  const std::vector<SourceLine> copies = source_lines::program_lines([](const std::string& line) {
    const std::string code = source_lines::code_of(line);
    return code.find("stamp_screen_box") != std::string::npos && std::regex_search(code, copy);
  });
  std::ostringstream where;
  for (const SourceLine& c : copies) where << c.file << ":" << c.line << ": " << c.text << "\n";
  EXPECT_EQ(copies.size(), 1u) << where.str();
}

}  // namespace
