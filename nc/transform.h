// Coordinate transforms of the interpreter: scaling as coordinates are read,
// and the rotations (G68), the mirror image (G51.1) and the length offset
// that make a block's final end point.
#pragma once

#include <array>
#include <cstdint>

#include "core/geometry_types.h"

using AxisTriple = std::array<int32_t, 3>;

// Scales a coordinate of internal axis `axis` about the scaling centre when
// that axis's SCALE EFFECT is on: by the common P factor when it was given,
// else by the axis's own scale.
void scale_axis_value(int axis, double& value);

// out[0], out[1]: the point on the triple's first two axes, scaled unless
// scaling is off, the block is a G92 block or that axis's SCALE EFFECT is
// off; out[2]: the third axis unchanged.
void scale_plane_point(const AxisTriple& axes, const Vec3& point, Vec3& out);

// Rotates a point about a centre given in the triple's order: a plane
// rotation turns the two in-plane coordinates about the centre; a
// three-dimensional one turns them about the origin and then adds the
// centre (its third coordinate to the third axis).
void rotate_point_about_centre(Vec3& point, const AxisTriple& axes, double cosine, double sine, const Vec3& centre);

// Rotates a vector's two components on the triple's first two axes.
void rotate_vector_in_plane(Vec3& v, const AxisTriple& axes, double cosine, double sine);

// The nested rotations (when on), then the mirror image, of one point.
void transform_point(Vec3& point);

// 1 when exactly one of the two in-plane axes of the current plane is
// mirrored.
int is_arc_direction_mirrored();

// Makes the current block's start, end and finished arc centre: the length
// offset, the rotations from the last level to the first and the mirror
// image; resolves a rotation cancel. Runs once per emitted block.
void finish_block_motion();

// transform_point for every control point of nurbs_point_list, in place.
void transform_point_list();
