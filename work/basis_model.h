// The Basis Model and the Merge Model: reference height fields held on the
// work's grid, loaded from any model file the program knows (DMF, DMFZ,
// STL, loader plug-ins) and resampled when the file's grid differs; the
// merge of the Merge Model into the work.
//
// Invariants:
//  - The Basis Model counts only on the grid it was made for (counts,
//    origin and pitch): on any other grid the accessor answers none, and
//    the next need reads the model again.
//  - work_grid.basis_model_present is true exactly while its buffer exists.
//  - A compressed model is decompressed in memory; no file is written.
//  - Every failed allocation gives its message and changes nothing; no
//    exception leaves this file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The Basis Model buffer for the current grid: kept when it was made for
// it, else replaced by one of N values (not yet loaded). 1, or 0 when
// memory runs out (the old buffer then freed).
int alloc_basis_model_buffer();
// Frees the Basis Model buffer (none afterwards).
void free_basis_model_buffer();

// Loads `path` as the Merge Model (merge_model.selector 1) or the Basis
// Model (else) onto the work's grid: the kind by the end of the name, DMF
// and DMFZ read straight into the buffer on the same grid and resampled
// otherwise, STL rasterised, loader plug-ins through work_loader_hooks. 1, or 0
// after its message (unknown kinds and unreadable files say nothing).
int load_basis_or_merge_model(const std::string& path);

// The kind of a reference model by the end of its name: 1 DMF (".DMF",
// ".DMFZ"), 2 STL (".STL", its content decides the STL kind later), 6 to 8
// a loader plug-in's extension list, 0 none.
int32_t reference_model_kind_by_name(const std::string& path);

// Linear interpolation of a source grid onto a target grid on the two
// triangles of each source cell (split by the diagonal from (a + 1, m) to
// (a, m + 1)). Every target value is kNoModelData first; only points
// inside the source's box get a value, and none when a corner of their
// triangle has no data. Each interpolated point advances the model
// progress by one when `progress` is set.
void resample_height_grid(int32_t source_nx, int32_t source_ny, double source_origin_x, double source_origin_y,
                          double source_pitch, std::span<const float> source, int32_t target_nx, int32_t target_ny,
                          double target_origin_x, double target_origin_y, double target_pitch,
                          std::span<float> target, bool progress = false);

// Merges merge_model.heights into the current heights: priority 1 raises
// every point strictly below a model height with data; -1 lowers every
// point strictly above a model height not below the origin Z. Changed
// points lose their attribute byte and line tag; work state 2 when one
// changed; top Z and work_definition's maximum Z follow. 1 merged, 0 no
// work or no Merge Model of N values.
int merge_model_into_work(int32_t priority);

// The Basis Model heights for the current grid, or nullptr when none is in
// memory for it.
const float* basis_model_heights_for_grid();
// The Basis Model's file name (the resolved path, else the name); empty:
// none named.
std::string basis_model_file_name();
// Loads the named Basis Model onto the current grid when none is in
// memory for it: 1 when it is there afterwards, else 0.
int ensure_basis_model_loaded();
