// The offset writers: what they replace, drop and append, that every other
// line keeps its bytes, that a read of the written table gives back the
// offsets, and that a failed write leaves the table as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/controller_table.h"
#include "core/state.h"
#include "core/table_syntax.h"
#include "platform/files.h"
#include "platform/state.h"
#include "platform/ui.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

OffsetMemory& om = offset_memory;

void start_fresh() {
  reset_core_state();
  reset_core_hooks();
  reset_platform_state();
}

// A controller table in a folder of its own, read once.
struct Table {
  TempDir dir;
  std::string path;
  explicit Table(const std::string& text, const std::string& name = "hanuc.ctl") {
    start_fresh();
    path = dir.write(name, text);
    table_file_state.controller_table.path = path;
    EXPECT_EQ(read_controller_table(), kControllerTableDone);
  }
  std::string text() const { return read_file(path); }
  // How many save temporaries of the table lie beside it.
  int temporaries() const {
    const std::string name = std::filesystem::path(path).filename().string();
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("." + name + ".korvan-save.", 0) == 0) ++n;
    return n;
  }
};

// The lines of a text with their line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The text without the lines `drop` says belong to the writer.
template <typename Drop>
std::string without(const std::string& text, Drop drop) {
  std::string out;
  for (const std::string& l : lines_of(text))
    if (!drop(l)) out += l;
  return out;
}

// A MEMORY line of one of the kinds, or a short D/H line of one of them
// (the writers rewrite both).
bool is_memory_of(const std::string& line, std::initializer_list<int> kinds) {
  MemoryLine m = classify_memory_line(line);
  if (m.kind == kMemoryNone) m = classify_short_offset_line(line);
  if (!m.in_range) return false;
  for (int k : kinds)
    if (m.kind == k) return true;
  return false;
}

const std::string kMixedTable =
    "; test table\r\n"
    "NAME(MAX20)= \x83\x7d\x83\x56\x83\x93 MILL\r\n"  // CP932 bytes
    "UNIT= 1/1000\n"
    "TOOL OFFSET MEMORY= C\n"
    "MEMORY D01= 5.000000,0.000000\n"
    "MEMORY D05= 1.5 0.02\r\n"
    "MEMORY D07= 2.0\n"
    "MEMORY D1000= 9\n"
    "D08=4\n"
    "MEMORY H01= 120.000000,0.010000\n"
    "MEMORY H-1= 3\n"
    "MEMORY F10= 800\n"
    "MEMORY EXOFS= (1,2,3)\n"
    "MEMORY G54= (-10,-20,-30)\n"
    "MEMORY WK8= (4,5,6)\n"
    "MEMORY WK201= (7,7,7)\n"
    "MEMORY G53= (8,8,8)\n"
    "MEMORY REF-PT1= (0,0,0)\n"
    "  trailing blanks and a tab\t \n";

}  // namespace

// --- D and H

TEST(save_length_radius_offsets, read_back_gives_the_saved_offsets) {
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    Table t(kMixedTable);
    auto& value = kind == 0 ? om.radius : om.length;
    auto& wear = kind == 0 ? om.radius_wear : om.length_wear;
    value[1] = 0.0f;  // dropped
    wear[1] = 0.0f;
    value[5] = 2.25f;
    wear[5] = -0.125f;
    value[12] = 1.5f;  // new
    value[999] = 7.0f;
    wear[998] = 0.5f;  // wear alone keeps the entry
    value[0] = 3.0f;   // entry 0 is never added
    const auto saved_value = value;
    const auto saved_wear = wear;
    const auto saved_feed = om.feed;

    std::string error;
    ASSERT_EQ(save_length_radius_offsets(kind, &error), kControllerTableDone) << error;
    const std::string written = t.text();

    start_fresh();
    table_file_state.controller_table.path = t.path;
    ASSERT_EQ(read_controller_table(), kControllerTableDone);
    for (int e = 1; e < kOffsetEntries; ++e) {
      ASSERT_EQ(value[e], saved_value[e]) << e;
      ASSERT_EQ(wear[e], saved_wear[e]) << e;
    }
    EXPECT_EQ(value[0], 0.0f);
    EXPECT_EQ(om.feed, saved_feed);

    // Every line that is not one of the kind's offset lines keeps its bytes and order.
    const int kind_memory = kind == 0 ? kMemoryD : kMemoryH;
    auto writer_line = [&](const std::string& l) { return is_memory_of(l, {kind_memory}); };
    EXPECT_EQ(without(written, writer_line), without(kMixedTable, writer_line));
  }
}

