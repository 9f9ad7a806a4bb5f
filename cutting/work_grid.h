// Storage of the work grid: allocation (grow-only), release, the memory
// estimate, and the retention and share settings that decide which arrays
// exist and where the shareable ones live.
//
// Invariant: after alloc_work_grid returns 1 every array the settings ask
// for exists with at least the size of the current nx and ny and the current
// pair is one of the two pairs; after it returns 0 no array exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cutting/state.h"

// Allocates, or grows, the arrays of `work_grid` for its current nx and ny;
// with `fill_coordinates` non-zero fills coordinate_table[k] = k * pitch for
// k < max(nx, ny). Sets last_column, last_row and point_count from nx, ny.
// Returns 1 on success; 0 when nx or ny is below 2, the grid has more than
// kMaxWorkPoints points, its estimate exceeds the memory limit, or an
// allocation or shared mapping fails. On 0 every array is released, and
// alloc_failure with alloc_failure_detail say why. Never throws. The caller
// sets `allocated` after success. Changes the generation.
int alloc_work_grid(int fill_coordinates);

// Releases every array (unmapping the shared ones), sets work_state to 0,
// clears `allocated` and the allocated counts. Changes the generation.
void free_work_grid();

// Step of allocation: releases the arrays too small for the current nx and
// ny, judged against the allocated counts.
void free_work_grid_if_grown();

// The pair exchange of an undo: the other pair (the saved state) becomes
// the surface in use and the pair in use becomes the saved state, so a
// second exchange redoes. A private work just makes the other pair current.
// A shared work keeps its mapped pair current and exchanges the contents of
// the two pairs instead: the other instances see only the mappings, and
// pointing the current pair at the private undo pair would silently stop
// the sharing. Changes the generation. Returns 1; 0 when the work keeps no
// undo arrays (nothing changes).
int exchange_current_pair();

// Bytes the work occupies, from nx, ny, the retention flags and the Basis
// Model flag; 0 when work_state is 0.
uint64_t estimate_work_memory();

// [DMFdata] DATA_LEVEL: by its first character, "2" keeps the undo arrays
// and no line tags, "3" the line tags and no undo arrays, "4" neither, any
// other (the default "1") both.
void configure_work_retention(std::string_view data_level_text);

// [DMFdata] SHARE MODE and SHARE NAME; the name is cut to 35 characters.
// Takes effect at the next allocation.
void configure_work_share(bool share_mode_on, std::string_view share_name);

// Debug checker of the record's invariants: 1 when they hold, else 0 with
// the first broken one in `problem`.
int check_work_grid(std::string* problem = nullptr);
