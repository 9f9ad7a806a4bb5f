// File services: times, existence, case-insensitive lookup, the program and
// current folders, and replacement of a file that never loses the original.
//
// Paths use '/' between folders. Names from tables written on Windows may
// differ from the file on disk in letter case only; `find_file_ignore_case`
// is how every reader opens such a name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Last-write time in nanoseconds since the epoch; 0 when the file cannot be
// examined.
int64_t file_last_write_time(const std::string& path);
bool file_exists(const std::string& path);
// Size in bytes, -1 when the file cannot be examined.
int64_t file_size(const std::string& path);
bool directory_exists(const std::string& path);
// Whether the name itself is a symbolic link (not followed).
bool is_symbolic_link(const std::string& path);

// The path as given when it names an existing file; otherwise the one entry
// of its folder whose name equals the last component ignoring ASCII case
// (the first in name order when several do); empty when there is none.
std::string find_file_ignore_case(const std::string& path);

// Opens a file for reading, trying the exact name first and then a
// case-insensitive match. Returns nullptr when neither opens.
std::FILE* open_for_reading(const std::string& path, const char* mode = "rb");

// The process's current folder, without a trailing '/' (except the root).
std::string current_directory();
bool change_directory(const std::string& path);
// The folder of the running executable, with a trailing '/'.
std::string program_folder();
// The running executable's path.
std::string program_path();

// Makes a path absolute against the current folder (lexically normalised).
std::string absolute_path(const std::string& path);

bool remove_file(const std::string& path);

// Results of create_file_exclusive and probe_file.
enum FileProbe : int {
  kFileFailed = -1,   // the system refused for another reason (errno tells)
  kFileMissing = 0,   // no such file
  kFilePresent = 1,   // probe: the name exists
  kFileCreated = 2,   // create: made empty now
};
// Creates an empty file only when the name is free (O_CREAT | O_EXCL), so
// that a file another program left or is writing is never truncated.
// kFileCreated, kFilePresent when the name exists, or kFileFailed.
int create_file_exclusive(const std::string& path);
// Whether a name exists: kFilePresent, kFileMissing (ENOENT, the file was
// deleted), or kFileFailed for any other failure to look.
int probe_file(const std::string& path);
bool rename_file(const std::string& from, const std::string& to);

// Writes `contents` to `path` through a new temporary in the same folder
// (platform/save_temporaries.h: a unique name made by O_CREAT | O_EXCL |
// O_NOFOLLOW, locked while it is written; stale ones of the same target are
// cleared first): every write, fsync and the close are checked, and only
// then is the temporary renamed over the target, which gets the permissions
// an ordinary create gives. On failure the target is unchanged, the
// temporary is removed and false is returned with `error` set.
bool replace_file_atomically(const std::string& path, const std::string& contents,
                             std::string* error = nullptr);

// A replacement written as a stream: begin_file_replacement creates a save
// temporary of the target (as replace_file_atomically does; the stream
// holds its lock) and opens `stream` on it; the
// caller writes and checks its writes; commit_file_replacement flushes,
// syncs and closes (each checked) and renames the temporary over the
// target; abandon_file_replacement closes and removes the temporary. After
// either the record is empty again; the target changes only by a commit
// that returns true.
struct FileReplacement {
  std::FILE* stream = nullptr;
  std::string temporary_path;
  std::string target_path;
};
bool begin_file_replacement(const std::string& path, FileReplacement& replacement, std::string* error = nullptr);
bool commit_file_replacement(FileReplacement& replacement, std::string* error = nullptr);
void abandon_file_replacement(FileReplacement& replacement);

// Opens `path` for appending with O_WRONLY | O_APPEND | O_CREAT |
// O_NOFOLLOW (mode 0644 less the umask): a symbolic link at the name is
// refused (ELOOP), never written through. nullptr with `error` set, naming
// the file, when it cannot be opened.
std::FILE* open_appended_file(const std::string& path, std::string* error = nullptr);

// Testing: the steps of a replacement or an appended open a test can make
// fail once. fail_file_step(step) makes the next such step fail as the
// system would (errno EIO); kFileStepNone clears it.
enum FileStep : int {
  kFileStepNone = 0,
  kFileStepOpen = 1,    // begin_file_replacement, open_appended_file
  kFileStepWrite = 2,   // the flush of commit_file_replacement
  kFileStepSync = 3,    // the fsync of commit_file_replacement
  kFileStepRename = 4,  // the rename of commit_file_replacement
};
void fail_file_step(int step);

// Replaces `path` by `contents` keeping the previous file as `path + ".bak"`
// (an older ".bak" is removed first). The new text is first written whole to
// a save temporary of `path`, as replace_file_atomically does. The table
// itself is never absent: the ".bak" is made as a second link (or, where
// the file system has none, a copy saved through a temporary) before the
// temporary is renamed over the table. A link found at the ".bak" name is
// removed, never written through. On any failure the original stays in
// place, the temporary is removed and false is returned with `error` set.
bool replace_file_keeping_backup(const std::string& path, const std::string& contents,
                                 std::string* error = nullptr);

// Reads a whole file; false when it cannot be read.
bool read_whole_file(const std::string& path, std::string& contents);
