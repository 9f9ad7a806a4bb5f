// Creation, writing and clearing of save temporaries. Every look into the
// folder is made relative to one descriptor of it, without following
// links, so a name swapped for a link between two steps is not followed
// either; a temporary is removed only while this process holds its lock,
// which its writer holds from its creation until its rename.
#include "platform/save_temporaries.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <utility>

#include "platform/text.h"

SaveTemporaryScript save_temporary_script;

void reset_save_temporaries() { save_temporary_script = SaveTemporaryScript{}; }

namespace {

constexpr char kRandomLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names tried before giving up: only names somebody else holds are retried,
// and with 62^6 random parts a run of taken ones means a flood.
constexpr int kNameAttempts = 100;

struct TargetName {
  std::string folder;  // the folder to open ("." or "/" included)
  std::string prefix;  // the target's path up to and including its last '/'
  std::string name;    // the target's file name, empty when the path has none
};

TargetName split_target(const std::string& target) {
  TargetName t;
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) {
    t.folder = ".";
    t.name = target;
  } else {
    t.folder = slash == 0 ? std::string("/") : target.substr(0, slash);
    t.prefix = target.substr(0, slash + 1);
    t.name = target.substr(slash + 1);
  }
  return t;
}

std::string describe_errno(const char* what, const std::string& path, int code) {
  return format_c("%s %s: %s", what, path.c_str(), std::strerror(code));
}

bool is_random_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string next_random_part() {
  if (!save_temporary_script.random_parts.empty()) {
    std::string part = save_temporary_script.random_parts.front();
    save_temporary_script.random_parts.erase(save_temporary_script.random_parts.begin());
    return part;
  }
  // 64 random bits give the six letters (62^6 < 2^36). Without the
  // kernel's random source the clock and a counter still give a new name
  // each time; O_EXCL, not the name, is what makes the file ours.
  static uint64_t counter = 0;
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
           (static_cast<uint64_t>(::getpid()) << 44) ^ (++counter * 0x9E3779B97F4A7C15ull);
  }
  const uint64_t letters = sizeof kRandomLetters - 1;
  std::string part(kSaveTemporaryRandomLength, 'A');
  for (char& c : part) {
    c = kRandomLetters[bits % letters];
    bits /= letters;
  }
  return part;
}

// Whether `entry` has the form of any file's temporary:
// ".<name>.korvan-save.XXXXXX" with a name of at least one byte.
bool is_any_save_temporary(const std::string& entry) {
  const std::size_t marker = sizeof kSaveTemporaryMarker - 1;
  if (entry.size() < 2 + marker + kSaveTemporaryRandomLength || entry[0] != '.') return false;
  return is_save_temporary_of(entry, entry.substr(1, entry.size() - 1 - marker - kSaveTemporaryRandomLength));
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes `entry` of the folder `dir` when it is a regular file whose lock
// nobody holds: its writer is gone. The lock is tested on a descriptor
// opened without following links and without blocking (a FIFO put there
// would otherwise hang the open), and only when it is the same file the
// look found, still under that name once locked.
bool remove_if_dead(int dir, const char* entry) {
  struct stat seen;
  if (::fstatat(dir, entry, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) return false;
  const int fd = ::openat(dir, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat opened, named;
  bool removed = false;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && same_file(opened, seen) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dir, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(named, opened)) {
    removed = ::unlinkat(dir, entry, 0) == 0;
  }
  ::close(fd);
  return removed;
}

// The locks of this process's own temporaries, each held by a second
// descriptor until its name is gone (renamed over its target or removed):
// a save closes its descriptor before the rename, and a sweep in between,
// of this process or another, must still find the writer alive.
struct HeldLock {
  int fd = -1;
  struct stat file {};
  std::string path;
};
std::mutex held_locks_mutex;
std::vector<HeldLock> held_locks;

void hold_lock(int fd, const std::string& path) {
  HeldLock h;
  if (::fstat(fd, &h.file) != 0) return;
  h.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (h.fd < 0) return;
  h.path = path;
  const std::lock_guard<std::mutex> guard(held_locks_mutex);
  held_locks.push_back(std::move(h));
}

// Gives up the locks whose temporary no longer stands under its name.
void release_finished_locks() {
  const std::lock_guard<std::mutex> guard(held_locks_mutex);
  std::size_t kept = 0;
  for (HeldLock& h : held_locks) {
    struct stat now;
    if (::lstat(h.path.c_str(), &now) == 0 && same_file(now, h.file)) {
      if (&held_locks[kept] != &h) held_locks[kept] = std::move(h);
      ++kept;
    } else {
      ::close(h.fd);
    }
  }
  held_locks.resize(kept);
}

// Locks a temporary just made at `path`. False when a sweep got to it
// first (it holds the lock, or already removed the name): the caller drops
// it and tries another name. A file system without locks still gets its
// save.
bool lock_new_temporary(int fd, const std::string& path) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  struct stat mine, named;
  return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(mine, named);
}

}  // namespace

