#include "nc/nc_reader.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/messages.h"
#include "nc/interp.h"
#include "nc/nc_text.h"
#include "nc/state.h"
#include "nc_test_support.h"
#include "support/test_support.h"

namespace {

class NcReaderTest : public NcTest {
 protected:
  void SetUp() override {
    NcTest::SetUp();
    ini_settings.target_log_dir = dir_.path();  // what refused calls tell
  }
  // Opens `text` as the main NC file.
  void open_program(const std::string& text) {
    set_nc_file_path(dir_.write("main.nc", text));
    ASSERT_EQ(open_nc_file(), 1);
  }
  // Every line delivered until the end, with the code of each call that
  // gave none.
  std::vector<std::string> read_all() {
    std::vector<std::string> lines;
    for (int guard = 0; guard < 1000; ++guard) {
      int rc = read_next_nc_line();
      if (rc == kNcLineReady) lines.push_back(nc_reader.line);
      else if (rc == kNcLineNone) lines.push_back("<none>");
      else {
        lines.push_back(rc == kNcLineEnd ? "<end>" : "<error>");
        break;
      }
    }
    return lines;
  }
  TempDir dir_;
};

}  // namespace

TEST_F(NcReaderTest, crlf_lines_end_in_one_lf_and_the_last_line_gets_one) {
  open_program("G90\r\nG01 X1\r\nM30");
  EXPECT_EQ(read_all(), (std::vector<std::string>{"G90\n", "G01 X1\n", "M30\n", "<end>"}));
  EXPECT_EQ(motion_block.line_number, 3);
  EXPECT_EQ(motion_block.segment_line_number, 3);
  EXPECT_EQ(program_end_state, kProgramFinished);
}

TEST_F(NcReaderTest, a_last_line_ending_in_a_lone_cr_gets_an_lf_after_it) {
  // Only a CR directly before the final LF is removed; any other line without
  // an LF at its end just gets one.
  open_program("G90\r\nM30\r");
  EXPECT_EQ(read_all(), (std::vector<std::string>{"G90\n", "M30\r\n", "<end>"}));
}

TEST_F(NcReaderTest, long_lines_arrive_in_pieces_of_the_line_length) {
  std::string words;
  for (int i = 0; i < 100; ++i) words += "X" + std::to_string(i) + ".5 ";
  const std::string physical = words + "\n";  // 591 bytes
  open_program(physical + "M30\n");
  auto lines = read_all();
  // Every piece but the last is kMaxNcLineBytes of the file; each arrives
  // with its own newline, and together they are the physical line.
  const std::size_t piece = static_cast<std::size_t>(kMaxNcLineBytes);
  ASSERT_EQ(lines.size(), 5u);
  std::string joined;
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_FALSE(lines[i].empty());
    EXPECT_EQ(lines[i].back(), '\n');
    const std::string bytes = i < 2 ? lines[i].substr(0, lines[i].size() - 1) : lines[i];
    EXPECT_EQ(bytes.size(), i < 2 ? piece : physical.size() - 2 * piece) << i;
    joined += bytes;
  }
  EXPECT_EQ(joined, physical);
  EXPECT_EQ(lines[3], "M30\n");
}

TEST_F(NcReaderTest, end_of_data_clears_incremental_and_reports_pending_motions) {
  open_program("G91\n");
  modal_state.incremental = 1;
  next_block_queues.expanded.push_back({kMotionLine, Vec3{1, 2, 3}});  // a drilling point still to go
  EXPECT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(read_next_nc_line(), kNcLineEnd);
  EXPECT_EQ(modal_state.incremental, 0);
  EXPECT_EQ(program_end_state, kProgramEndPending);
}

TEST_F(NcReaderTest, syntax_error_is_told_apart_from_the_end) {
  controller_settings.code_check = 1;
  controller_settings.check_char = "GX. ";
  open_program("G01 X1.\r\nG01 Y1.\r\nG01\n");
  EXPECT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(read_next_nc_line(), kNcLineSyntaxError);
  EXPECT_EQ(nc_error_code, kNcCharNotAllowed);
  EXPECT_EQ(nc_reader.error_column, 5);
  EXPECT_EQ(nc_reader.line, "G01 Y1.\n");
  EXPECT_EQ(program_end_state, kProgramRunning);
}