TEST(save_length_radius_offsets, type_a_one_value_drops_zero_and_appends_new) {
  Table t(
      "TOOL OFFSET MEMORY= A\n"
      "MEMORY D03= 1.0\n"
      "MEMORY D04= 2.0\n"
      "; end\n");
  ASSERT_EQ(om.type, kOffsetMemoryA);
  om.radius[3] = 0.0f;
  om.radius_wear[3] = 0.5f;  // type A keeps no wear: the line still goes
  om.radius[4] = 2.5f;
  om.radius[12] = 1.5f;
  om.radius[10] = 0.25f;
  ASSERT_EQ(save_length_radius_offsets(0), kControllerTableDone);
  EXPECT_EQ(t.text(),
            "TOOL OFFSET MEMORY= A\n"
            "MEMORY D04= 2.500000\n"
            "; end\n"
            "MEMORY D10= 0.250000\n"
            "MEMORY D12= 1.500000\n");
}

TEST(save_length_radius_offsets, types_b_and_c_write_value_and_wear) {
  for (const char* type : {"B", "C"}) {
    SCOPED_TRACE(type);
    Table t(std::string("TOOL OFFSET MEMORY= ") + type + "\nMEMORY H05= 1.5 0.02\nMEMORY H06= 3\n");
    om.length[6] = 0.0f;
    om.length_wear[6] = 0.03f;  // wear alone keeps the line
    om.length[100] = 50.0f;
    ASSERT_EQ(save_length_radius_offsets(1), kControllerTableDone);
    EXPECT_EQ(t.text(),
              std::string("TOOL OFFSET MEMORY= ") + type +
                  "\n"
                  "MEMORY H05= 1.500000,0.020000\n"
                  "MEMORY H06= 0.000000,0.030000\n"
                  "MEMORY H100= 50.000000,0.000000\n");
  }
}

TEST(save_length_radius_offsets, other_kind_and_out_of_range_lines_are_copied_short_forms_rewritten) {
  const std::string text =
      "MEMORY D05= 1\n"
      "MEMORY H05= 2\n"
      "H07= 4\n"
      "MEMORY H1000= 5\n"
      "MEMORY H-3= 5\n"
      "MEMORY H99999999999= 5\n";
  Table t(text);
  om.radius[5] = 9.0f;  // the D lines are not the H writer's
  ASSERT_EQ(save_length_radius_offsets(1), kControllerTableDone);
  EXPECT_EQ(t.text(),
            "MEMORY D05= 1\n"
            "MEMORY H05= 2.000000,0.000000\n"
            "MEMORY H07= 4.000000,0.000000\n"  // the short line, rewritten in place
            "MEMORY H1000= 5\n"
            "MEMORY H-3= 5\n"
            "MEMORY H99999999999= 5\n");
}

TEST(save_length_radius_offsets, repeated_entry_lines_all_carry_the_value) {
  Table t("MEMORY D02= 1\nMEMORY D02= 2\n");
  om.radius[2] = 3.0f;
  ASSERT_EQ(save_length_radius_offsets(0), kControllerTableDone);
  EXPECT_EQ(t.text(), "MEMORY D02= 3.000000,0.000000\nMEMORY D02= 3.000000,0.000000\n");
}

TEST(save_length_radius_offsets, appended_line_starts_on_a_line_of_its_own) {
  Table t("UNIT= 1/1000");  // no line end
  om.radius[1] = 1.0f;
  ASSERT_EQ(save_length_radius_offsets(0), kControllerTableDone);
  EXPECT_EQ(t.text(), "UNIT= 1/1000\nMEMORY D01= 1.000000,0.000000\n");
}