bool is_save_temporary_of(const std::string& entry, const std::string& target_name) {
  const std::size_t marker = sizeof kSaveTemporaryMarker - 1;
  const std::size_t head = 1 + target_name.size() + marker;
  if (target_name.empty() || entry.size() != head + kSaveTemporaryRandomLength) return false;
  if (entry[0] != '.' || entry.compare(1, target_name.size(), target_name) != 0) return false;
  if (entry.compare(1 + target_name.size(), marker, kSaveTemporaryMarker) != 0) return false;
  for (std::size_t i = head; i < entry.size(); ++i)
    if (!is_random_letter(entry[i])) return false;
  return true;
}

int remove_dead_save_temporaries(const std::string& target) {
  const TargetName t = split_target(target);
  const int dir = ::open(t.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  DIR* listing = ::fdopendir(dir);
  if (!listing) {
    ::close(dir);
    return 0;
  }
  int removed = 0;
  while (const struct dirent* e = ::readdir(listing)) {
    if (is_any_save_temporary(e->d_name) && remove_if_dead(dir, e->d_name)) ++removed;
  }
  ::closedir(listing);  // closes `dir` as well
  return removed;
}

bool create_save_temporary(const std::string& target, SaveTemporary& temporary, std::string* error) {
  discard_save_temporary(temporary);
  const TargetName t = split_target(target);
  if (t.name.empty()) {
    if (error) *error = "cannot create a temporary beside " + target + ": the path names no file";
    return false;
  }
  release_finished_locks();
  remove_dead_save_temporaries(target);
  int failure = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && failure == EEXIST; ++attempt) {
    const std::string path = t.prefix + "." + t.name + kSaveTemporaryMarker + next_random_part();
    // O_EXCL with O_CREAT refuses any name that exists, a link included;
    // O_NOFOLLOW says the same once more. 0666 lets the umask (and a
    // default ACL of the folder) decide, as for any new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      failure = errno;
      continue;
    }
    if (!lock_new_temporary(fd, path)) {
      ::close(fd);
      continue;  // failure stays EEXIST: the next name is tried
    }
    hold_lock(fd, path);
    temporary.fd = fd;
    temporary.path = path;
    return true;
  }
  if (error) *error = describe_errno("cannot create a temporary beside", target, failure);
  return false;
}

bool write_save_temporary(SaveTemporary& temporary, const std::string& contents, std::string* error) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  const char* failed = nullptr;
  int code = 0;
  while (left > 0) {
    const ssize_t n = ::write(temporary.fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = "cannot write";
      code = n < 0 ? errno : ENOSPC;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!failed && ::fsync(temporary.fd) != 0) {
    failed = "cannot sync";
    code = errno;
  }
  const int fd = temporary.fd;
  temporary.fd = -1;
  if (::close(fd) != 0 && !failed) {
    failed = "cannot close";
    code = errno;
  }
  if (!failed) return true;
  if (error) *error = describe_errno(failed, temporary.path, code);
  discard_save_temporary(temporary);
  return false;
}

void discard_save_temporary(SaveTemporary& temporary) {
  if (temporary.fd >= 0) ::close(temporary.fd);
  if (!temporary.path.empty()) ::unlink(temporary.path.c_str());
  temporary.fd = -1;
  temporary.path.clear();
  release_finished_locks();
}
