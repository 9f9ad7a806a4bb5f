// NURBS curves of G06.2 and G132 blocks: reading the curve's lines into
// nurbs_point_list, the B-spline basis, points on the curve and its length.
//
// Invariants once read_nurbs_block returns without an NC error:
//  - 1 <= order <= kMaxNurbsOrder, point_count <= kMaxNurbsPoints,
//    knot_count <= point_count + order;
//  - knots[0..knot_count) never decrease and no value repeats more than
//    `order` times, every weight is finite and above 0;
//  so on every non-empty span the basis sums to 1 and no evaluation divides
//  by zero.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry_types.h"
#include "nc/state.h"  // nurbs_point_list

using NurbsBasis = std::array<double, kMaxNurbsOrder>;

// Sizes the point and knot arrays and sets the allocated flag.
void alloc_nurbs_buffers();
// Frees them and clears the flag (the end of a run or a check run).
void free_nurbs_buffers();

// Reads the curve whose G word ends at `index` of `line` (normally
// nc_reader.line): this line and the following ones (read_next_nc_line)
// until the knots are complete or the data ends. Sets the block's target,
// previous target and moved flag as axis words do, and the block's feed
// from an F on the first line (the modal feed stays). The last line read
// stays in nc_reader.line. Too many points or knots, an order outside
// 1..kMaxNurbsOrder, bad knots or weights set nc_error_code (11 to 14).
void read_nurbs_block(char knot_letter, int32_t index, const std::string& line);

// The `order` basis functions that are non-zero on span i at t: basis[m]
// belongs to control point i - order + 1 + m. A term whose knot difference
// is 0 contributes 0. Returns 1, or 0 (basis all 0) when the span's knots
// lie outside `knots` or the order is outside 1..kMaxNurbsOrder.
int compute_bspline_basis(int32_t order, const std::vector<double>& knots, int32_t span, double t, NurbsBasis& basis);

// The rational point of nurbs_point_list at t on span i. Returns 1, or 0
// when the span is not one of the curve's or the weighted basis sums to 0.
int compute_nurbs_point(int32_t span, double t, Vec3& point);

// The length of span i, [knot i, knot i + 1], as ten chords; 0 for a span
// that is empty or not the curve's.
double compute_nurbs_segment_length(int32_t span);
// The curve's length: its non-empty spans from order - 1 to
// knot_count - order - 1.
double compute_nurbs_length();

// The first and the past-the-last span of the curve: spans first..last-1.
int32_t first_nurbs_span();
int32_t end_nurbs_span();
