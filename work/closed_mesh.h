// The work's height field as a closed mesh of numbered vertices: the top
// surface merged into flat and ruled blocks, four walls down to the bottom
// and the bottom itself. The exports turn the faces into STL facets or VRML
// faces.
//
// Invariants:
//  - Closed: every edge is used by exactly two faces, once in each
//    direction, and every face's corners run counter-clockwise seen from
//    outside. A block side is split at every block corner that lies on it,
//    the walls' tops at the same points, the bottom's sides where a wall
//    meets the bottom, so no vertex lies inside another face's edge.
//  - No face is degenerate: each triangle spans a non-zero area.
//  - Heights below the work's bottom are taken as the bottom (material ends
//    there); a point at the bottom on an edge of the work is where its wall
//    has no height.
//  - Vertex numbers: grid point (i, j) is j * NX + i; N + c (N = NX * NY) is
//    the bottom corner c: 0 (first X, first Y), 1 (last X, first Y), 2 (first
//    X, last Y), 3 (last X, last Y). A corner whose point lies at the bottom
//    is that grid point instead.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// The work as the mesher reads it.
struct MeshGrid {
  int32_t nx = 0, ny = 0;
  double origin_x = 0, origin_y = 0, origin_z = 0, pitch = 0;  // mm
  double max_x = 0, max_y = 0;                                 // mm, origin + (n - 1) x pitch
  float bottom = 0;                                            // mm, origin Z as float32
  const float* h = nullptr;                                    // NX x NY heights, mm
  int64_t index(int32_t i, int32_t j) const { return static_cast<int64_t>(j) * nx + i; }
  int64_t points() const { return static_cast<int64_t>(nx) * ny; }
  // The height of point (i, j), never below the bottom.
  float at(int32_t i, int32_t j) const {
    const float v = h[index(i, j)];
    return v >= bottom ? v : bottom;
  }
  float x(int32_t i) const { return static_cast<float>(origin_x + i * pitch); }
  float y(int32_t j) const { return static_cast<float>(origin_y + j * pitch); }
};

// Where faces go. `quad` is a planar four-cornered face (a top block with
// no point on its sides, or the bottom with none), corners in order round
// it; the STL splits it into (c0, c1, c3) and (c2, c3, c1).
struct MeshFaceSink {
  virtual ~MeshFaceSink() = default;
  virtual void triangle(int64_t a, int64_t b, int64_t c) = 0;
  virtual void quad(int64_t c0, int64_t c1, int64_t c2, int64_t c3) = 0;
  // True once the output failed: the mesher stops early.
  virtual bool stopped() const = 0;
};

// The plan of the mesh, made before any face is written.
struct MeshMarks {
  std::vector<uint8_t> flags;  // per grid point: used and block-corner bits
  // Top edges joining two points at the bottom on different edges of the
  // work (smaller vertex first, sorted): the bottom avoids repeating them.
  std::vector<std::pair<int64_t, int64_t>> bottom_chords;
  // Faces the top surface and the bottom would both draw (three corners at
  // the bottom on the rim of the work, a cut through): left out of both.
  // Sorted vertex triples.
  std::vector<std::array<int64_t, 3>> bottom_faces_of_top;
  // The bottom's triangles, counter-clockwise seen from above (written
  // reversed), or one quad of the four bottom corners.
  std::vector<std::array<int64_t, 3>> bottom_faces;
  bool bottom_is_quad = false;
};

// The plan: each grid row from the first, each unused cell grows a block
// (flat, constant across X or constant along Y, else the cell alone); the
// corners of every block are marked; the bottom is triangulated. Fills
// `marks`; writes nothing.
void plan_closed_mesh(const MeshGrid& g, MeshMarks& marks);
// The top surface: the blocks again in the same order; a block whose sides
// hold no marked point is one quad, any other is split into triangles
// through the points on its sides. After plan_closed_mesh.
void mesh_top_surface(const MeshGrid& g, MeshMarks& marks, MeshFaceSink& sink);
// The four walls, walked round the work counter-clockwise seen from above
// (first row, last column, last row, first column), each from the marked
// points on its edge down to the bottom. After plan_closed_mesh.
void mesh_walls(const MeshGrid& g, const MeshMarks& marks, MeshFaceSink& sink);
// The bottom face, facing down. After plan_closed_mesh.
void mesh_bottom(const MeshGrid& g, const MeshMarks& marks, MeshFaceSink& sink);
// The vertex number of bottom corner c (see above).
int64_t bottom_corner_vertex(const MeshGrid& g, int c);
