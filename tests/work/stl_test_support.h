// What the STL tests share: meshes built in the test, written in every
// file kind, and a brute-force reference of the heights an import gives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry_types.h"

struct TestFacet {
  std::array<Vec3, 3> v;
  Vec3 normal;  // stored as given (0, 0, 0: none)
};
using TestMesh = std::vector<TestFacet>;

// A facet with the normal of its vertices' order.
TestFacet facet_of(Vec3 a, Vec3 b, Vec3 c);

// File images of a mesh.
std::string stl_text(const TestMesh& mesh, bool crlf = false);
// Binary: the count written is the facets' unless `count` is given.
std::string stl_binary(const TestMesh& mesh, bool big_endian = false, int64_t count = -1);

// The grid a reference is computed on.
struct ReferenceGrid {
  int32_t nx, ny;
  double origin_x, origin_y, origin_z, pitch;
};

// For each grid point the highest height of the facets whose XY triangle
// holds it (within 0.01 mm of a vertex, or on or inside the triangle), the
// plane height from the vertices, origin Z when it lies more than 5 mm
// outside the facet's Z range, else clamped into it; `fill` where none.
// Facets without XY extent or vertical ones are left out, as are repeated
// vertices.
std::vector<double> reference_heights(const TestMesh& mesh, const ReferenceGrid& grid, double fill);

// A closed pyramid: base 0..w x 0..d at z 0, apex (ax, ay, h).
TestMesh pyramid_mesh(double w, double d, double ax, double ay, double h);
// The horizontal square 0..s x 0..s at z as two facets.
TestMesh square_mesh(double s, double z);

// Writes bytes to a file; fails the test when it cannot.
void write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);
