// POSIX and std::filesystem backing of the file services.
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/text.h"

namespace fs = std::filesystem;

int64_t file_last_write_time(const std::string& path) {
  struct stat st;
  std::string actual = find_file_ignore_case(path);
  if (actual.empty() || ::stat(actual.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int create_file_exclusive(const std::string& path) {
  if (path.empty()) return kFileFailed;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return kFileCreated;
  }
  return errno == EEXIST ? kFilePresent : kFileFailed;
}

int probe_file(const std::string& path) {
  struct stat st;
  if (path.empty()) return kFileFailed;
  if (::stat(path.c_str(), &st) == 0) return kFilePresent;
  return errno == ENOENT ? kFileMissing : kFileFailed;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t file_size(const std::string& path) {
  struct stat st;
  std::string actual = find_file_ignore_case(path);
  if (actual.empty() || ::stat(actual.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool directory_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string find_file_ignore_case(const std::string& path) {
  if (path.empty()) return {};
  if (file_exists(path)) return path;
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  if (folder.empty()) folder = "/";
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return {};
  std::error_code ec;
  std::string best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    if (!equals_ignore_case(candidate, name)) continue;
    std::string full = slash == std::string::npos ? candidate : path.substr(0, slash + 1) + candidate;
    if (!file_exists(full)) continue;
    if (best.empty() || full < best) best = full;
  }
  return best;
}

std::FILE* open_for_reading(const std::string& path, const char* mode) {
  std::string actual = find_file_ignore_case(path);
  if (actual.empty()) return nullptr;
  return std::fopen(actual.c_str(), mode);
}

std::string current_directory() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string(".") : p.string();
}

bool change_directory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

std::string program_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string program_folder() {
  std::string path = program_path();
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    std::string cwd = current_directory();
    return cwd.back() == '/' ? cwd : cwd + "/";
  }
  return path.substr(0, slash + 1);
}

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) return path;
  return p.lexically_normal().string();
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool rename_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

std::string describe_errno(const char* what, const std::string& path) {
  return format_c("%s %s: %s", what, path.c_str(), std::strerror(errno));
}

// Writes all bytes to a new file, syncing before the close; removes the file
// when anything fails.
bool write_new_file(const std::string& path, const std::string& contents, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = describe_errno("cannot create", path);
    return false;
  }
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error) *error = describe_errno("cannot write", path);
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    if (error) *error = describe_errno("cannot sync", path);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  if (::close(fd) != 0) {
    if (error) *error = describe_errno("cannot close", path);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

void sync_folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool copy_file_bytes(const std::string& from, const std::string& to, std::string* error) {
  std::string contents;
  if (!read_whole_file(from, contents)) {
    if (error) *error = describe_errno("cannot read", from);
    return false;
  }
  return write_new_file(to, contents, error);
}

}  // namespace

bool replace_file_atomically(const std::string& path, const std::string& contents, std::string* error) {
  std::string temp = path + format_c(".tmp%ld", static_cast<long>(::getpid()));
  if (!write_new_file(temp, contents, error)) return false;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    if (error) *error = describe_errno("cannot replace", path);
    ::unlink(temp.c_str());
    return false;
  }
  sync_folder_of(path);
  return true;
}

bool begin_file_replacement(const std::string& path, FileReplacement& r, std::string* error) {
  abandon_file_replacement(r);
  std::string pattern = path + ".XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = describe_errno("cannot create a temporary beside", path);
    return false;
  }
  // mkostemp makes the file private (0600); a saved file gets the
  // permissions an ordinary create would give it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    if (error) *error = describe_errno("cannot open", pattern);
    ::close(fd);
    ::unlink(pattern.c_str());
    return false;
  }
  r.stream = f;
  r.temporary_path = pattern;
  r.target_path = path;
  return true;
}

bool commit_file_replacement(FileReplacement& r, std::string* error) {
  if (!r.stream) {
    if (error) *error = "no replacement is open";
    return false;
  }
  std::FILE* f = r.stream;
  r.stream = nullptr;
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  if (!ok && error) *error = describe_errno("cannot write", r.temporary_path);
  if (ok && ::fsync(::fileno(f)) != 0) {
    ok = false;
    if (error) *error = describe_errno("cannot sync", r.temporary_path);
  }
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    if (error) *error = describe_errno("cannot close", r.temporary_path);
  }
  if (ok && ::rename(r.temporary_path.c_str(), r.target_path.c_str()) != 0) {
    ok = false;
    if (error) *error = describe_errno("cannot replace", r.target_path);
  }
  if (ok) {
    sync_folder_of(r.target_path);
  } else {
    ::unlink(r.temporary_path.c_str());
  }
  r.temporary_path.clear();
  r.target_path.clear();
  return ok;
}

void abandon_file_replacement(FileReplacement& r) {
  if (r.stream) {
    std::fclose(r.stream);
    r.stream = nullptr;
    ::unlink(r.temporary_path.c_str());
  }
  r.temporary_path.clear();
  r.target_path.clear();
}

bool replace_file_keeping_backup(const std::string& path, const std::string& contents, std::string* error) {
  const std::string fresh = path + ".new";
  const std::string backup = path + ".bak";
  if (!write_new_file(fresh, contents, error)) return false;
  ::unlink(backup.c_str());
  // A second link keeps the table in place while the backup is made; where
  // the file system has no hard links a copy does the same.
  if (::link(path.c_str(), backup.c_str()) != 0 && !copy_file_bytes(path, backup, error)) {
    ::unlink(fresh.c_str());
    return false;
  }
  if (::rename(fresh.c_str(), path.c_str()) != 0) {
    if (error) *error = describe_errno("cannot replace", path);
    ::unlink(fresh.c_str());
    return false;
  }
  sync_folder_of(path);
  return true;
}

bool read_whole_file(const std::string& path, std::string& contents) {
  contents.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) contents.append(buffer, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}
