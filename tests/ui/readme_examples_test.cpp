// The README's batch examples, end to end: every command of its example
// block (and the sample job of scripts/run) run by the program in one copy
// of the samples, in their order, and what each wrote read back here with
// readers of this file. The heights are the bracket's, worked out by hand
// from its program and tables: the tool tip at the programmed Z plus G54's
// Z-300 plus the H offset (0, the wear of H02 0.05), less no tool length.
#ifdef KORVAN_PROGRAM
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTop = -300.0;           // the facing passes at Z0
constexpr double kSlotFloor = -302.95;    // T2's slot at Z-3, H02's wear 0.05 above it
constexpr double kHoleBottom = -312.0;    // T3's G81 holes to Z-12 (the drill's point)
// A grid point of the slot's flat floor, 15 mm from its walls (machine XY).
constexpr double kFloorX = -190.0, kFloorY = -130.0;

// The words of one example line as the shell would pass them: blanks part
// them, single quotes keep theirs, a '#' after a blank starts the note.
std::vector<std::string> shell_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quoted) {
      if (c == '\'') quoted = false;
      else word += c;
    } else if (c == '\'') {
      quoted = in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '#' && !in_word) {
      break;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The README's example block: the lines beginning "korvan " in the code
// block after "The most useful options:".
std::vector<std::vector<std::string>> readme_examples() {
  const std::string text = read_file(KORVAN_README_PATH);
  std::vector<std::vector<std::string>> commands;
  std::size_t at = text.find("The most useful options:");
  if (at == std::string::npos) return commands;
  at = text.find("```", at);
  const std::size_t end = at == std::string::npos ? at : text.find("```", at + 3);
  if (end == std::string::npos) return commands;
  std::istringstream block(text.substr(at + 3, end - at - 3));
  std::string line;
  while (std::getline(block, line))
    if (line.starts_with("korvan ")) commands.push_back(shell_words(line.substr(7)));
  return commands;
}

// Every vertex Z of an STL file, text or binary (little-endian).
std::vector<double> stl_vertex_z(const std::string& bytes) {
  std::vector<double> z;
  if (bytes.size() >= 84) {
    uint32_t n = 0;
    std::memcpy(&n, bytes.data() + 80, 4);
    if (bytes.size() == 84 + 50ull * n) {
      for (uint32_t f = 0; f < n; ++f)
        for (int v = 0; v < 3; ++v) {
          float value = 0;
          std::memcpy(&value, bytes.data() + 84 + 50ull * f + 12 + 12 * v + 8, 4);
          z.push_back(value);
        }
      return z;
    }
  }
  std::istringstream in(bytes);
  std::string word;
  while (in >> word) {
    if (word != "vertex") continue;
    double x, y, h;
    in >> x >> y >> h;
    z.push_back(h);
  }
  return z;
}

template <typename T>
T take(const std::string& in, std::size_t at) {
  T v{};
  if (at + sizeof v <= in.size()) std::memcpy(&v, in.data() + at, sizeof v);
  return v;
}

// A DMF file's grid: origin, pitch and heights (float or scaled integers,
// stored point by point or as one uniform value).
struct Grid {
  double origin_x = 0, origin_y = 0, pitch = 0;
  int32_t nx = 0, ny = 0;
  std::vector<float> heights;
  float at(double x, double y) const {
    const long i = std::lround((x - origin_x) / pitch), j = std::lround((y - origin_y) / pitch);
    if (i < 0 || j < 0 || i >= nx || j >= ny) return std::numeric_limits<float>::quiet_NaN();
    return heights[static_cast<std::size_t>(j * nx + i)];
  }
};

Grid read_dmf_grid(const std::string& bytes) {
  Grid g;
  if (bytes.size() < 168) return g;
  g.origin_x = take<double>(bytes, 88);
  g.origin_y = take<double>(bytes, 96);
  g.nx = take<int32_t>(bytes, 112);
  g.ny = take<int32_t>(bytes, 116);
  g.pitch = take<double>(bytes, 132);
  const double scale = take<double>(bytes, 140);
  const int32_t uniform = take<int32_t>(bytes, 152);
  if (g.nx < 2 || g.ny < 2 || g.nx > 100000 || g.ny > 100000 || !(g.pitch > 0)) return Grid{};
  const std::size_t n = static_cast<std::size_t>(g.nx) * g.ny;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t where = 156 + 4 * (uniform ? 0 : k);
    g.heights.push_back(scale != 0 ? static_cast<float>(take<int32_t>(bytes, where) * scale) : take<float>(bytes, where));
  }
  return g;
}

