// The temporaries of a save: a link planted where a temporary or the backup
// goes is never written through, and the leftovers of a killed save of the
// same file are cleared by its next save while every other file is kept.
#include "platform/save_temporaries.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/state.h"
#include "support/test_support.h"

namespace {

// The ways a file is saved; every one goes through a temporary.
enum SavePath { kAtomically, kStream, kKeepingBackup };

const char* save_path_name(SavePath p) {
  switch (p) {
    case kAtomically: return "replace_file_atomically";
    case kStream: return "begin/commit_file_replacement";
    case kKeepingBackup: return "replace_file_keeping_backup";
  }
  return "?";
}

bool save(SavePath p, const std::string& path, const std::string& contents, std::string* error) {
  switch (p) {
    case kAtomically: return replace_file_atomically(path, contents, error);
    case kKeepingBackup: return replace_file_keeping_backup(path, contents, error);
    case kStream: {
      FileReplacement r;
      if (!begin_file_replacement(path, r, error)) return false;
      std::fputs(contents.c_str(), r.stream);
      return commit_file_replacement(r, error);
    }
  }
  return false;
}

bool is_symlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_regular(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string link_target(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// Sets a name's last-write time `seconds` back from now, without following
// a link.
void age(const std::string& path, long seconds) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

constexpr long kHour = 3600;

// The save temporaries of `name` in a folder.
std::vector<std::string> temporaries_of(const TempDir& dir, const std::string& name) {
  std::vector<std::string> found;
  DIR* listing = ::opendir(dir.path().c_str());
  if (!listing) return found;
  while (const struct dirent* e = ::readdir(listing))
    if (is_save_temporary_of(e->d_name, name)) found.push_back(e->d_name);
  ::closedir(listing);
  return found;
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

// A link at a name the save may use, pointing at a file of someone else's:
// after the save the other file holds what it held, the target holds the
// new contents as a file of its own, and the planted link is left alone
// (except the backup's name, which then holds the previous table).
TEST(save_temporaries, a_planted_link_is_never_written_through) {
  struct Case {
    SavePath path;
    std::string planted;  // the name beside "k.ini" where the link goes
  } const cases[] = {
      {kAtomically, "k.ini.tmp" + std::to_string(::getpid())},
      {kKeepingBackup, "k.ini.new"},
      {kKeepingBackup, "k.ini.bak"},
      {kAtomically, ".k.ini.korvan-save.Ab12Cd"},
      {kStream, ".k.ini.korvan-save.Ab12Cd"},
      {kKeepingBackup, ".k.ini.korvan-save.Ab12Cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(save_path_name(c.path)) + " with a link at " + c.planted);
    reset_platform_state();
    // The next save tries this random part first: a name of the new form
    // that somebody guessed.
    save_temporary_script.random_parts = {"Ab12Cd"};
    TempDir dir, elsewhere;
    const std::string victim = elsewhere.write("victim.txt", "not yours");
    const std::string target = dir.write("k.ini", "old");
    const std::string planted = dir.file(c.planted);
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    std::string error;
    ASSERT_TRUE(save(c.path, target, "new contents", &error)) << error;
    EXPECT_EQ(read_file(victim), "not yours");
    EXPECT_TRUE(is_regular(target));
    EXPECT_EQ(read_file(target), "new contents");
    if (c.planted == "k.ini.bak") {
      EXPECT_TRUE(is_regular(planted));
      EXPECT_EQ(read_file(planted), "old");
    } else {
      EXPECT_TRUE(is_symlink(planted));
      EXPECT_EQ(link_target(planted), victim);
    }
    EXPECT_TRUE(save_temporary_script.random_parts.empty()) << "the guessed name was not tried";
    const std::vector<std::string> left = temporaries_of(dir, "k.ini");
    EXPECT_EQ(left.size(), c.planted.rfind(".k.ini.korvan-save.", 0) == 0 ? 1u : 0u);
  }
  reset_platform_state();
}

// The next save of a file clears what a killed save of that same file left
// (an old temporary that nobody holds) and nothing else.
TEST(save_temporaries, the_next_save_removes_only_stale_unlocked_temporaries_of_its_file) {
  for (SavePath p : {kAtomically, kStream, kKeepingBackup}) {
    SCOPED_TRACE(save_path_name(p));
    TempDir dir, elsewhere;
    const std::string target = dir.write("k.ini", "old");
    const std::string stale = dir.write(".k.ini.korvan-save.Old123", "left by a killed save");
    age(stale, kHour);
    const std::string fresh = dir.write(".k.ini.korvan-save.New123", "being written");
    const std::string locked = dir.write(".k.ini.korvan-save.Lock12", "held");
    age(locked, kHour);
    const int holder = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Old, but not temporaries of k.ini.
    const std::vector<std::string> kept_names = {
        ".other.ini.korvan-save.Old123",  // another target's
        "..k.ini.korvan-save.Old123",     // the target ".k.ini"'s
        ".xk.ini.korvan-save.Old123",
        ".k.ini.korvan-save.Old12",       // one character short
        ".k.ini.korvan-save.Old1234",     // one too many
        ".k.ini.korvan-save.Ol-123",      // not a random part's letter
        "k.ini.korvan-save.Old123",       // no leading dot
        ".k.ini.korvan-sav.Old123",
        ".K.INI.korvan-save.Old123",      // another name on this file system
        "k.ini.Old123",
    };
    for (const std::string& name : kept_names) age(dir.write(name, "keep"), kHour);
    // A folder and a link under a temporary's name are not followed or removed.
    const std::string folder = dir.file(".k.ini.korvan-save.Dir123");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    age(folder, kHour);
    const std::string victim = elsewhere.write("victim.txt", "not yours");
    age(victim, kHour);
    // Nor is a FIFO opened (that would wait for a writer).
    const std::string fifo = dir.file(".k.ini.korvan-save.Fifo12");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    age(fifo, kHour);
    // Just past the age limit goes, just short of it stays.
    const long limit = kStaleSaveTemporaryMinutes * 60L;
    const std::string past = dir.write(".k.ini.korvan-save.Past12", "old enough");
    age(past, limit + 60);
    const std::string short_of = dir.write(".k.ini.korvan-save.Short1", "too young");
    age(short_of, limit - 60);
    const std::string link = dir.file(".k.ini.korvan-save.Lnk123");
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    age(link, kHour);

    std::string error;
    ASSERT_TRUE(save(p, target, "new contents", &error)) << error;
    ::close(holder);

    EXPECT_EQ(read_file(target), "new contents");
    EXPECT_FALSE(file_exists(stale)) << "a stale temporary is left";
    EXPECT_EQ(read_file(fresh), "being written");
    EXPECT_EQ(read_file(locked), "held");
    for (const std::string& name : kept_names) EXPECT_EQ(read_file(dir.file(name)), "keep") << name;
    EXPECT_FALSE(file_exists(past));
    EXPECT_EQ(read_file(short_of), "too young");
    struct stat st;
    EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(directory_exists(folder));
    EXPECT_TRUE(is_symlink(link));
    EXPECT_EQ(link_target(link), victim);
    EXPECT_EQ(read_file(victim), "not yours");
  }
}

// The temporary has the form and the lock a later save relies on: it is
// beside the target, named for it, and locked while it is written, so that
// save's clearing passes it by however old it is.
TEST(save_temporaries, a_temporary_being_written_is_locked_and_survives_another_save) {
  TempDir dir;
  const std::string target = dir.write("model.dmf", "old");
  FileReplacement r;
  ASSERT_TRUE(begin_file_replacement(target, r));
  const std::string name = r.temporary_path.substr(dir.path().size() + 1);
  EXPECT_EQ(r.temporary_path, dir.file(name));
  EXPECT_TRUE(is_save_temporary_of(name, "model.dmf")) << name;
  const int probe = ::open(r.temporary_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the temporary is not locked";
  ::close(probe);
  std::fputs("stream", r.stream);
  age(r.temporary_path, kHour);  // a save that stalled
  ASSERT_TRUE(replace_file_atomically(target, "other save"));
  EXPECT_TRUE(file_exists(r.temporary_path));
  std::string error;
  ASSERT_TRUE(commit_file_replacement(r, &error)) << error;
  EXPECT_EQ(read_file(target), "stream");
  EXPECT_TRUE(temporaries_of(dir, "model.dmf").empty());
}

// Every save gives a new file the permissions an ordinary create would
// (0666 less the umask); the backup keeps the previous file's own.
TEST(save_temporaries, the_saved_file_gets_the_permissions_of_an_ordinary_create) {
  const mode_t before = ::umask(027);
  for (SavePath p : {kAtomically, kStream, kKeepingBackup}) {
    SCOPED_TRACE(save_path_name(p));
    TempDir dir;
    const std::string target = dir.write("k.ini", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    std::string error;
    ASSERT_TRUE(save(p, target, "new", &error)) << error;
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (p == kKeepingBackup) {
      ASSERT_EQ(::stat((target + ".bak").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0604u);
    }
  }
  ::umask(before);
  EXPECT_EQ(current_umask(), before);
}

// A write that fails half-way (here the file size limit) leaves the target
// as it was and no temporary beside it.
TEST(save_temporaries, a_failed_write_leaves_the_target_and_no_temporary) {
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const std::string big(64 * 1024, 'x');
  for (SavePath p : {kAtomically, kStream, kKeepingBackup}) {
    SCOPED_TRACE(save_path_name(p));
    TempDir dir;
    const std::string target = dir.write("k.ini", "old");
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool saved = save(p, target, big, &error);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("cannot"), std::string::npos) << error;
    EXPECT_EQ(read_file(target), "old");
    EXPECT_TRUE(temporaries_of(dir, "k.ini").empty());
    EXPECT_FALSE(file_exists(target + ".bak"));
  }
  ::sigaction(SIGXFSZ, &previous, nullptr);
}
