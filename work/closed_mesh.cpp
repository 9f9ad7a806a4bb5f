// The closed mesh of the work: the block search of the top surface (run
// twice: to mark every block's corners, keeping the blocks on the rim of
// the work so that the bottom can be planned round their faces, and to
// write the blocks with their sides split at the marks), the rim
// triangulation shared by split blocks and the bottom, and the walls under
// the marked points of each edge.
//
// Invariants:
//  - Both block searches see the same heights and flags in the same order,
//    so they grow the same blocks.
//  - Every point of a block (sides included) lies in the block's plane, so
//    splitting a side at a marked point keeps the surface and the volume.
//  - A face is left out of the top only together with the bottom face of
//    the same three corners, so the edges stay paired.
#include "work/closed_mesh.h"

#include <algorithm>
#include <array>

namespace {

enum MeshFlag : uint8_t {
  kMeshUsedFirst = 1,   // the cell is part of a block (first search)
  kMeshCorner = 2,      // the point is a corner of some block
  kMeshUsedSecond = 4,  // the cell is part of a block (second search)
};

// One merged block of the top surface: cells i .. k - 1, j .. m - 1.
struct Block {
  int32_t i, j, k, m;
};

Block grow_block(const MeshGrid& g, const std::vector<uint8_t>& flags, uint8_t used, int32_t i, int32_t j) {
  int32_t k = i + 1, m = j + 1;
  const float a = g.at(i, j), b = g.at(i + 1, j), c = g.at(i, j + 1), d = g.at(i + 1, j + 1);
  auto unused = [&](int32_t p, int32_t q) { return (flags[static_cast<std::size_t>(g.index(p, q))] & used) == 0; };
  if (a == b && a == c && a == d) {
    const float v = a;
    while (k + 1 < g.nx && unused(k, j) && g.at(k + 1, j) == v && g.at(k + 1, m) == v) ++k;
    for (;;) {
      if (!(m < g.ny - 1)) break;
      bool level = true;
      for (int32_t q = i; q <= k && level; ++q) level = g.at(q, m + 1) == v;
      if (!level) break;
      ++m;
    }
  } else if (a == b && c == d) {
    while (k + 1 < g.nx && unused(k, j) && g.at(k + 1, j) == a && g.at(k + 1, m) == g.at(i, m)) ++k;
  } else if (a == c && b == d && m < g.ny - 1) {
    while (m < g.ny - 1 && g.at(i, m + 1) == a && g.at(i + 1, m + 1) == b) ++m;
  }
  return Block{i, j, k, m};
}

void mark_cells(const MeshGrid& g, std::vector<uint8_t>& flags, uint8_t bit, const Block& b) {
  for (int32_t r = b.j; r < b.m; ++r)
    for (int32_t c = b.i; c < b.k; ++c) flags[static_cast<std::size_t>(g.index(c, r))] |= bit;
}

// A rim: the points round a rectangle of the grid counter-clockwise seen
// from above, from its first corner; `at` counts grid steps along the rim.
struct RimPoint {
  int64_t id;
  int32_t at;
};
struct Rim {
  std::vector<RimPoint> points;
  std::array<std::size_t, 4> corner{};  // positions of (i, j), (k, j), (k, m), (i, m)
  int32_t length = 0;
};

// The rim of cells i .. k - 1, j .. m - 1 with the points `keep` accepts on
// its sides and `corner_ids` for its corners in rim order.
template <typename Keep>
void build_rim(const MeshGrid& g, const Block& b, const Keep& keep, const std::array<int64_t, 4>& corner_ids,
               Rim& rim) {
  rim.points.clear();
  const int32_t w = b.k - b.i, h = b.m - b.j;
  rim.length = 2 * (w + h);
  rim.corner[0] = rim.points.size();
  rim.points.push_back({corner_ids[0], 0});
  for (int32_t c = b.i + 1; c < b.k; ++c)
    if (keep(c, b.j)) rim.points.push_back({g.index(c, b.j), c - b.i});
  rim.corner[1] = rim.points.size();
  rim.points.push_back({corner_ids[1], w});
  for (int32_t r = b.j + 1; r < b.m; ++r)
    if (keep(b.k, r)) rim.points.push_back({g.index(b.k, r), w + r - b.j});
  rim.corner[2] = rim.points.size();
  rim.points.push_back({corner_ids[2], w + h});
  for (int32_t c = b.k - 1; c > b.i; --c)
    if (keep(c, b.m)) rim.points.push_back({g.index(c, b.m), w + h + b.k - c});
  rim.corner[3] = rim.points.size();
  rim.points.push_back({corner_ids[3], 2 * w + h});
  for (int32_t r = b.m - 1; r > b.j; --r)
    if (keep(b.i, r)) rim.points.push_back({g.index(b.i, r), 2 * w + h + b.m - r});
}

using Triangle = std::array<int64_t, 3>;

// Triangulates a rim from corner `start` to the opposite corner: one chain
// runs forward (counter-clockwise) over two sides, the other backward over
// the other two, and each triangle takes one edge of a chain and a point of
// the other. A point of one chain never lies on a side of the other (they
// meet only at the two end corners, which take the first and the last
// triangle), so no triangle is degenerate; the rim's V points give V - 2
// triangles. Triangles run counter-clockwise seen from above.
void zip_rim(const Rim& rim, int start, std::vector<Triangle>& out) {
  const std::size_t n = rim.points.size();
  const std::size_t ps = rim.corner[static_cast<std::size_t>(start)];
  const std::size_t pe = rim.corner[static_cast<std::size_t>((start + 2) % 4)];
  auto fwd = [n](std::size_t p) { return (p + 1) % n; };
  auto back = [n](std::size_t p) { return (p + n - 1) % n; };
  const int32_t len = rim.length, s_at = rim.points[ps].at;
  auto fwd_dist = [&](std::size_t p) { return (rim.points[p].at - s_at + len) % len; };
  auto back_dist = [&](std::size_t p) { return (s_at - rim.points[p].at + len) % len; };
  const auto id = [&](std::size_t p) { return rim.points[p].id; };
  std::size_t a = back(ps), b = fwd(ps);
  const std::size_t a_last = fwd(pe), b_last = back(pe);
  out.push_back({id(ps), id(b), id(a)});
  while (a != a_last || b != b_last) {
    const bool forward = a == a_last || (b != b_last && fwd_dist(fwd(b)) <= back_dist(back(a)));
    if (forward) {
      out.push_back({id(b), id(fwd(b)), id(a)});
      b = fwd(b);
    } else {
      out.push_back({id(back(a)), id(a), id(b)});
      a = back(a);
    }
  }
  out.push_back({id(pe), id(a), id(b)});
}

// Which edges of the work a grid point lies on: 1 first row, 2 last
// column, 4 last row, 8 first column; 0 inside or for a bottom corner.
int edge_sides(const MeshGrid& g, int64_t v) {
  if (v < 0 || v >= g.points()) return 0;
  const int64_t i = v % g.nx, j = v / g.nx;
  return (j == 0 ? 1 : 0) | (i == g.nx - 1 ? 2 : 0) | (j == g.ny - 1 ? 4 : 0) | (i == 0 ? 8 : 0);
}

bool at_bottom(const MeshGrid& g, int64_t v) {
  return v >= 0 && v < g.points() && g.at(static_cast<int32_t>(v % g.nx), static_cast<int32_t>(v / g.nx)) == g.bottom;
}

// An edge the bottom could also draw: both ends at the bottom on the rim of
// the work, on no common edge of it.
bool bottom_chord(const MeshGrid& g, int64_t a, int64_t b) {
  const int sa = edge_sides(g, a), sb = edge_sides(g, b);
  return sa != 0 && sb != 0 && (sa & sb) == 0 && at_bottom(g, a) && at_bottom(g, b);
}

void note_bottom_chord(const MeshGrid& g, int64_t a, int64_t b, MeshMarks& marks) {
  if (bottom_chord(g, a, b)) marks.bottom_chords.emplace_back(std::min(a, b), std::max(a, b));
}

bool touches_rim(const MeshGrid& g, const Block& b) {
  return b.i == 0 || b.j == 0 || b.k == g.nx - 1 || b.m == g.ny - 1;
}

using Triple = std::array<int64_t, 3>;

Triple sorted_triple(int64_t a, int64_t b, int64_t c) {
  Triple t{a, b, c};
  std::sort(t.begin(), t.end());
  return t;
}

// All three corners at the bottom on the rim of the work: a face the bottom
// could repeat.
bool bottom_triangle(const MeshGrid& g, const Triangle& t) {
  for (const int64_t v : t)
    if (edge_sides(g, v) == 0 || !at_bottom(g, v)) return false;
  return true;
}

// The faces of a block: true for a quad (no marked point on its sides, its
// corners in `ids`; `out` holds its halves as the STL splits it), else the
// triangles in `out`.
bool block_faces(const MeshGrid& g, const Block& b, const std::vector<uint8_t>& flags, Rim& rim,
                 std::array<int64_t, 4>& ids, std::vector<Triangle>& out) {
  const auto corner = [&](int32_t i, int32_t j) {
    return (flags[static_cast<std::size_t>(g.index(i, j))] & kMeshCorner) != 0;
  };
  ids = {g.index(b.i, b.j), g.index(b.k, b.j), g.index(b.k, b.m), g.index(b.i, b.m)};
  build_rim(g, b, corner, ids, rim);
  out.clear();
  if (rim.points.size() == 4) {
    out.push_back({ids[0], ids[1], ids[3]});
    out.push_back({ids[2], ids[3], ids[1]});
    return true;
  }
  zip_rim(rim, 0, out);
  return false;
}

// Each block of a block search, in the search's order; stops when the sink
// does.
template <typename Each>
void for_each_block(const MeshGrid& g, std::vector<uint8_t>& flags, uint8_t used, const MeshFaceSink* sink,
                    const Each& each) {
  for (int32_t j = 0; j + 1 < g.ny && !(sink && sink->stopped()); ++j) {
    for (int32_t i = 0; i + 1 < g.nx; ++i) {
      if (flags[static_cast<std::size_t>(g.index(i, j))] & used) continue;
      const Block b = grow_block(g, flags, used, i, j);
      mark_cells(g, flags, used, b);
      each(b);
    }
  }
}

bool shared_with_top(const MeshMarks& marks, const Triangle& t) {
  return !marks.bottom_faces_of_top.empty() &&
         std::binary_search(marks.bottom_faces_of_top.begin(), marks.bottom_faces_of_top.end(),
                            sorted_triple(t[0], t[1], t[2]));
}

// Edges of a bottom triangulation that the top surface drew too (four
// faces would meet there), except on faces that the top has with the same
// three corners: those pairs cover the same ground (a cut through) and are
// left out of both.
int count_repeated_edges(const MeshGrid& g, const MeshMarks& marks, const std::vector<Triangle>& faces) {
  int repeated = 0;
  for (const Triangle& t : faces) {
    if (shared_with_top(marks, t)) continue;
    for (std::size_t q = 0; q < 3; ++q) {
      const int64_t a = t[q], b = t[(q + 1) % 3];
      if (bottom_chord(g, a, b) && std::binary_search(marks.bottom_chords.begin(), marks.bottom_chords.end(),
                                                      std::make_pair(std::min(a, b), std::max(a, b))))
        ++repeated;
    }
  }
  return repeated;
}

// The bottom: the rim of the work with the marked points at the bottom on
// its sides, triangulated from the start corner that repeats the fewest top
// edges (the first corner when none does); faces it shares with the top
// are dropped from both.
void plan_bottom(const MeshGrid& g, MeshMarks& marks) {
  const auto wall_foot = [&](int32_t i, int32_t j) {
    return (marks.flags[static_cast<std::size_t>(g.index(i, j))] & kMeshCorner) != 0 && g.at(i, j) == g.bottom;
  };
  const std::array<int64_t, 4> ids{bottom_corner_vertex(g, 0), bottom_corner_vertex(g, 1),
                                   bottom_corner_vertex(g, 3), bottom_corner_vertex(g, 2)};
  Rim rim;
  build_rim(g, Block{0, 0, g.nx - 1, g.ny - 1}, wall_foot, ids, rim);
  int best = -1;
  std::vector<Triangle> tried;
  for (int start = 0; start < 4 && best != 0; ++start) {
    tried.clear();
    zip_rim(rim, start, tried);
    const int repeated = count_repeated_edges(g, marks, tried);
    if (best < 0 || repeated < best) {
      best = repeated;
      marks.bottom_faces = tried;
      marks.bottom_is_quad = start == 0 && rim.points.size() == 4;
    }
  }
  std::vector<Triple> shared;
  std::vector<Triangle> kept;
  for (const Triangle& t : marks.bottom_faces) {
    if (shared_with_top(marks, t)) {
      shared.push_back(sorted_triple(t[0], t[1], t[2]));
    } else {
      kept.push_back(t);
    }
  }
  if (!shared.empty()) marks.bottom_is_quad = false;
  marks.bottom_faces = kept;
  std::sort(shared.begin(), shared.end());
  marks.bottom_faces_of_top = shared;
}

// A point on the walk along a wall: `u` grows along the walk, `z` is the
// height (never below the bottom).
struct WallPoint {
  int64_t id;
  float u, z;
};

// b strictly above the line from a to c (a left of c along the walk).
bool above_chord(const WallPoint& a, const WallPoint& b, const WallPoint& c) {
  const long double cross = (static_cast<long double>(c.u) - a.u) * (static_cast<long double>(b.z) - a.z) -
                            (static_cast<long double>(c.z) - a.z) * (static_cast<long double>(b.u) - a.u);
  return cross > 0;
}

// One stretch of wall: the top points q[s .. t], whose inner points are
// above the bottom, over the bottom edge from `left` to `right` (q[s] or
// q[t] themselves where they lie at the bottom). First every top point
// above the chord of its neighbours is cut off as an ear, which leaves a
// chain that falls to its lowest point and rises after it; the chain's
// falling part is fanned from the left bottom vertex, its rising part from
// the right one, and one triangle joins the lowest point to the bottom
// edge. Triangles run counter-clockwise seen from outside.
void write_wall_stretch(const std::vector<WallPoint>& q, std::size_t s, std::size_t t, int64_t left, int64_t right,
                        std::vector<WallPoint>& chain, MeshFaceSink& sink) {
  chain.clear();
  chain.push_back(q[s]);
  for (std::size_t c = s + 1; c <= t; ++c) {
    while (chain.size() >= 2 && above_chord(chain[chain.size() - 2], chain.back(), q[c])) {
      sink.triangle(chain[chain.size() - 2].id, q[c].id, chain.back().id);
      chain.pop_back();
    }
    chain.push_back(q[c]);
  }
  std::size_t low = 0;
  for (std::size_t c = 1; c < chain.size(); ++c)
    if (chain[c].z <= chain[low].z) low = c;
  for (std::size_t c = 0; c < low; ++c) {
    if (chain[c].id == left) continue;
    sink.triangle(left, chain[c + 1].id, chain[c].id);
  }
  if (chain[low].id != left && chain[low].id != right) sink.triangle(left, right, chain[low].id);
  for (std::size_t c = low; c + 1 < chain.size(); ++c) {
    if (chain[c + 1].id == right) continue;
    sink.triangle(right, chain[c + 1].id, chain[c].id);
  }
}

void write_wall(const MeshGrid& g, const std::vector<WallPoint>& q, int64_t first_corner, int64_t last_corner,
                std::vector<WallPoint>& chain, MeshFaceSink& sink) {
  std::size_t s = 0;
  for (std::size_t t = 1; t < q.size(); ++t) {
    const bool pinched = q[t].z == g.bottom;
    if (!pinched && t + 1 < q.size()) continue;
    const int64_t left = s == 0 ? first_corner : q[s].id;
    const int64_t right = pinched ? q[t].id : last_corner;
    write_wall_stretch(q, s, t, left, right, chain, sink);
    s = t;
  }
}

}  // namespace