TEST(save_length_radius_offsets, cuts_lines_as_the_reader_does) {
  // The reader takes the text after the first 1023 bytes as a line of its
  // own, so the writer replaces that text as well.
  const std::string head(1023, ';');
  Table t(head + "MEMORY D05= 1\n");
  ASSERT_EQ(om.radius[5], 1.0f);
  om.radius[5] = 2.0f;
  ASSERT_EQ(save_length_radius_offsets(0), kControllerTableDone);
  EXPECT_EQ(t.text(), head + "MEMORY D05= 2.000000,0.000000\n");
}

TEST(save_length_radius_offsets, keeps_a_backup_and_stores_the_new_time) {
  const std::string text = "MEMORY D01= 1\n";
  Table t(text);
  // File times are coarse: an hour back, the rewrite's time differs for sure.
  std::filesystem::last_write_time(t.path, std::filesystem::last_write_time(t.path) - std::chrono::hours(1));
  table_file_state.controller_table.last_write_time = file_last_write_time(t.path);
  const int64_t old_time = table_file_state.controller_table.last_write_time;
  om.radius[1] = 2.0f;
  ASSERT_EQ(save_length_radius_offsets(0), kControllerTableDone);
  EXPECT_NE(table_file_state.controller_table.last_write_time, old_time);
  EXPECT_EQ(read_file(t.path + ".bak"), text);
  EXPECT_FALSE(std::filesystem::exists(t.path + ".new"));
  EXPECT_EQ(t.temporaries(), 0);
  EXPECT_EQ(table_file_state.controller_table.last_write_time, file_last_write_time(t.path));
  EXPECT_NE(table_file_state.controller_table.last_write_time, 0);
}

TEST(save_length_radius_offsets, unknown_kind_changes_nothing) {
  const std::string text = "MEMORY D01= 1\n";
  Table t(text);
  std::string error;
  EXPECT_EQ(save_length_radius_offsets(2, &error), kControllerTableFailed);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(t.text(), text);
}

// --- failures

TEST(save_offsets, new_file_that_cannot_be_made_leaves_the_table) {
  const std::string text = "; table\nMEMORY D01= 1\nMEMORY G54= (1,2,3)\n";
  // A table name so long that the name of its temporary is longer than a
  // file name may be: the new text has nowhere to go, for root as well.
  Table t(text, std::string(240, 'h') + ".ctl");
  const int64_t time_before = table_file_state.controller_table.last_write_time;
  om.radius[1] = 5.0f;
  om.work[1] = Vec3{9, 9, 9};
  std::string error;
  EXPECT_EQ(save_length_radius_offsets(0, &error), kControllerTableFailed);
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_EQ(save_work_offsets(&error), kControllerTableFailed);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(t.text(), text);
  EXPECT_FALSE(std::filesystem::exists(t.path + ".bak"));
  EXPECT_EQ(t.temporaries(), 0);
  EXPECT_EQ(table_file_state.controller_table.last_write_time, time_before);
}

