// The temporaries of a save: a link planted where a temporary or the backup
// goes is never written through, and the leftovers of a killed save in a
// folder are cleared by its next save of any file while a live writer's
// temporary and every other file is kept.
#include "platform/save_temporaries.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The next save of any file in a folder clears what a killed save left
// there (a temporary, of any file, whose lock nobody holds), however young,
// and nothing else.
TEST(save_temporaries, the_next_save_in_the_folder_removes_every_unlocked_temporary) {
  for (SavePath p : {kAtomically, kStream, kKeepingBackup}) {
    SCOPED_TRACE(save_path_name(p));
    TempDir dir, elsewhere;
    const std::string target = dir.write("k.ini", "old");
    const std::string locked = dir.write(".k.ini.korvan-save.Lock12", "held");
    age(locked, kHour);
    const int holder = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const std::string other_locked = dir.write(".other.dmf.korvan-save.Lock12", "held too");
    const int other_holder = ::open(other_locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other_holder, 0);
    ASSERT_EQ(::flock(other_holder, LOCK_EX), 0);
    // Temporaries nobody holds, of this file and of others, old and new.
    const std::vector<std::string> dead_names = {
        ".k.ini.korvan-save.Old123",       ".k.ini.korvan-save.New123",  // just made by hand
        ".other.ini.korvan-save.Old123",   // another target's
        "..k.ini.korvan-save.Old123",      // the target ".k.ini"'s
        ".xk.ini.korvan-save.Old123",      ".K.INI.korvan-save.Old123",
        ".a.korvan-save.abcDEF",
    };
    for (std::size_t i = 0; i < dead_names.size(); ++i) {
      const std::string path = dir.write(dead_names[i], "left by a killed save");
      if (i % 2 == 0) age(path, kHour);
    }
    // Not temporaries: kept.
    const std::vector<std::string> kept_names = {
        ".k.ini.korvan-save.Old12",       // one character short
        ".k.ini.korvan-save.Old1234",     // one too many
        ".k.ini.korvan-save.Ol-123",      // not a random part's letter
        "k.ini.korvan-save.Old123",       // no leading dot
        ".k.ini.korvan-sav.Old123",
        "..korvan-save.Old123",           // no file's name
        "k.ini.Old123",
    };
    for (const std::string& name : kept_names) age(dir.write(name, "keep"), kHour);
    // A folder and a link under a temporary's name are not followed or removed.
    const std::string folder = dir.file(".k.ini.korvan-save.Dir123");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string victim = elsewhere.write("victim.txt", "not yours");
    // Nor is a FIFO opened (that would wait for a writer).
    const std::string fifo = dir.file(".k.ini.korvan-save.Fifo12");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string link = dir.file(".k.ini.korvan-save.Lnk123");
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);

    std::string error;
    ASSERT_TRUE(save(p, target, "new contents", &error)) << error;
    ::close(holder);
    ::close(other_holder);

    EXPECT_EQ(read_file(target), "new contents");
    for (const std::string& name : dead_names) EXPECT_FALSE(file_exists(dir.file(name))) << name << " is left";
    EXPECT_EQ(read_file(locked), "held");
    EXPECT_EQ(read_file(other_locked), "held too");
    for (const std::string& name : kept_names) EXPECT_EQ(read_file(dir.file(name)), "keep") << name;
    struct stat st;
    EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(directory_exists(folder));
    EXPECT_TRUE(is_symlink(link));
    EXPECT_EQ(link_target(link), victim);
    EXPECT_EQ(read_file(victim), "not yours");
  }
}

// A process killed while it writes a save leaves its temporary unlocked:
// the next save of another file in that folder removes it at once. A live
// writer's temporary, in this process or another, is kept.
TEST(save_temporaries, a_killed_writers_temporary_goes_with_the_next_save_in_its_folder) {
  TempDir dir;
  const std::string killed_target = dir.write("killed.dmf", "old");
  const std::string live_target = dir.write("live.dmf", "old");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Begins a save, says where, and dies without finishing it.
    FileReplacement r;
    if (!begin_file_replacement(killed_target, r)) ::_exit(1);
    std::fputs("half", r.stream);
    std::fflush(r.stream);
    const std::string& path = r.temporary_path;
    if (::write(ready[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) ::_exit(2);
    ::_exit(0);
  }
  ::close(ready[1]);
  char buffer[4096];
  const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
  ::close(ready[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_GT(n, 0);
  const std::string killed_temporary(buffer, static_cast<std::size_t>(n));
  ASSERT_TRUE(file_exists(killed_temporary));

  FileReplacement live;
  ASSERT_TRUE(begin_file_replacement(live_target, live));
  std::fputs("live", live.stream);
  const std::string other = dir.file("other.txt");
  std::string error;
  ASSERT_TRUE(replace_file_atomically(other, "other", &error)) << error;
  EXPECT_FALSE(file_exists(killed_temporary)) << "the killed save's temporary is left";
  EXPECT_TRUE(file_exists(live.temporary_path)) << "a live writer's temporary went";
  EXPECT_EQ(read_file(killed_target), "old");
  ASSERT_TRUE(commit_file_replacement(live, &error)) << error;
  EXPECT_EQ(read_file(live_target), "live");
  EXPECT_EQ(read_file(other), "other");
  EXPECT_TRUE(temporaries_of(dir, "killed.dmf").empty());
  EXPECT_TRUE(temporaries_of(dir, "live.dmf").empty());
}

// A written temporary whose descriptor is closed, waiting for its rename
// (a backup is made in between), is still locked: another save in the
// folder keeps it, and the rename then finds it.
TEST(save_temporaries, a_written_temporary_stays_locked_until_its_rename) {
  TempDir dir;
  const std::string target = dir.write("t.ini", "old");
  SaveTemporary temporary;
  std::string error;
  ASSERT_TRUE(create_save_temporary(target, temporary, &error)) << error;
  ASSERT_TRUE(write_save_temporary(temporary, "written", &error)) << error;
  EXPECT_EQ(temporary.fd, -1);
  const int probe = ::open(temporary.path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the written temporary is not locked";
  ::close(probe);
  // Two saves: each looks the held locks over more than once.
  ASSERT_TRUE(replace_file_atomically(dir.file("u.ini"), "u", &error)) << error;
  ASSERT_TRUE(replace_file_keeping_backup(dir.file("u.ini"), "u1", &error)) << error;
  EXPECT_EQ(remove_dead_save_temporaries(target), 0);
  ASSERT_TRUE(file_exists(temporary.path));
  ASSERT_EQ(::rename(temporary.path.c_str(), target.c_str()), 0);
  EXPECT_EQ(read_file(target), "written");
  // Once renamed, the next save gives the lock up and leaves nothing behind.
  ASSERT_TRUE(replace_file_atomically(dir.file("u.ini"), "u2", &error)) << error;
  EXPECT_TRUE(temporaries_of(dir, "t.ini").empty());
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
