// What the output writers share.
#pragma once

#include <string>

#include "core/geometry_types.h"

// The NC file's name (at most 63 characters) with everything after its
// first '.' replaced by `suffix`, or "." and the suffix appended.
std::string replace_after_first_dot(const std::string& nc_path, const std::string& suffix);
// `name` in `folder`, or in the NC program's folder when `folder` is empty.
std::string join_output_folder(const std::string& folder, const std::string& nc_path, const std::string& name);
// Whether two paths name one file (the same inode, or the same absolute
// path when the second does not exist).
bool same_file(const std::string& a, const std::string& b);

// The cut-monitoring file, text or binary by CUT-DATA.
void open_cut_data_file(const std::string& path);
void write_cutdata_record(int removed, int step_index);
void write_cut_data_g92(const Vec3& p, int lathe_factor);
void close_cut_data_file();