TEST(save_offsets, failed_write_leaves_the_table) {
  // Ways to make the write fail after the new text is complete. A folder
  // that is not empty under the ".bak" name stops the backup for root as
  // well, so this runs in CI; root writes into read-only folders, so that
  // way is only tried by other users.
  enum Way { kBackupNameTaken, kReadOnlyFolder };
  std::vector<Way> ways{kBackupNameTaken};
  if (::geteuid() != 0) ways.push_back(kReadOnlyFolder);
  for (Way way : ways) {
    SCOPED_TRACE(way == kBackupNameTaken ? "backup name taken" : "read-only folder");
    const std::string text = "; table\nMEMORY D01= 1\nMEMORY G54= (1,2,3)\n";
    Table t(text);
    const int64_t time_before = table_file_state.controller_table.last_write_time;
    if (way == kBackupNameTaken) {
      std::filesystem::create_directory(t.path + ".bak");
      t.dir.write("hanuc.ctl.bak/keep", "x");
    } else {
      std::filesystem::permissions(t.dir.path(),
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    om.radius[1] = 5.0f;
    om.work[1] = Vec3{9, 9, 9};
    std::string error;
    EXPECT_EQ(save_length_radius_offsets(0, &error), kControllerTableFailed);
    EXPECT_NE(error.find("hanuc.ctl"), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(save_work_offsets(&error), kControllerTableFailed);
    EXPECT_NE(error.find("hanuc.ctl"), std::string::npos) << error;
    std::filesystem::permissions(t.dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(t.text(), text);
    EXPECT_FALSE(std::filesystem::exists(t.path + ".new"));
    EXPECT_EQ(t.temporaries(), 0);
    if (way == kBackupNameTaken) {
      EXPECT_EQ(read_file(t.path + ".bak/keep"), "x");
    }
    EXPECT_EQ(table_file_state.controller_table.last_write_time, time_before);
  }
}

TEST(save_offsets, missing_table_is_reported_and_not_made) {
  start_fresh();
  TempDir dir;
  table_file_state.controller_table.path = dir.file("gone.ctl");
  om.radius[1] = 1.0f;
  std::string error;
  EXPECT_EQ(save_length_radius_offsets(0, &error), kControllerTableFailed);
  EXPECT_NE(error.find("gone.ctl"), std::string::npos);
  EXPECT_EQ(save_work_offsets(nullptr), kControllerTableFailed);
  EXPECT_FALSE(std::filesystem::exists(dir.file("gone.ctl")));
}

TEST(save_offsets, table_named_with_other_letter_case_is_rewritten_in_place) {
  start_fresh();
  TempDir dir;
  const std::string on_disk = dir.write("HANUC.CTL", "MEMORY D01= 1\n");
  table_file_state.controller_table.path = dir.file("hanuc.ctl");
  ASSERT_EQ(read_controller_table(), kControllerTableDone);
  om.radius[1] = 2.0f;
  ASSERT_EQ(save_length_radius_offsets(0), kControllerTableDone);
  EXPECT_EQ(read_file(on_disk), "MEMORY D01= 2.000000,0.000000\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("hanuc.ctl")));
}

// A link planted where the write-back puts its new text or its backup,
// pointing at someone else's file: both writers leave that file as it was,
// the table stays a file of its own with the new offsets, and the backup is
// a file holding the previous table.
TEST(save_offsets, a_link_planted_beside_the_table_is_never_written_through) {
  const std::string text = "MEMORY D01= 1\nMEMORY G54= (1,2,3)\n";
  for (const char* planted_name : {"hanuc.ctl.new", "hanuc.ctl.bak"}) {
    for (int writer : {0, 2}) {
      SCOPED_TRACE(std::string(planted_name) + (writer == 0 ? " D writer" : " work writer"));
      Table t(text);
      TempDir elsewhere;
      const std::string victim = elsewhere.write("victim.txt", "not yours");
      const std::string planted = t.dir.file(planted_name);
      ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
      om.radius[1] = 2.0f;
      om.work[1] = Vec3{4, 5, 6};
      std::string error;
      const int rc = writer == 2 ? save_work_offsets(&error) : save_length_radius_offsets(0, &error);
      ASSERT_EQ(rc, kControllerTableDone) << error;
      EXPECT_EQ(read_file(victim), "not yours");
      EXPECT_FALSE(std::filesystem::is_symlink(t.path));
      const std::string now = t.text();
      EXPECT_NE(now.find(writer == 2 ? "(4.000000,5.000000,6.000000)" : "D01= 2.000000"), std::string::npos)
          << now;
      if (std::string(planted_name) == "hanuc.ctl.bak") {
        EXPECT_FALSE(std::filesystem::is_symlink(planted));
        EXPECT_EQ(read_file(planted), text);
      } else {
        EXPECT_TRUE(std::filesystem::is_symlink(planted));
      }
    }
  }
}

// What a killed save left beside the table (a temporary, of the table or
// of another file, that nobody holds) goes with the next write-back; a
// temporary its live writer holds locked stays.
TEST(save_offsets, the_next_write_back_removes_the_dead_temporaries_of_its_folder) {
  Table t("MEMORY D01= 1\n");
  const std::string stale = t.dir.write(".hanuc.ctl.korvan-save.Old123", "left by a killed save");
  const std::string other = t.dir.write(".atc.ttl.korvan-save.Old123", "another file's");
  const std::string held = t.dir.write(".atc.ttl.korvan-save.Live12", "being written");
  std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  om.radius[1] = 2.0f;
  ASSERT_EQ(save_length_radius_offsets(0), kControllerTableDone);
  ::close(holder);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(read_file(held), "being written");
}

// --- work offsets

TEST(save_work_offsets, generic_dialect_forms) {
  Table t(
      "MEMORY EXOFS= (1,2,3)\n"
      "MEMORY G54= (-10,-20,-30)\n"
      "MEMORY WK3= (4,5,6)\n"
      "MEMORY WK8= (1,1,1)\n"
      "MEMORY WK201= (7,7,7)\n"
      "MEMORY G53= (8,8,8)\n"
      "MEMORY REF-PT1= (0,0,0)\n");
  om.work[0] = Vec3{};      // EXOFS lines are not rewritten
  om.work[1] = Vec3{-1.5, 0, 0};
  om.work[3] = Vec3{0, 0, 0.25};
  om.work[8] = Vec3{};      // dropped
  om.work[2] = Vec3{1, 2, 3};   // new: G55 in the generic dialect
  om.work[7] = Vec3{4, 5, 6};   // new: WK7, there is no G5 name
  om.work[200] = Vec3{0, 0, 1};
  ASSERT_EQ(save_work_offsets(), kControllerTableDone);
  EXPECT_EQ(t.text(),
            "MEMORY EXOFS= (1,2,3)\n"
            "MEMORY G54= (-1.500000,0.000000,0.000000)\n"
            "MEMORY WK3= (0.000000,0.000000,0.250000)\n"
            "MEMORY WK201= (7,7,7)\n"
            "MEMORY G53= (8,8,8)\n"
            "MEMORY REF-PT1= (0,0,0)\n"
            "MEMORY G55= (1.000000,2.000000,3.000000)\n"
            "MEMORY WK7= (4.000000,5.000000,6.000000)\n"
            "MEMORY WK200= (0.000000,0.000000,1.000000)\n");
}

TEST(save_work_offsets, other_dialects_append_wk_names) {
  Table t("PRODUCT= OSP\nMEMORY G59= (1,2,3)\n");
  om.work[6] = Vec3{3, 2, 1};
  om.work[1] = Vec3{1, 0, 0};
  ASSERT_EQ(save_work_offsets(), kControllerTableDone);
  EXPECT_EQ(t.text(),
            "PRODUCT= OSP\n"
            "MEMORY G59= (3.000000,2.000000,1.000000)\n"
            "MEMORY WK1= (1.000000,0.000000,0.000000)\n");
}

TEST(save_work_offsets, read_back_gives_the_saved_offsets) {
  Table t(kMixedTable);
  for (int n = 1; n < kWorkOffsetEntries; n += 7) om.work[n] = Vec3{n * 0.5, -n * 0.25, n * 1.0};
  om.work[1] = Vec3{};
  auto saved = om.work;
  saved[0] = Vec3{1, 2, 3};  // EXOFS stays as the table has it
  const auto saved_radius = om.radius;
  ASSERT_EQ(save_work_offsets(), kControllerTableDone);
  const std::string written = t.text();

  start_fresh();
  table_file_state.controller_table.path = t.path;
  ASSERT_EQ(read_controller_table(), kControllerTableDone);
  for (int n = 0; n < kWorkOffsetEntries; ++n) {
    ASSERT_DOUBLE_EQ(om.work[n].x, saved[n].x) << n;
    ASSERT_DOUBLE_EQ(om.work[n].y, saved[n].y) << n;
    ASSERT_DOUBLE_EQ(om.work[n].z, saved[n].z) << n;
  }
  EXPECT_EQ(om.radius, saved_radius);
  auto writer_line = [](const std::string& l) { return is_memory_of(l, {kMemoryWk, kMemoryG5}); };
  EXPECT_EQ(without(written, writer_line), without(kMixedTable, writer_line));
}

TEST(save_work_offsets, sample_table_round_trip) {
  TempDir here(true);
  Table t(read_file(sample_path("hanuc.ctl")));
  const auto work = om.work;
  ASSERT_EQ(save_work_offsets(), kControllerTableDone);
  ASSERT_EQ(save_length_radius_offsets(0), kControllerTableDone);
  ASSERT_EQ(save_length_radius_offsets(1), kControllerTableDone);
  // The sample is written in the writers' own forms: nothing changes.
  EXPECT_EQ(t.text(), read_file(sample_path("hanuc.ctl")));
  EXPECT_EQ(om.work[1].x, work[1].x);
}

TEST(save_length_radius_offsets, a_cleared_short_line_entry_stays_cleared) {
  Table t("D5= 1.5\nD50= 2\n");  // read by the constructor
  ASSERT_EQ(om.radius[5], 1.5f);
  om.radius[5] = 0.0f;
  ASSERT_EQ(save_length_radius_offsets(0), kControllerTableDone);
  EXPECT_EQ(t.text(), "MEMORY D50= 2.000000,0.000000\n");
  ASSERT_EQ(read_controller_table(), kControllerTableDone);
  EXPECT_EQ(om.radius[5], 0.0f);
  EXPECT_EQ(om.radius[50], 2.0f);
}

// --- numbers that must read back, and numbers that cannot be written

namespace {

// Values a writer must give back exactly through the reader. The float
// table holds what the D and H memories can hold.
const float kFloatValues[] = {
    0.0f, -0.0f, 1.0f / 3.0f, 1e-7f, 123456.789f, 1e15f, 0.1f, -2.5f, 16777217.0f,
    std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
    std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(), 1e-30f,
};
const double kDoubleValues[] = {
    0.0, -0.0, 1.0 / 3.0, 1e-7, 123456.789, 1e15, 0.1, -2.5, 1e300, -1e300,
    std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(), 9007199254740993.0,
};

bool same(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

// Every line of the text as the reader's 1024-byte buffer would take it
// whole: shorter than 1023 bytes with its line end.
void expect_lines_fit_the_reader(const std::string& text) {
  for (const std::string& l : lines_of(text)) EXPECT_LT(l.size(), 1023u) << l.substr(0, 60);
}

}  // namespace

TEST(save_length_radius_offsets, every_value_reads_back_exactly) {
  for (int kind : {0, 1}) {
    for (const char* type : {"A", "C"}) {
      SCOPED_TRACE(std::string(kind == 0 ? "D " : "H ") + type);
      Table t(std::string("TOOL OFFSET MEMORY= ") + type + "\n");
      auto& value = kind == 0 ? om.radius : om.length;
      auto& wear = kind == 0 ? om.radius_wear : om.length_wear;
      const std::size_t n = std::size(kFloatValues);
      for (std::size_t i = 0; i < n; ++i) {
        value[i + 1] = kFloatValues[i];
        wear[i + 1] = kFloatValues[n - 1 - i];  // every value also as a wear
        // A zero value with a zero wear is dropped; give the -0 a partner.
        value[i + 1 + n] = kFloatValues[i];
        wear[i + 1 + n] = 1.0f;
      }
      const auto saved_value = value;
      const auto saved_wear = wear;
      std::string error;
      ASSERT_EQ(save_length_radius_offsets(kind, &error), kControllerTableDone) << error;
      expect_lines_fit_the_reader(t.text());
      ASSERT_EQ(read_controller_table(), kControllerTableDone);
      const bool with_wear = std::string(type) != "A";
      for (int e = 1; e < kOffsetEntries; ++e) {
        // A written line gives the value with its sign; a dropped one (all
        // zero) gives +0, which is equal.
        if (value[e] != 0.0f || (with_wear && wear[e] != 0.0f)) {
          EXPECT_TRUE(same(value[e], saved_value[e])) << e << ": " << value[e] << " for " << saved_value[e];
        } else {
          EXPECT_EQ(value[e], saved_value[e]) << e;
        }
        if (with_wear) {
          EXPECT_TRUE(same(wear[e], saved_wear[e])) << e << ": " << wear[e] << " for " << saved_wear[e];
        }
      }
      EXPECT_TRUE(headless_ui().shown.empty()) << headless_ui().shown.front().text;
    }
  }
}

TEST(save_length_radius_offsets, keeps_six_decimals_where_they_suffice) {
  Table t("TOOL OFFSET MEMORY= C\n");
  om.radius[1] = 1.5f;
  om.radius[2] = 1.0f / 3.0f;
  om.radius[3] = 1e-7f;
  om.radius[4] = std::numeric_limits<float>::max();
  ASSERT_EQ(save_length_radius_offsets(0), kControllerTableDone);
  EXPECT_EQ(t.text(),
            "TOOL OFFSET MEMORY= C\n"
            "MEMORY D01= 1.500000,0.000000\n"
            "MEMORY D02= 0.33333334,0.000000\n"
            "MEMORY D03= 0.0000001,0.000000\n"
            "MEMORY D04= 3.4028235e+38,0.000000\n");
}

TEST(save_work_offsets, every_value_reads_back_exactly) {
  Table t("PRODUCT= OSP\n");  // WK names for every entry
  const std::size_t n = std::size(kDoubleValues);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t e = 1 + i * n + j;
      if (e >= kWorkOffsetEntries) break;
      om.work[e] = Vec3{kDoubleValues[i], kDoubleValues[j], i == j ? 1.0 : kDoubleValues[(i + j) % n]};
    }
  }
  const auto saved = om.work;
  std::string error;
  ASSERT_EQ(save_work_offsets(&error), kControllerTableDone) << error;
  expect_lines_fit_the_reader(t.text());
  ASSERT_EQ(read_controller_table(), kControllerTableDone);
  for (int e = 1; e < kWorkOffsetEntries; ++e) {
    if (saved[e] == Vec3{}) continue;  // dropped
    for (int a = 0; a < 3; ++a)
      EXPECT_TRUE(same(om.work[e][a], saved[e][a])) << e << "/" << a << ": " << om.work[e][a] << " for " << saved[e][a];
  }
  EXPECT_TRUE(headless_ui().shown.empty());
}

TEST(save_offsets, a_value_that_is_not_finite_fails_the_write_and_leaves_the_table) {
  const float kBad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()};
  const std::string text = "TOOL OFFSET MEMORY= C\nMEMORY D05= 1\nMEMORY H05= 2\nMEMORY G54= (1,2,3)\n";
  for (float bad : kBad) {
    SCOPED_TRACE(bad);
    struct Case {
      int kind;  // 0 D, 1 H, 2 work
      void (*spoil)(float);
      const char* named;
    } cases[] = {
        {0, [](float b) { om.radius[5] = b; }, "D05"},     // a line that is rewritten
        {0, [](float b) { om.radius_wear[7] = b; }, "D07"},  // an entry that is appended
        {1, [](float b) { om.length[300] = b; }, "H300"},
        {2, [](float b) { om.work[1].y = b; }, "G54"},
        {2, [](float b) { om.work[150].z = b; }, "WK150"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.named);
      Table t(text);
      om.radius[2] = 4.0f;  // a good change that must not land either
      c.spoil(bad);
      std::string error;
      const int rc = c.kind == 2 ? save_work_offsets(&error) : save_length_radius_offsets(c.kind, &error);
      EXPECT_EQ(rc, kControllerTableFailed);
      EXPECT_NE(error.find(c.named), std::string::npos) << error;
      EXPECT_NE(error.find("not a finite number"), std::string::npos) << error;
      EXPECT_EQ(t.text(), text);
      EXPECT_FALSE(std::filesystem::exists(t.path + ".new"));
      EXPECT_EQ(t.temporaries(), 0);
      EXPECT_FALSE(std::filesystem::exists(t.path + ".bak"));
    }
  }
}

TEST(read_controller_table, numbers_that_are_not_finite_are_refused_with_one_message) {
  reset_core_state();
  reset_platform_state();
  TempDir dir;
  table_file_state.controller_table.path = dir.write(
      "hanuc.ctl",
      "MEMORY D05= 1e39,0.5\n"        // beyond float32
      "MEMORY D06= 1.5,0.25\n"
      "MEMORY H03= 1,1e999\n"         // the wear
      "MEMORY F10= 1e99\n"
      "MEMORY WK3= (1,1e400,2)\n"
      "MEMORY G55= (-1e999,0,0)\n"
      "MEMORY EXOFS= (1,2,3)\n"
      "MEMORY REF-PT1= (1e99,0,0)\r\n"
      "D7= 1e50\n");
  om.feed[10] = 800.0f;           // kept across reads: a refused line keeps it
  om.ref_point[0].x = 4.0f;
  ASSERT_EQ(read_controller_table(), kControllerTableDone);
  EXPECT_EQ(om.radius[5], 0.0f);
  EXPECT_EQ(om.radius_wear[5], 0.0f);
  EXPECT_EQ(om.radius[6], 1.5f);
  EXPECT_EQ(om.radius_wear[6], 0.25f);
  EXPECT_EQ(om.length[3], 0.0f);
  EXPECT_EQ(om.length_wear[3], 0.0f);
  EXPECT_EQ(om.feed[10], 800.0f);
  EXPECT_EQ(om.work[3], Vec3{});
  EXPECT_EQ(om.work[2], Vec3{});
  EXPECT_EQ(om.work[0], (Vec3{1, 2, 3}));
  EXPECT_EQ(om.ref_point[0].x, 4.0f);
  EXPECT_EQ(om.ref_point[0].defined, 0);
  EXPECT_EQ(om.radius[7], 0.0f);
  for (int e = 0; e < kOffsetEntries; ++e) {
    ASSERT_TRUE(std::isfinite(om.radius[e]) && std::isfinite(om.radius_wear[e])) << e;
    ASSERT_TRUE(std::isfinite(om.length[e]) && std::isfinite(om.length_wear[e])) << e;
  }
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  const std::string& shown = headless_ui().shown[0].text;
  for (const char* line : {"MEMORY D05= 1e39,0.5", "MEMORY H03= 1,1e999", "MEMORY F10= 1e99", "MEMORY WK3=",
                           "MEMORY G55=", "MEMORY REF-PT1= (1e99,0,0)", "D7= 1e50"})
    EXPECT_NE(shown.find(line), std::string::npos) << line;
  EXPECT_EQ(shown.find("D06"), std::string::npos);
  EXPECT_EQ(shown.find('\r'), std::string::npos);
  EXPECT_EQ(headless_ui().shown[0].caption, "KORVAN2000");
}

// --- lines the writers do not own

TEST(save_offsets, a_last_line_ending_in_a_lone_cr_reads_the_same_after_a_rewrite) {
  // The reader keeps a lone CR at the end of the file's last line; a bare LF
  // appended after it would turn it into a CR LF line end, and the CR would
  // be gone from the line (here: from the controller's name).
  const std::string text = "UNIT= 1/1000\r\nMEMORY D01= 1\nNAME(MAX20)= MILL\r";
  for (int writer : {0, 1, 2}) {
    SCOPED_TRACE(writer);
    Table t(text);
    const std::string name_before = controller_settings.name;
    std::vector<std::string> before;
    {
      std::FILE* f = std::fopen(t.path.c_str(), "rb");
      std::string line;
      while (read_table_line(f, line)) before.push_back(line);
      std::fclose(f);
    }
    om.radius[9] = 2.0f;  // appended by the D writer
    om.length[9] = 2.0f;
    om.work[150] = Vec3{1, 1, 1};
    const int rc = writer == 2 ? save_work_offsets() : save_length_radius_offsets(writer);
    ASSERT_EQ(rc, kControllerTableDone);
    std::vector<std::string> after;
    {
      std::FILE* f = std::fopen(t.path.c_str(), "rb");
      std::string line;
      while (read_table_line(f, line)) after.push_back(line);
      std::fclose(f);
    }
    // Untouched lines read as before; the last one gains only its LF.
    ASSERT_GE(after.size(), before.size());
    for (std::size_t i = 0; i + 1 < before.size(); ++i) {
      if (writer == 0 && i == 1) continue;  // the D line, rewritten
      EXPECT_EQ(after[i], before[i]) << i;
    }
    EXPECT_EQ(after[before.size() - 1], before.back() + "\n");
    ASSERT_EQ(read_controller_table(), kControllerTableDone);
    EXPECT_EQ(controller_settings.name, name_before);
  }
}
