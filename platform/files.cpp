// POSIX and std::filesystem backing of the file services.
//
// Every save writes a whole new file through a temporary of
// platform/save_temporaries.h and renames it over its target only when
// every write, the sync and the close succeeded; no save opens an existing
// name for writing, so a link planted beside the target is never followed.
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/save_temporaries.h"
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

void sync_folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Renames a written temporary over `target`; a rename replaces whatever
// name is there (a link included) instead of writing through it. On
// failure the temporary is removed.
bool rename_temporary_over(SaveTemporary& temporary, const std::string& target, std::string* error) {
  if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
    if (error) *error = describe_errno("cannot replace", target);
    discard_save_temporary(temporary);
    return false;
  }
  temporary.path.clear();
  sync_folder_of(target);
  return true;
}

// Writes `contents` whole to a new temporary of `target` and renames it
// over the target.
bool write_through_temporary(const std::string& target, const std::string& contents, std::string* error) {
  SaveTemporary temporary;
  if (!create_save_temporary(target, temporary, error)) return false;
  if (!write_save_temporary(temporary, contents, error)) return false;
  return rename_temporary_over(temporary, target, error);
}

// Makes `backup` hold the file at `path` as it is now. The old backup is
// removed and the file linked at its name; link() refuses a name that
// exists instead of following it, so a link planted there again in between
// stops the backup rather than being written through. Where the file system
// has no hard links, a copy is saved over the backup's name.
bool keep_backup(const std::string& path, const std::string& backup, std::string* error) {
  ::unlink(backup.c_str());
  if (::link(path.c_str(), backup.c_str()) == 0) return true;
  if (errno == EEXIST) {
    if (error) *error = describe_errno("cannot keep the backup", backup);
    return false;
  }
  std::string contents;
  if (!read_whole_file(path, contents)) {
    if (error) *error = describe_errno("cannot read", path);
    return false;
  }
  return write_through_temporary(backup, contents, error);
}

int g_failing_step = kFileStepNone;

// Whether the step is the one a test made fail; it fails once.
bool step_fails(int step) {
  if (g_failing_step != step) return false;
  g_failing_step = kFileStepNone;
  errno = EIO;
  return true;
}

}  // namespace

bool is_symbolic_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void fail_file_step(int step) { g_failing_step = step; }

std::FILE* open_appended_file(const std::string& path, std::string* error) {
  int fd = -1;
  if (!step_fails(kFileStepOpen)) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = errno == ELOOP ? "cannot write " + path + ": it is a symbolic link"
                                       : describe_errno("cannot open", path);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "ab");
  if (!f) {
    if (error) *error = describe_errno("cannot open", path);
    ::close(fd);
  }
  return f;
}

bool replace_file_atomically(const std::string& path, const std::string& contents, std::string* error) {
  return write_through_temporary(path, contents, error);
}

bool begin_file_replacement(const std::string& path, FileReplacement& r, std::string* error) {
  abandon_file_replacement(r);
  if (step_fails(kFileStepOpen)) {
    if (error) *error = describe_errno("cannot create a temporary of", path);
    return false;
  }
  SaveTemporary temporary;
  if (!create_save_temporary(path, temporary, error)) return false;
  std::FILE* f = ::fdopen(temporary.fd, "wb");
  if (!f) {
    if (error) *error = describe_errno("cannot open", temporary.path);
    discard_save_temporary(temporary);
    return false;
  }
  // The stream owns the descriptor, and with it the temporary's lock.
  r.stream = f;
  r.temporary_path = temporary.path;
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
  bool ok = std::fflush(f) == 0 && !std::ferror(f) && !step_fails(kFileStepWrite);
  if (!ok && error) *error = describe_errno("cannot write", r.temporary_path);
  if (ok && (step_fails(kFileStepSync) || ::fsync(::fileno(f)) != 0)) {
    ok = false;
    if (error) *error = describe_errno("cannot sync", r.temporary_path);
  }
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    if (error) *error = describe_errno("cannot close", r.temporary_path);
  }
  if (ok && (step_fails(kFileStepRename) || ::rename(r.temporary_path.c_str(), r.target_path.c_str()) != 0)) {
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
  SaveTemporary fresh;
  if (!create_save_temporary(path, fresh, error)) return false;
  if (!write_save_temporary(fresh, contents, error)) return false;
  // The table stays in place while its backup is made: it is replaced only
  // by the rename of the complete new text.
  if (!keep_backup(path, path + ".bak", error)) {
    discard_save_temporary(fresh);
    return false;
  }
  return rename_temporary_over(fresh, path, error);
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