int64_t bottom_corner_vertex(const MeshGrid& g, int c) {
  const int32_t i = (c & 1) ? g.nx - 1 : 0, j = (c & 2) ? g.ny - 1 : 0;
  if (g.at(i, j) == g.bottom) return g.index(i, j);
  return g.points() + c;
}

void plan_closed_mesh(const MeshGrid& g, MeshMarks& marks) {
  marks.flags.assign(static_cast<std::size_t>(g.points()), 0);
  marks.bottom_chords.clear();
  marks.bottom_faces_of_top.clear();
  // The blocks on the rim (a few per grid edge) are kept: once every corner
  // is marked, their faces tell the bottom what to avoid.
  std::vector<Block> rim_blocks;
  for_each_block(g, marks.flags, kMeshUsedFirst, nullptr, [&](const Block& b) {
    for (const int64_t p : {g.index(b.i, b.j), g.index(b.k, b.j), g.index(b.i, b.m), g.index(b.k, b.m)})
      marks.flags[static_cast<std::size_t>(p)] |= kMeshCorner;
    if (touches_rim(g, b)) rim_blocks.push_back(b);
  });
  Rim rim;
  std::array<int64_t, 4> ids{};
  std::vector<Triangle> faces;
  for (const Block& b : rim_blocks) {
    const bool quad = block_faces(g, b, marks.flags, rim, ids, faces);
    for (const Triangle& t : faces) {
      for (std::size_t q = 0; q < 3; ++q) note_bottom_chord(g, t[q], t[(q + 1) % 3], marks);
      if (bottom_triangle(g, t)) marks.bottom_faces_of_top.push_back(sorted_triple(t[0], t[1], t[2]));
    }
    // A reader may split a VRML quad along its other diagonal.
    if (quad) note_bottom_chord(g, ids[0], ids[2], marks);
  }
  std::sort(marks.bottom_chords.begin(), marks.bottom_chords.end());
  std::sort(marks.bottom_faces_of_top.begin(), marks.bottom_faces_of_top.end());
  plan_bottom(g, marks);
}

