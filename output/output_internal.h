// What the output writers share.
#pragma once

#include <cstdio>
#include <string>

#include "core/geometry_types.h"
#include "platform/files.h"

// The NC file's name (at most 63 characters) with everything after its
// first '.' replaced by `suffix`, or "." and the suffix appended.
std::string replace_after_first_dot(const std::string& nc_path, const std::string& suffix);
// `name` in `folder`, or in the NC program's folder when `folder` is empty.
std::string join_output_folder(const std::string& folder, const std::string& nc_path, const std::string& name);
// Whether two paths name one file (the same inode, or the same absolute
// path when the second does not exist).
bool same_file(const std::string& a, const std::string& b);

// Writes `size` bytes to `stream` unless an earlier write of the file
// failed; the first failure (a short write, or the stream's error after
// stdio flushed its buffer) is kept in `failure` and stops the file.
void checked_write(std::FILE* stream, const void* data, std::size_t size, const std::string& path,
                   std::string& failure);
void checked_put(std::FILE* stream, const std::string& text, const std::string& path, std::string& failure);
// Closes `stream` (null after), keeping a failed flush or close in
// `failure`.
void checked_close(std::FILE*& stream, const std::string& path, std::string& failure);
// Opens `path` as the replacement of the file there (the save temporary
// beside it; its folder made when missing, one level); null with `failure`
// set, and the write-protect message, when it cannot.
std::FILE* open_replaced_output(const std::string& path, FileReplacement& replacement, std::string& failure);
// Ends an output: an open replacement is committed over the old file when
// every write went through (else dropped, the old file kept), a plain
// stream closed as checked_close does; null after.
void close_replaced_output(std::FILE*& stream, FileReplacement& replacement, const std::string& path,
                           std::string& failure);
// An output refused because it would be written over the NC program (or
// the other output of the same name): said in the log in batch mode, else
// in a message.
void report_output_over_program(const std::string& name);
// An output left incomplete: the program log, and a message outside batch
// mode, name the file and why.
void report_incomplete_output(const std::string& path, const std::string& failure);

// The cut-monitoring file, text or binary by CUT-DATA.
void open_cut_data_file(const std::string& path);
void write_cutdata_record(int removed, int step_index);
void write_cut_data_g92(const Vec3& p, int lathe_factor);
void close_cut_data_file();