TEST_F(NcReaderTest, skipped_lines_are_counted_and_replacements_apply_first) {
  controller_settings.block_skip[2] = 1;
  controller_settings.replace_pairs = {{"(OPT)", "/2"}};
  open_program("G90\n/2 X1\n(OPT) Y1\n/3 Z1\nM30\n");
  EXPECT_EQ(read_all(), (std::vector<std::string>{"G90\n", "/3 Z1\n", "M30\n", "<end>"}));
  EXPECT_EQ(motion_block.line_number, 5);
}

TEST_F(NcReaderTest, held_line_is_delivered_again_unchanged) {
  open_program("G01 X1\nG01 X2\n");
  ASSERT_EQ(read_next_nc_line(), kNcLineReady);
  nc_reader.line_held = 1;
  ASSERT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(nc_reader.line, "G01 X1\n");
  EXPECT_EQ(motion_block.line_number, 1);
  ASSERT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(nc_reader.line, "G01 X2\n");
}

TEST_F(NcReaderTest, segment_lines_stop_counting_under_compensation) {
  open_program("A\nB\nC\n");
  read_next_nc_line();
  modal_state.radius_comp_state = 1;
  read_next_nc_line();
  read_next_nc_line();
  EXPECT_EQ(motion_block.line_number, 3);
  EXPECT_EQ(motion_block.segment_line_number, 1);
}

TEST_F(NcReaderTest, sub_program_file_without_m99_returns_at_its_end) {
  dir_.write("O12", "G81 X1\nG81 X2");
  open_program("M198 P12\nM30\n");
  ASSERT_EQ(read_next_nc_line(), kNcLineReady);
  ASSERT_EQ(call_subprogram_file_by_number(12), 1);
  EXPECT_EQ(nc_reader.level, 1);
  EXPECT_EQ(nc_reader.levels[1].name, "O12");
  EXPECT_EQ(read_all(), (std::vector<std::string>{"G81 X1\n", "G81 X2\n", "<none>", "M30\n", "<end>"}));
  EXPECT_EQ(nc_reader.level, 0);
  EXPECT_EQ(nc_reader.levels[1].stream, nullptr);
  EXPECT_EQ(motion_block.line_number, 2);  // sub-program lines are not main-file lines
  EXPECT_EQ(motion_block.segment_line_number, 4);
}

