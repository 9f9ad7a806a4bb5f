/*
 * Exercises loading a whole NC program into memory and calling its sub-programs from there. A test
 * writes a program to a temporary directory, load_nc_file turns it into nc_reader.program_text
 * plus subprogram_index, then call_subprogram_in_memory enters an entry and read_next_nc_line
 * hands out its lines until a return or the end of the text. All of this state is global, so the
 * fixture resets it before each test and each test adjusts settings afterwards. The remaining
 * tests cover which O lines get indexed, when a text is reloaded, and how overlong lines behave.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "core/messages.h"
#include "nc/nc_reader.h"
#include "nc/state.h"
#include "nc_test_support.h"
#include "support/test_support.h"

namespace {

class NcLoad : public NcTest {
 protected:
  void SetUp() override {
    // The base resets every setting, so it has to run before the two assignments below or they
    // would be lost.
    NcTest::SetUp();
    controller_settings.run_type_memory = 1;
    ini_settings.target_log_dir = dir_.path();  // what refused calls tell
  }
  // Always writes the same path, so a second load in one test replaces the program and is noticed
  // only through a changed size or time.
  void load(const std::string& text) {
    set_nc_file_path(dir_.write("prog.nc", text));
    load_nc_file();
  }
  // Returns the sub-program's lines, O line first and M99 included. The reader delivers M99 like
  // any other line, so the return is made here by hand, which leaves the reader at the calling
  // level.
  std::vector<std::string> read_sub(int o_number) {
    std::vector<std::string> lines;
    EXPECT_EQ(call_subprogram_in_memory(o_number), 1);
    // Bounds the loop so that a reader that never stops fails the test instead of hanging it.
    for (int guard = 0; guard < 100; ++guard) {
      int rc = read_next_nc_line();
      if (rc != kNcLineReady) break;
      lines.push_back(nc_reader.line);
      if (nc_reader.line.rfind("M99", 0) == 0) {
        return_from_subprogram();
        break;
      }
    }
    return lines;
  }
  TempDir dir_;
};

const char* kProgram =
    "%\r\n"                   // 1
    "O1000\r\n"               // 2 (main program's own O line: not indexed)
    "G90 G0 X0\r\n"           // 3
    "M98 P100\r\n"            // 4
    "N10 M30\r\n"             // 5
    "O100 (FIRST)\r\n"        // 6
    "G91 G0 X1\r\n"           // 7
    "M99\r\n"                 // 8
    "(between)\r\n"           // 9
    "N5 O0200\r\n"            // 10
    "X2\r\n"                  // 11
    "M99\r\n";                // 12

}  // namespace

TEST_F(NcLoad, indexes_sub_programs_after_the_main_program) {
  load(kProgram);
  ASSERT_EQ(subprogram_index.entries.size(), 2u);
  EXPECT_EQ(subprogram_index.entries[0].o_number, 100);
  EXPECT_EQ(subprogram_index.entries[0].line_number, 5);
  EXPECT_EQ(subprogram_index.entries[1].o_number, 200);
  EXPECT_EQ(subprogram_index.entries[1].line_number, 9);
  EXPECT_EQ(find_subprogram(200), 1);
  EXPECT_EQ(find_subprogram(300), -1);
  // Lines 1 to 5 counted before replacements, CR LF included.
  EXPECT_EQ(nc_reader.main_size, 3 + 7 + 11 + 10 + 9);
  EXPECT_EQ(nc_reader.main_stream, nullptr);
  const std::string& text = nc_reader.program_text;
  // The length is given explicitly because the stored line ends in a NUL, where a plain literal
  // would be cut: 12 characters plus the NUL make 13.
  EXPECT_EQ(text.substr(static_cast<std::size_t>(subprogram_index.entries[0].offset), 13),
            std::string("O100 (FIRST)\0", 13));
  EXPECT_EQ(text.back(), '\0');
}

// The first line read is numbered call_base_line + 1, here 5 + 1 = 6, so numbers match the file.
// The level's name is padded to four digits.
TEST_F(NcLoad, in_memory_call_reads_the_entry_with_its_line_numbers) {
  load(kProgram);
  std::vector<int32_t> numbers;
  ASSERT_EQ(call_subprogram_in_memory(100), 1);
  EXPECT_EQ(nc_reader.levels[1].name, "O0100");
  EXPECT_EQ(nc_reader.call_base_line, 5);
  std::vector<std::string> lines;
  while (read_next_nc_line() == kNcLineReady) {
    lines.push_back(nc_reader.line);
    numbers.push_back(nc_reader.memory_line_number);
    if (lines.back() == "M99\n") break;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"O100 (FIRST)\n", "G91 G0 X1\n", "M99\n"}));
  EXPECT_EQ(numbers, (std::vector<int32_t>{6, 7, 8}));
}

TEST_F(NcLoad, memory_call_needs_run_type_memory_and_the_entry) {
  load(kProgram);
  english_messages = 1;
  EXPECT_EQ(call_subprogram_in_memory(999), 0);
  // O100 is in the index, so this time the run type alone causes the refusal.
  controller_settings.run_type_memory = 0;
  EXPECT_EQ(call_subprogram_in_memory(100), 0);
  english_messages = 0;
  EXPECT_EQ(nc_reader.level, 0);
  // Neither call is dropped without a word.
  const std::string log = read_file(dir_.file("korvan.log"));
  const std::string place = " (" + dir_.file("prog.nc") + ":0)\n";
  EXPECT_NE(log.find("(0) - Sub-program O0999 not found - call ignored" + place), std::string::npos) << log;
  EXPECT_NE(log.find("(0) - Sub-program O0100 not in memory (RUN TYPE is not MEMORY) - call ignored" + place),
            std::string::npos)
      << log;
}

TEST_F(NcLoad, replacements_are_applied_once) {
  // The new text contains the search text, so a second pass, say at load and again at reading,
  // would give X1X1X1X1.
  controller_settings.replace_pairs = {{"X1", "X1X1"}};
  load(kProgram);
  auto lines = read_sub(100);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "G91 G0 X1X1\n");
}

TEST_F(NcLoad, sub_program_without_m99_stops_at_the_end_of_the_text) {
  load("M30\nO7\nX1\nX2");
  ASSERT_EQ(subprogram_index.entries.size(), 0u);  // never closed: not indexed
  // O7 is closed by its M99 and indexed, O8 is not. Reading on from O7 still runs through O8,
  // because the index does not bound a call; the end of the text does, and it drops back to level
  // 0.
  load("M30\nO7\nM99\nO8\nX3");
  ASSERT_EQ(call_subprogram_in_memory(7), 1);
  // Force reading past the M99 as a program that never returns would.
  std::vector<std::string> lines;
  int rc;
  while ((rc = read_next_nc_line()) == kNcLineReady) lines.push_back(nc_reader.line);
  EXPECT_EQ(rc, kNcLineNone);
  EXPECT_EQ(lines, (std::vector<std::string>{"O7\n", "M99\n", "O8\n", "X3\n"}));
  EXPECT_EQ(nc_reader.level, 0);
}

// Taking M300 for M30 would end the main program at once and index O5 as well, giving two entries.
TEST_F(NcLoad, m300_is_not_the_end_of_the_main_program) {
  load("M300\nO5\nM99\nM30\nO6\nM99\n");
  ASSERT_EQ(subprogram_index.entries.size(), 1u);
  EXPECT_EQ(subprogram_index.entries[0].o_number, 6);
}

TEST_F(NcLoad, osp_rts_closes_a_sub_program) {
  controller_settings.dialect.osp = 1;
  load("M02\nO9\nX1\nRTS\n");
  ASSERT_EQ(subprogram_index.entries.size(), 1u);
  EXPECT_EQ(subprogram_index.entries[0].o_number, 9);
}

// Entries are kept in file order up to the cap, so O1001 is the first one left out.
TEST_F(NcLoad, at_most_a_thousand_sub_programs_are_indexed) {
  std::string text = "M30\n";
  for (int i = 1; i <= 1005; ++i) text += "O" + std::to_string(i) + "\nM99\n";
  load(text);
  EXPECT_EQ(subprogram_index.entries.size(), 1000u);
  EXPECT_EQ(find_subprogram(1001), -1);
}

TEST_F(NcLoad, text_is_reused_until_path_size_or_time_change) {
  load(kProgram);
  // Exists only in memory, so finding it after another load proves that the file was not read
  // again.
  nc_reader.program_text.append("marker");
  load_nc_file();  // unchanged: kept
  EXPECT_NE(nc_reader.program_text.find("marker"), std::string::npos);
  // Same time, other size: reloaded.
  int64_t time = nc_reader.loaded_time;
  std::string path = dir_.write("prog.nc", std::string(kProgram) + "X9\r\n");
  // loaded_time is in nanoseconds and is split into seconds and the rest. The access time is left
  // alone and the modification time set back, so only the size differs.
  struct timespec times[2] = {{0, UTIME_OMIT}, {time / 1000000000, time % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  load_nc_file();
  EXPECT_EQ(nc_reader.program_text.find("marker"), std::string::npos);
  // Another file of the same size and time: reloaded too.
  nc_reader.program_text.append("marker");
  std::string other = dir_.write("other.nc", std::string(kProgram) + "X9\r\n");
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  set_nc_file_path(other);
  load_nc_file();
  EXPECT_EQ(nc_reader.program_text.find("marker"), std::string::npos);
}

TEST_F(NcLoad, freeing_the_buffers_forgets_the_program) {
  load(kProgram);
  free_nc_program_buffers();
  EXPECT_TRUE(nc_reader.program_text.empty());
  EXPECT_TRUE(subprogram_index.entries.empty());
  EXPECT_EQ(find_subprogram(100), -1);
}

TEST_F(NcLoad, an_in_memory_line_the_replacements_would_make_too_long_is_an_error_when_read) {
  // Each X1 grows by 130 bytes: one match gives 6 + 130 = 136 bytes, two give 9 + 260 = 269, over
  // the 255 allowed.
  controller_settings.replace_pairs = {{"X1", "X1" + std::string(130, ' ')}};
  load("M30\nO5\nG0 X1\nG0 X1 X1\nM99\n");
  ASSERT_EQ(subprogram_index.entries.size(), 1u);
  // Stored as read: the text holds no line longer than the line length.
  EXPECT_LE(nc_reader.program_text.size(), 5u * static_cast<std::size_t>(kMaxNcLineBytes));
  ASSERT_EQ(call_subprogram_in_memory(5), 1);
  EXPECT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(nc_reader.line, "O5\n");
  EXPECT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(nc_reader.line, "G0 X1" + std::string(130, ' ') + "\n");
  EXPECT_EQ(read_next_nc_line(), kNcLineSyntaxError);
  EXPECT_EQ(nc_error_code, kNcLineTooLong);
  EXPECT_EQ(nc_reader.line, "G0 X1 X1\n");
  EXPECT_EQ(nc_reader.memory_line_number, 4);
}

TEST_F(NcLoad, long_physical_lines_are_stored_in_pieces_of_the_line_length) {
  const std::string long_line(600, 'X');
  load("M30\nO5\n" + long_line + "\nM99\n");
  ASSERT_EQ(call_subprogram_in_memory(5), 1);
  std::vector<std::size_t> sizes;
  while (read_next_nc_line() == kNcLineReady && nc_reader.line != "M99\n") sizes.push_back(nc_reader.line.size());
  const std::size_t piece = static_cast<std::size_t>(kMaxNcLineBytes);
  // The O line is 3 bytes; then come two full pieces and the remainder of the 600, each with a
  // newline added.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, piece + 1, piece + 1, 600 - 2 * piece + 1}));
}