// The cutting moves' Z extents of a verification report: "a .. b".
std::pair<double, double> report_cutting_z(const std::string& report) {
  std::size_t at = report.find("Extents of cutting moves");
  if (at == std::string::npos) return {NAN, NAN};
  at = report.find("Z ", at);
  at = report.find(':', at);
  std::istringstream in(report.substr(at + 1));
  double low = NAN, high = NAN;
  std::string dots;
  in >> low >> dots >> high;
  return {low, high};
}

// The output model a command names with -O, its kind suffix cut off.
std::string output_of(const std::vector<std::string>& args) {
  for (std::size_t k = 0; k + 1 < args.size(); ++k)
    if (args[k] == "-O") return args[k + 1].substr(0, args[k + 1].find(','));
  return {};
}

bool has(const std::vector<std::string>& args, const std::string& word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

// The cut bracket in a model: the slot's floor and the holes' bottoms
// below the untouched top, each raised by `grown` after an offset.
void expect_cut_bracket(const std::string& path, double grown) {
  SCOPED_TRACE(path);
  const std::string bytes = read_file(path);
  ASSERT_FALSE(bytes.empty());
  if (path.ends_with(".stl")) {
    const std::vector<double> z = stl_vertex_z(bytes);
    ASSERT_GT(z.size(), 36u) << "an uncut block has 12 facets";
    EXPECT_NEAR(*std::max_element(z.begin(), z.end()), kTop + grown, 1e-4);
    const auto near = [&](double lo, double hi) {
      return std::any_of(z.begin(), z.end(), [&](double h) { return h >= lo && h <= hi; });
    };
    EXPECT_TRUE(near(kSlotFloor - 1e-4, kSlotFloor + 1e-4)) << "the slot's floor";
    EXPECT_TRUE(near(kHoleBottom - 1e-4, kHoleBottom + 0.3)) << "a hole's bottom";
    return;
  }
  const Grid g = read_dmf_grid(bytes);
  ASSERT_FALSE(g.heights.empty());
  EXPECT_NEAR(*std::max_element(g.heights.begin(), g.heights.end()), kTop + grown, 1e-4);
  EXPECT_NEAR(g.at(kFloorX, kFloorY), kSlotFloor + grown, 1e-4);
  if (grown == 0) {
    // The drill's point at the nearest grid point to a hole's centre.
    const float low = *std::min_element(g.heights.begin(), g.heights.end());
    EXPECT_GE(low, kHoleBottom - 1e-4);
    EXPECT_LE(low, kHoleBottom + 0.3);
  }
}

void expect_report_at_the_tip(const std::string& path) {
  SCOPED_TRACE(path);
  const auto [low, high] = report_cutting_z(read_file(path));
  EXPECT_NEAR(low, kHoleBottom, 1e-9);
  EXPECT_NEAR(high, kTop, 1e-9);
}

TEST(ReadmeExamples, each_gives_the_cut_bracket_and_the_report_the_tip) {
  std::vector<std::vector<std::string>> commands = readme_examples();
  ASSERT_GE(commands.size(), 7u) << "the README's example block";
  // The batch job of scripts/run, which the README tells of as well.
  commands.push_back(shell_words("bracket.nc -X6 -Va '-D(-130,-70,-300,-250,-150,-330)' -O bracket-cut.stl"));
  TempDir dir;
  fs::copy(KORVAN_SAMPLES_DIR, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const std::vector<std::string>& args : commands) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    fs::remove(dir.file("verify.txt"));
    const ProgramEnd job = run_program_job(ProgramJob{KORVAN_PROGRAM, dir.path(), args});
    ASSERT_EQ(job.code, 0) << job.err;
    const std::string output = output_of(args);
    // A job that cuts or converts says nothing more (the report alone says
    // that no work was loaded).
    if (!output.empty()) {
      EXPECT_EQ(job.err.find("korvan: warning"), std::string::npos) << job.err;
    }
    if (!output.empty()) expect_cut_bracket(dir.file(output), has(args, "-XON") ? 2.5 : 0.0);
    if (has(args, "-Va") || has(args, "-V6")) expect_report_at_the_tip(dir.file("verify.txt"));
    EXPECT_TRUE(!output.empty() || has(args, "-V6")) << "an example that leaves nothing to read back";
  }
}

}  // namespace

#endif  // KORVAN_PROGRAM
