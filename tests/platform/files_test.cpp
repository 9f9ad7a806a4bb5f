/*
 * Runs the file functions on real files in temporary folders and checks what is left on disk as
 * well as what is returned. A replacement is written to a temporary beside its target: begin opens
 * the stream, the test writes to it, and commit or abandon ends it. The failure tests look for an
 * error text that tells the failed step, the old bytes still at the target and no leftovers. An
 * injected fault is set through a plain function call and not on an object, so it must be cleared
 * or used up before the next operation.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/save_temporaries.h"
#include "support/test_support.h"

// The answer carries the name as stored on disk, not as asked for: atc.ttl gives ATC.TTL. Nothing
// found gives an empty string, also when the folder itself is missing.
TEST(find_file_ignore_case, exact_name_first_then_any_case) {
  TempDir dir;
  dir.write("ATC.TTL", "x");
  EXPECT_EQ(find_file_ignore_case(dir.file("ATC.TTL")), dir.file("ATC.TTL"));
  EXPECT_EQ(find_file_ignore_case(dir.file("atc.ttl")), dir.file("ATC.TTL"));
  EXPECT_EQ(find_file_ignore_case(dir.file("other.ttl")), "");
  EXPECT_EQ(find_file_ignore_case(dir.path() + "/nofolder/atc.ttl"), "");
  // This spelling equals no stored name, so the open works only if it ignores case too.
  std::FILE* f = open_for_reading(dir.file("Atc.Ttl"));
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

TEST(file_times, change_when_the_file_is_rewritten) {
  TempDir dir;
  std::string path = dir.write("a.ctl", "one");
  int64_t first = file_last_write_time(path);
  EXPECT_GT(first, 0);
  // UTIME_OMIT leaves the access time alone; only the second entry, the modification time, is set.
  // A fixed time makes the test independent of the clock's resolution.
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // Times are in nanoseconds, so 12345 s becomes 12345000000000. The int64_t operand is needed
  // because the product does not fit in a 32-bit int.
  EXPECT_EQ(file_last_write_time(path), int64_t{12345} * 1000000000);
  EXPECT_EQ(file_last_write_time(dir.file("missing")), 0);
  // A missing file has size -1 and not 0, since 0 is the size of an empty file that exists.
  EXPECT_EQ(file_size(path), 3);
  EXPECT_EQ(file_size(dir.file("missing")), -1);
}

TEST(replace_file_atomically, writes_whole_contents) {
  TempDir dir;
  std::string path = dir.write("k.ini", "old");
  ASSERT_TRUE(replace_file_atomically(path, "new contents"));
  EXPECT_EQ(read_file(path), "new contents");
}

TEST(replace_file_keeping_backup, keeps_the_previous_file_as_bak) {
  TempDir dir;
  std::string path = dir.write("t.ctl", "first");
  // An older backup must not block the replacement: it is overwritten, so .bak holds "first" and
  // "stale" is gone.
  dir.write("t.ctl.bak", "stale");
  ASSERT_TRUE(replace_file_keeping_backup(path, "second"));
  EXPECT_EQ(read_file(path), "second");
  EXPECT_EQ(read_file(path + ".bak"), "first");
  EXPECT_FALSE(file_exists(path + ".new"));
  // Nothing else is left beside the two.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no fixed order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"t.ctl", "t.ctl.bak"}));
}

TEST(replace_file_keeping_backup, failure_leaves_the_original_in_place) {
  TempDir dir;
  // A name so long that its temporary's name is longer than a file name
  // may be makes the write fail (for root as well).
  std::string path = dir.write(std::string(240, 't') + ".ctl", "precious");
  // The target's own name has 244 bytes, which fits the usual limit of 255, so the original can be
  // written while its temporary cannot.
  std::string error;
  EXPECT_FALSE(replace_file_keeping_backup(path, "lost?", &error));
  EXPECT_NE(error.find("cannot create a temporary beside " + path), std::string::npos) << error;
  EXPECT_EQ(read_file(path), "precious");
  // With .bak the name would have 248 bytes and still fit, so it is not the name's length that
  // keeps a backup from being here.
  EXPECT_FALSE(file_exists(path + ".bak"));
}

TEST(file_replacement, commit_replaces_and_abandon_keeps_the_target) {
  TempDir dir;
  const std::string path = dir.write("model.dmf", "old");
  FileReplacement r;
  ASSERT_TRUE(begin_file_replacement(path, r));
  ASSERT_NE(r.stream, nullptr);
  // Beside the target, in the save temporaries' form.
  EXPECT_EQ(r.temporary_path.rfind(dir.path() + "/", 0), 0u);
  // The folder and its slash are cut off, leaving the bare file name for the check.
  EXPECT_TRUE(is_save_temporary_of(r.temporary_path.substr(dir.path().size() + 1), "model.dmf"))
      << r.temporary_path;
  std::fputs("half", r.stream);
  // Abandoning clears the stream and the half-written text never reaches the target. The same
  // object can then begin another replacement.
  abandon_file_replacement(r);
  EXPECT_EQ(r.stream, nullptr);
  EXPECT_EQ(read_file(path), "old");
  ASSERT_TRUE(begin_file_replacement(path, r));
  // Copied before the commit, so that the later check does not depend on what the commit leaves in
  // r.
  const std::string temporary = r.temporary_path;
  std::fputs("new contents", r.stream);
  std::string error;
  ASSERT_TRUE(commit_file_replacement(r, &error)) << error;
  EXPECT_EQ(read_file(path), "new contents");
  EXPECT_FALSE(file_exists(temporary));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The umask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The result has the permissions of an ordinary new file: with a umask of 022 that is 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // A finished replacement cannot be committed a second time.
  EXPECT_FALSE(commit_file_replacement(r, &error));
  EXPECT_FALSE(begin_file_replacement(dir.file("no/such/folder/x"), r, &error));
  EXPECT_NE(error.find("cannot create a temporary"), std::string::npos);
}

TEST(file_replacement, a_failed_write_leaves_the_target) {
  // Writes to /dev/full fail as on a disk without space. Not every system has the device, hence
  // the skip.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string path = dir.write("model.dmf", "old");
  FileReplacement r;
  ASSERT_TRUE(begin_file_replacement(path, r));
  const std::string temporary = r.temporary_path;
  // The stream now writes to a full device: the commit must notice.
  std::FILE* full = std::freopen("/dev/full", "wb", r.stream);
  ASSERT_NE(full, nullptr);
  r.stream = full;
  // So short a text can stay in the stream's buffer and fputs can succeed; the error then shows
  // only when the commit flushes.
  std::fputs("never stored", r.stream);
  std::string error;
  EXPECT_FALSE(commit_file_replacement(r, &error));
  EXPECT_NE(error.find("cannot"), std::string::npos);
  EXPECT_EQ(read_file(path), "old");
  EXPECT_FALSE(file_exists(temporary));
}

TEST(program_folder, ends_in_a_slash) {
  std::string folder = program_folder();
  // Must stop the test here, because back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
}

TEST(create_file_exclusive, makes_only_what_is_not_there_and_probe_tells_missing_from_failed) {
  TempDir dir;
  const std::string file = dir.file("hand.txt");
  EXPECT_EQ(probe_file(file), kFileMissing);
  EXPECT_EQ(create_file_exclusive(file), kFileCreated);
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(probe_file(file), kFilePresent);
  // A file that is there keeps what it holds.
  dir.write("other.txt", "still writing");
  EXPECT_EQ(create_file_exclusive(dir.file("other.txt")), kFilePresent);
  EXPECT_EQ(read_file(dir.file("other.txt")), "still writing");
  // A name under a file is neither there nor missing: the look failed.
  EXPECT_EQ(probe_file(dir.file("other.txt/x")), kFileFailed);
  EXPECT_EQ(create_file_exclusive(dir.file("other.txt/x")), kFileFailed);
  EXPECT_EQ(create_file_exclusive(""), kFileFailed);
}

// ---------------------------------------------------------------------------
// A link planted at an output's name, and a failure of each step

namespace {

// The entries of a folder other than `keep`: what a failed step left.
std::vector<std::string> entries_besides(const std::string& folder, const std::string& keep) {
  std::vector<std::string> left;
  // The order is left as it comes, which is enough for a caller that only asks whether the list is
  // empty.
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename() != keep) left.push_back(e.path().filename().string());
  return left;
}

}  // namespace

TEST(open_appended_file, appends_and_refuses_a_link_at_its_name) {
  TempDir dir;
  const std::string log = dir.write("korvan.log", "old\n");
  std::FILE* f = open_appended_file(log);
  ASSERT_NE(f, nullptr);
  std::fputs("new\n", f);
  // The text may reach the file only on closing, so the close is checked before the file is read.
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(read_file(log), "old\nnew\n");
  struct stat st {};
  const std::string fresh = dir.file("fresh.log");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  f = open_appended_file(fresh);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // A new log starts from 0644, not 0666 as a replaced file does, so the group cannot write to it
  // even under a umask of 002.
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

  const std::string victim = dir.write("victim", "mine\n");
  const std::string link = dir.file("linked.log");
  // The link's text is relative and is resolved from the link's own folder, so it leads to the
  // victim file.
  ASSERT_EQ(::symlink("victim", link.c_str()), 0);
  std::string error;
  EXPECT_EQ(open_appended_file(link, &error), nullptr);
  EXPECT_NE(error.find(link), std::string::npos) << error;
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  // An open that followed the link would have added to this file or could have changed it.
  EXPECT_EQ(read_file(victim), "mine\n");
}

TEST(file_replacement, a_link_at_the_target_is_replaced_by_the_file) {
  TempDir dir;
  const std::string victim = dir.write("victim", "mine\n");
  const std::string path = dir.file("height.txt");
  ASSERT_EQ(::symlink("victim", path.c_str()), 0);
  FileReplacement r;
  ASSERT_TRUE(begin_file_replacement(path, r));
  std::fputs("report\n", r.stream);
  // Unlike appending, replacing does not refuse a link: the new file takes over the name and the
  // link's target is not touched.
  ASSERT_TRUE(commit_file_replacement(r));
  EXPECT_EQ(read_file(victim), "mine\n");
  struct stat st {};
  // lstat looks at the name itself. stat would follow a link that still stood there and report a
  // regular file as well.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(path), "report\n");
}

TEST(fail_file_step, each_step_failing_keeps_the_old_file_and_leaves_no_temporary) {
  struct Case {
    int step;
    const char* said;
  };
  const Case cases[] = {{kFileStepOpen, "cannot create a temporary"},
                        {kFileStepWrite, "cannot write"},
                        {kFileStepSync, "cannot sync"},
                        {kFileStepRename, "cannot replace"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    TempDir dir;
    const std::string path = dir.write("out.txt", "old");
    // Set before begin, so that the fault can strike at whichever step it names.
    fail_file_step(c.step);
    FileReplacement r;
    std::string error;
    // A failed open shows in begin and skips the block; the three later steps let begin pass and
    // fail in the commit. Both ways fill the same error text.
    if (begin_file_replacement(path, r, &error)) {
      std::fputs("new", r.stream);
      EXPECT_FALSE(commit_file_replacement(r, &error));
    }
    // Cleared before the checks, so that a fault which did not strike cannot leak into the next
    // case.
    fail_file_step(kFileStepNone);
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    EXPECT_EQ(read_file(path), "old");
    EXPECT_TRUE(entries_besides(dir.path(), "out.txt").empty());
  }
  TempDir dir;
  const std::string log = dir.write("korvan.log", "old\n");
  fail_file_step(kFileStepOpen);
  std::string error;
  EXPECT_EQ(open_appended_file(log, &error), nullptr);
  EXPECT_NE(error.find(log), std::string::npos) << error;
  EXPECT_EQ(read_file(log), "old\n");
  // The fault is spent: the next open goes through.
  std::FILE* f = open_appended_file(log);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}
