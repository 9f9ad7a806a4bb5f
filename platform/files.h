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

// Writes `contents` to `path` through a temporary in the same folder: every
// write, the flush, fsync and the close are checked, and only then is the
// temporary renamed over the target. On failure the target is unchanged,
// the temporary is removed and false is returned with `error` set.
bool replace_file_atomically(const std::string& path, const std::string& contents,
                             std::string* error = nullptr);

// A replacement written as a stream: begin_file_replacement creates a
// unique temporary in the target's folder and opens `stream` on it; the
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

// Replaces `path` by `contents` keeping the previous file as `path + ".bak"`
// (an older ".bak" is removed first). The new text is first written whole to
// `path + ".new"`. The table itself is never absent: the ".bak" is made as a
// second link (or a copy) before the ".new" file is renamed over the table.
// On any failure the original stays in place, the ".new" file is removed and
// false is returned with `error` set.
bool replace_file_keeping_backup(const std::string& path, const std::string& contents,
                                 std::string* error = nullptr);

// Reads a whole file; false when it cannot be read.
bool read_whole_file(const std::string& path, std::string& contents);
