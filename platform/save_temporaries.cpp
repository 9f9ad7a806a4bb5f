// Creation, writing and clearing of save temporaries. Every look into the
// folder is made relative to one descriptor of it, without following
// links, so a name swapped for a link between two steps is not followed
// either; a temporary is removed only while this process holds its lock.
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

// Whether a temporary whose last write was at `mtime` is past the age at
// which no running save can still own it. A time in the future is fresh.
bool is_stale_time(const struct timespec& mtime, const struct timespec& now) {
  const long long limit = static_cast<long long>(kStaleSaveTemporaryMinutes) * 60;
  return static_cast<long long>(now.tv_sec) - static_cast<long long>(mtime.tv_sec) > limit;
}

// Removes `entry` of the folder `dir` when it is a regular file, stale and
// locked by nobody. The lock is tested on a descriptor opened without
// following links and without blocking (a FIFO put there would otherwise
// hang the open), and only when it is the same file the look found.
bool remove_if_stale(int dir, const char* entry, const struct timespec& now) {
  struct stat seen;
  if (::fstatat(dir, entry, &seen, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(seen.st_mode) || !is_stale_time(seen.st_mtim, now)) return false;
  const int fd = ::openat(dir, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat opened;
  bool removed = false;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == seen.st_dev &&
      opened.st_ino == seen.st_ino && is_stale_time(opened.st_mtim, now) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    removed = ::unlinkat(dir, entry, 0) == 0;
  }
  ::close(fd);
  return removed;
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

int remove_stale_save_temporaries(const std::string& target) {
  const TargetName t = split_target(target);
  if (t.name.empty()) return 0;
  const int dir = ::open(t.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  DIR* listing = ::fdopendir(dir);
  if (!listing) {
    ::close(dir);
    return 0;
  }
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  int removed = 0;
  while (const struct dirent* e = ::readdir(listing)) {
    if (is_save_temporary_of(e->d_name, t.name) && remove_if_stale(dir, e->d_name, now)) ++removed;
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
  remove_stale_save_temporaries(target);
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
    // A file system without locks still gets its save: only the clearing
    // of a save that stalls for minutes would then race it.
    ::flock(fd, LOCK_EX | LOCK_NB);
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
}
