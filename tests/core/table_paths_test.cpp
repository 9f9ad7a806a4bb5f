/*
 * Pins down how a table's name becomes a path, from joining and splitting strings to the search
 * through several folders, and how a name is matched against a list of endings. The search depends
 * on what exists on disk, so those tests create real files in a temporary folder and reset the
 * global startup paths before and after.
 */
#include "core/table_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/state.h"
#include "platform/files.h"
#include "support/test_support.h"

TEST(path_helpers, join_directory_and_file_parts) {
  EXPECT_EQ(join_path("/a/b", "c.ttl"), "/a/b/c.ttl");
  EXPECT_EQ(join_path("/a/b/", "c.ttl"), "/a/b/c.ttl");
  // An empty directory adds no slash, which would turn the relative name into one at the root.
  EXPECT_EQ(join_path("", "c.ttl"), "c.ttl");
  // The slash stays with the directory, so both parts put together give the path again.
  EXPECT_EQ(get_directory_part("/a/b/c.nc"), "/a/b/");
  EXPECT_EQ(get_directory_part("c.nc"), "");
  EXPECT_EQ(get_file_name_part("/a/b/c.part.nc", 1), "c.part.nc");
  // With 0 the name is cut at its last dot, so "c.part" keeps its first one.
  EXPECT_EQ(get_file_name_part("/a/b/c.part.nc", 0), "c.part");
  // The dot in the folder name must not count as the start of an extension.
  EXPECT_EQ(get_file_name_part("/a.d/c", 0), "c");
  EXPECT_EQ(normalize_separators("sub\\atc.ttl"), "sub/atc.ttl");
}

class ResolveTablePath : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_startup_paths();
    ASSERT_EQ(::mkdir(dir_.file("tables").c_str(), 0755), 0);
    startup_paths.program_folder = dir_.path() + "/prog/";
  }
  void TearDown() override { reset_startup_paths(); }
  TempDir dir_{true};
};

TEST_F(ResolveTablePath, folder_then_current_then_program_folder) {
  dir_.write("tables/atc.ttl", "folder");
  dir_.write("cwd.ttl", "cwd");
  EXPECT_EQ(resolve_table_path(dir_.file("tables"), "atc.ttl"), dir_.file("tables") + "/atc.ttl");
  EXPECT_EQ(resolve_table_path(dir_.file("tables"), "cwd.ttl"), absolute_path("cwd.ttl"));
  // A name found nowhere still yields a path, in a program folder that was not even created here,
  // so a result doesn't mean that the file exists.
  EXPECT_EQ(resolve_table_path(dir_.file("tables"), "none.ttl"), dir_.path() + "/prog/none.ttl");
}

TEST_F(ResolveTablePath, name_with_a_folder_is_taken_as_given) {
  // The given folder is ignored, backslashes become slashes, and the relative name is resolved
  // against the current folder without the file existing.
  EXPECT_EQ(resolve_table_path("/elsewhere", "tables\\x.ctl"), dir_.file("tables/x.ctl"));
  EXPECT_EQ(resolve_table_path("/elsewhere", "/abs/x.ctl"), "/abs/x.ctl");
}

TEST_F(ResolveTablePath, letter_case_of_the_file_on_disk_is_found) {
  dir_.write("tables/ATC.TTL", "upper");
  EXPECT_EQ(resolve_table_path(dir_.file("tables"), "atc.ttl"), dir_.file("tables") + "/ATC.TTL");
}

// An empty item matches any text, so "DXF;" and "" accept everything. An item longer than the
// text, as "LONGER" against "x", is no match, and with enabled at 0 even a fitting ending gives 0.
TEST(match_extension_list, suffixes_and_empty_items) {
  struct Case {
    int enabled;
    const char* text;
    const char* list;
    int result;
  } cases[] = {
      {1, "part.igs", "DXF;IGS", 1}, {1, "PART.DXF", "DXF;IGS", 1}, {1, "part.stl", "DXF;IGS", 0},
      {1, "part.stl", "DXF;", 1},    {1, "part.stl", "", 1},        {1, "x", "LONGER", 0},
      {0, "part.igs", "IGS", 0},     {1, "a.stl", "DXF;;IGS", 1},   {1, "a.b", ".B", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_extension_list(c.enabled, c.text, c.list), c.result) << c.text << " " << c.list;
}