TEST_F(NcReaderTest, file_call_by_number_tries_the_four_digit_name) {
  dir_.write("o0012", "X1\n");  // any letter case
  open_program("M30\n");
  ASSERT_EQ(call_subprogram_file_by_number(12), 1);
  EXPECT_EQ(nc_reader.levels[1].name, "O0012");
  english_messages = 1;
  EXPECT_EQ(call_subprogram_file_by_number(4321), 0);  // no four-digit retry above 999
  EXPECT_EQ(call_subprogram_file_by_number(13), 0);
  english_messages = 0;
  EXPECT_EQ(nc_reader.level, 1);
  // Told with the names tried, at the line of the level that called.
  const std::string log = read_file(dir_.file("korvan.log"));
  EXPECT_NE(log.find("(0) - Sub-program file O4321 cannot be opened - call ignored (O0012:0)\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("(0) - Sub-program file O13 / O0013 cannot be opened - call ignored (O0012:0)\n"),
            std::string::npos)
      << log;
}

TEST_F(NcReaderTest, a_fifth_nested_call_is_refused) {
  dir_.write("SUB", "X1\n");
  open_program("M30\n");
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(call_subprogram_file("SUB"), 1) << i;
  read_next_nc_line();  // the fourth level's first line
  EXPECT_EQ(call_subprogram_file("SUB"), 0);
  EXPECT_EQ(nc_reader.level, 4);
  EXPECT_NE(read_file(dir_.file("korvan.log")).find("(0) - サブプログラムSUBの呼び出しが4重を超えています - 呼び出しを無視しました (SUB:1)\n"),
            std::string::npos);
  for (int i = 4; i >= 1; --i) ASSERT_EQ(return_from_subprogram(), 1);
  EXPECT_EQ(return_from_subprogram(), 0);
  for (const NcLevel& level : nc_reader.levels) EXPECT_EQ(level.stream, nullptr);
}

TEST_F(NcReaderTest, long_sub_program_names_are_stored_bounded) {
  std::string name(40, 'S');
  dir_.write(name, "X1\n");
  open_program("M30\n");
  ASSERT_EQ(call_subprogram_file(name), 1);
  EXPECT_EQ(nc_reader.levels[1].name, std::string(31, 'S'));
}

TEST_F(NcReaderTest, return_shows_the_caller_line_and_moves_the_editor) {
  static int32_t jumped = -1;
  nc_reader_hooks.jump_editor_to_line = [](int32_t line) { jumped = line; };
  dir_.write("SUB", "X1\nM99\n");
  open_program("A\nB\nM98 <SUB>\nM30\n");
  for (int i = 0; i < 3; ++i) read_next_nc_line();
  ASSERT_EQ(call_subprogram_file("SUB"), 1);
  read_next_nc_line();
  read_next_nc_line();
  ASSERT_EQ(return_from_subprogram(), 1);
  EXPECT_EQ(nc_reader.line_to_show, 3);
  EXPECT_EQ(jumped, 3);
}

TEST_F(NcReaderTest, plugin_reader_supplies_the_lines) {
  static int remaining = 2;
  static int steps = 0;
  remaining = 2;
  steps = 0;
  nc_reader_hooks.read_path_plugin = [](int32_t* line, int32_t* total) {
    if (remaining == 0) return 0;
    *line = remaining == 2 ? 40 : 0;
    *total = 1;
    --remaining;
    return 1;
  };
  nc_reader.plugin_reader = 1;
  nc_reader_hooks.step_progress = [] { ++steps; };
  EXPECT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(motion_block.line_number, 40);
  EXPECT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(motion_block.line_number, 41);
  EXPECT_EQ(read_next_nc_line(), kNcLineEnd);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(program_end_state, kProgramFinished);
}

TEST_F(NcReaderTest, progress_advances_by_line_length_when_enabled) {
  static int64_t progress = 0;
  progress = 0;
  nc_reader_hooks.add_progress = [](int64_t amount) { progress += amount; };
  ini_settings.progress_bar = 0;
  open_program("G01\r\nX1\n");
  read_all();
  EXPECT_EQ(progress, 0);
  ini_settings.progress_bar = 1;
  open_program("G01\r\nX1\n");
  read_all();
  EXPECT_EQ(progress, 8);
}

TEST_F(NcReaderTest, lookahead_serves_lines_before_the_file) {
  controller_settings.pre_read = 10;
  // The look-ahead walks its queue from the held block's line to the next.
  compensation_state.lines = {{1, "held\n"}, {2, "queued\n"}};
  compensation_state.queue_active = 1;
  compensation_state.line_position = 1;
  open_program("X1\n");
  EXPECT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(nc_reader.line, "queued\n");
  EXPECT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(nc_reader.line, "X1\n");
}

TEST_F(NcReaderTest, missing_main_file_is_the_end_of_data) {
  set_nc_file_path(dir_.file("absent.nc"));
  EXPECT_EQ(open_nc_file(), 0);
  EXPECT_EQ(read_next_nc_line(), kNcLineEnd);
}

TEST_F(NcReaderTest, a_line_the_replacements_would_make_too_long_is_an_error) {
  controller_settings.replace_pairs = {{"G0", std::string(110, ' ') + "G00"}};
  open_program("G0 X1.\nG0 X1. G0 Y1.\nG0 X1. G0 Y1. G0 Z1.\nG0 X2.\n");
  EXPECT_EQ(read_all(), (std::vector<std::string>{std::string(110, ' ') + "G00 X1.\n",
                                                  std::string(110, ' ') + "G00 X1. " + std::string(110, ' ') + "G00 Y1.\n",
                                                  "<error>"}));
  EXPECT_EQ(nc_error_code, kNcLineTooLong);
  EXPECT_EQ(motion_block.line_number, 3);
  EXPECT_EQ(nc_reader.line, "G0 X1. G0 Y1. G0 Z1.\n");  // the line as read, not half replaced
  EXPECT_STREQ(nc_error_message(kNcLineTooLong), "Line Too Long After REPLACE!(%dLine)");
  EXPECT_STREQ(nc_error_name(kNcLineTooLong), "line too long after replacements");
}

TEST_F(NcReaderTest, the_editor_jumps_to_a_memory_sub_program_and_follows_its_lines) {
  static std::vector<std::string> editor;
  editor.clear();
  nc_reader_hooks.jump_editor_to_line = [](int32_t line) { editor.push_back("jump " + std::to_string(line)); };
  nc_reader_hooks.follow_line_in_editor = [](int32_t line) { editor.push_back("follow " + std::to_string(line)); };
  controller_settings.run_type_memory = 1;
  set_nc_file_path(dir_.write("main.nc", "M30\nO100\nA1\nB2\nM99\n"));
  load_nc_file();
  ASSERT_EQ(call_subprogram_in_memory(100), 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(read_next_nc_line(), kNcLineReady);
  EXPECT_EQ(nc_reader.line, "B2\n");  // its first line is the O line
  EXPECT_EQ(editor, (std::vector<std::string>{"jump 2", "follow 3", "follow 4"}));
  controller_settings.run_type_memory = 0;
}

namespace {

// The pieces a byte-at-a-time reader cuts from a file: up to and including
// each '\n', and never more than kMaxNcLineBytes bytes.
std::vector<std::string> pieces_read_a_byte_at_a_time(const std::string& path) {
  std::vector<std::string> pieces;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return pieces;
  std::string piece;
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) {
    piece.push_back(static_cast<char>(c));
    if (c == '\n' || piece.size() == static_cast<std::size_t>(kMaxNcLineBytes)) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  std::fclose(f);
  return pieces;
}

// A piece as the interpreter gets it: a CR before its final LF goes, and a
// piece without an LF at its end gets one.
std::string delivered(std::string piece) {
  if (piece.size() >= 2 && piece.ends_with("\r\n")) piece.erase(piece.size() - 2, 1);
  else if (!piece.ends_with('\n')) piece.push_back('\n');
  return piece;
}

// Lines of random length (none to a few pieces long) of NC text, CR, LF,
// CR LF and NUL bytes, for files that span several of the reader's blocks.
std::string awkward_text(std::mt19937_64& random, std::size_t size) {
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
  const char kBytes[] = "G01 X-12.345Y6.7\r\0(;)";
  std::string text;
  while (text.size() < size) {
    const int length = pick(8) == 0 ? 240 + pick(40) : pick(8) == 0 ? 500 + pick(300) : pick(30);
    for (int k = 0; k < length; ++k) text += kBytes[pick(static_cast<int>(sizeof kBytes - 1))];
    const int end = pick(6);
    text += end == 0 ? "\r\n" : end == 1 ? "\r" : "\n";
  }
  return text;
}

}  // namespace

// Every file is read as a byte-at-a-time reader reads it, whatever falls on
// the reader's block boundaries: the same pieces and line numbers, and the
// progress (the bytes read so far) at every line.
TEST_F(NcReaderTest, every_file_reads_as_a_byte_at_a_time_reader_reads_it) {
  std::mt19937_64 random(56);
  const std::string piece_of_text(static_cast<std::size_t>(kMaxNcLineBytes), 'X');
  // A CR LF split by a block boundary, and a piece boundary on one.
  std::string straddling(kNcFileBlockBytes - 1, 'Y');
  straddling += "\r\nG01\n";
  std::string on_boundary = std::string(kNcFileBlockBytes - kMaxNcLineBytes, '\n') + piece_of_text + piece_of_text;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one newline", "\n"},
      {"crlf, no final newline", "G90\r\nG01 X1\r\nM30"},
      {"lone CRs", "G01\rX1\n\r\rM30\r"},
      {"NUL bytes", std::string("G01 X1\0Y2\n\0\0\nM30\0", 17)},
      {"a piece less, exact, more", piece_of_text.substr(1) + "\n" + piece_of_text + "\n" + piece_of_text + "X\n"},
      {"CR LF split by the piece length", piece_of_text + "\r\n" + piece_of_text.substr(1) + "\r\nM30\n"},
      {"CR LF split by a block", straddling},
      {"pieces ending on a block", on_boundary},
      {"long lines, no newline", std::string(3 * kNcFileBlockBytes + 7, 'Z')},
      {"random over several blocks", awkward_text(random, 5 * kNcFileBlockBytes / 2)},
  };
  static int64_t progress = 0;
  nc_reader_hooks.add_progress = [](int64_t amount) { progress += amount; };
  ini_settings.progress_bar = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write("main.nc", c.bytes);
    const std::vector<std::string> pieces = pieces_read_a_byte_at_a_time(path);
    // The pieces themselves.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    NcFileBlock block;
    std::string piece;
    std::vector<std::string> read;
    while (read_nc_line_piece(f, block, piece)) read.push_back(piece);
    std::fclose(f);
    ASSERT_EQ(read, pieces);
    // Through the reader, twice: opening the file again starts it afresh.
    set_nc_file_path(path);
    for (int pass = 0; pass < 2; ++pass) {
      // The second pass opens the file over the half-read stream.
      if (pass == 0) reset_interp_state();
      motion_block.line_number = 0;
      ASSERT_EQ(open_nc_file(), 1);
      // Nothing read ahead of the new stream: a stream opened where the old
      // one was would otherwise be served the old one's bytes.
      ASSERT_EQ(nc_reader.main_block.source, nullptr);
      ASSERT_TRUE(nc_reader.main_block.bytes.empty());
      progress = 0;
      int64_t position = 0;
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        ASSERT_EQ(read_next_nc_line(), kNcLineReady) << k;
        ASSERT_EQ(nc_reader.line, delivered(pieces[k])) << k;
        ASSERT_EQ(motion_block.line_number, static_cast<int32_t>(k + 1));
        position += static_cast<int64_t>(pieces[k].size());
        ASSERT_EQ(progress, position) << k;
        if (pass == 0 && k == pieces.size() / 2) break;  // the restart reads on from the start
      }
      if (pass == 1) {
        EXPECT_EQ(read_next_nc_line(), kNcLineEnd);
        EXPECT_EQ(progress, static_cast<int64_t>(c.bytes.size()));
      }
    }
    close_nc_file();
    EXPECT_TRUE(nc_reader.main_block.bytes.empty());
  }
}