void mesh_top_surface(const MeshGrid& g, MeshMarks& marks, MeshFaceSink& sink) {
  Rim rim;
  std::array<int64_t, 4> ids{};
  std::vector<Triangle> faces;
  for_each_block(g, marks.flags, kMeshUsedSecond, &sink, [&](const Block& b) {
    const bool quad = block_faces(g, b, marks.flags, rim, ids, faces);
    const bool rim_block = touches_rim(g, b);
    if (quad && !(rim_block && (shared_with_top(marks, faces[0]) || shared_with_top(marks, faces[1])))) {
      sink.quad(ids[0], ids[1], ids[2], ids[3]);
      return;
    }
    for (const Triangle& t : faces)
      if (!rim_block || !shared_with_top(marks, t)) sink.triangle(t[0], t[1], t[2]);
  });
}

void mesh_walls(const MeshGrid& g, const MeshMarks& marks, MeshFaceSink& sink) {
  std::vector<WallPoint> q, chain;
  const auto corner = [&](int32_t i, int32_t j) {
    return (marks.flags[static_cast<std::size_t>(g.index(i, j))] & kMeshCorner) != 0;
  };
  const int32_t last_i = g.nx - 1, last_j = g.ny - 1;
  // First row, walked towards +X.
  q.clear();
  for (int32_t i = 0; i <= last_i; ++i)
    if (corner(i, 0)) q.push_back({g.index(i, 0), g.x(i), g.at(i, 0)});
  write_wall(g, q, bottom_corner_vertex(g, 0), bottom_corner_vertex(g, 1), chain, sink);
  // Last column, towards +Y.
  q.clear();
  for (int32_t j = 0; j <= last_j; ++j)
    if (corner(last_i, j)) q.push_back({g.index(last_i, j), g.y(j), g.at(last_i, j)});
  write_wall(g, q, bottom_corner_vertex(g, 1), bottom_corner_vertex(g, 3), chain, sink);
  // Last row, towards -X.
  q.clear();
  for (int32_t i = last_i; i >= 0; --i)
    if (corner(i, last_j)) q.push_back({g.index(i, last_j), -g.x(i), g.at(i, last_j)});
  write_wall(g, q, bottom_corner_vertex(g, 3), bottom_corner_vertex(g, 2), chain, sink);
  // First column, towards -Y.
  q.clear();
  for (int32_t j = last_j; j >= 0; --j)
    if (corner(0, j)) q.push_back({g.index(0, j), -g.y(j), g.at(0, j)});
  write_wall(g, q, bottom_corner_vertex(g, 2), bottom_corner_vertex(g, 0), chain, sink);
}


void mesh_bottom(const MeshGrid& g, const MeshMarks& marks, MeshFaceSink& sink) {
  if (marks.bottom_is_quad) {
    // Seen from below: first X first Y, first X last Y, last X last Y, last
    // X first Y.
    sink.quad(bottom_corner_vertex(g, 0), bottom_corner_vertex(g, 2), bottom_corner_vertex(g, 3),
              bottom_corner_vertex(g, 1));
    return;
  }
  for (const Triangle& t : marks.bottom_faces) sink.triangle(t[0], t[2], t[1]);
}