// A sub-program file read in the middle of the main file: both read as a
// byte-at-a-time reader reads them, the main file on from where it was.
TEST_F(NcReaderTest, a_sub_program_file_leaves_the_main_files_place) {
  std::mt19937_64 random(12);
  const std::string main_path = dir_.write("main.nc", awkward_text(random, 3 * kNcFileBlockBytes / 2));
  const std::string sub_path = dir_.write("SUB", awkward_text(random, 3 * kNcFileBlockBytes / 2));
  const std::vector<std::string> main_pieces = pieces_read_a_byte_at_a_time(main_path);
  const std::vector<std::string> sub_pieces = pieces_read_a_byte_at_a_time(sub_path);
  ASSERT_GT(main_pieces.size(), 100u);
  set_nc_file_path(main_path);
  ASSERT_EQ(open_nc_file(), 1);
  const std::size_t call_at = main_pieces.size() / 3;
  std::vector<std::string> expected;
  for (std::size_t k = 0; k < main_pieces.size(); ++k) {
    if (k == call_at) {
      for (const std::string& p : sub_pieces) expected.push_back(delivered(p));
      expected.push_back("<none>");
    }
    expected.push_back(delivered(main_pieces[k]));
  }
  expected.push_back("<end>");
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < call_at; ++k) {
    ASSERT_EQ(read_next_nc_line(), kNcLineReady);
    lines.push_back(nc_reader.line);
  }
  ASSERT_EQ(call_subprogram_file("SUB"), 1);
  for (int rc = kNcLineReady; rc != kNcLineEnd && lines.size() < expected.size();) {
    rc = read_next_nc_line();
    lines.push_back(rc == kNcLineReady ? nc_reader.line : rc == kNcLineNone ? "<none>" : "<end>");
  }
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(motion_block.line_number, static_cast<int32_t>(main_pieces.size()));
}

// Loading the file into memory after part of it was read takes all of it.
TEST_F(NcReaderTest, loading_after_a_partial_read_takes_the_whole_file) {
  std::mt19937_64 random(7);
  const std::string path = dir_.write("main.nc", awkward_text(random, 2 * kNcFileBlockBytes));
  std::string expected;
  for (std::string p : pieces_read_a_byte_at_a_time(path)) {
    while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
    for (char& c : p)
      if (c == '\r') c = '\0';
    expected += p;
    expected.push_back('\0');
  }
  expected.push_back('\0');
  set_nc_file_path(path);
  ASSERT_EQ(open_nc_file(), 1);
  for (int k = 0; k < 50; ++k) ASSERT_EQ(read_next_nc_line(), kNcLineReady);
  load_nc_file();
  EXPECT_EQ(nc_reader.program_text, expected);
}
