// The STL CHECK preview: after an STL load every facet of the file is
// drawn into the window image as the closed outline of its three vertices,
// projected with the view, so the user sees the mesh before the repaint
// covers it.
#pragma once

#include <array>
#include <functional>

#include "core/geometry_types.h"

// The three vertices of a facet, mm, absolute.
using FacetVertices = std::array<Vec3, 3>;
// A source of facets: calls its argument once per facet in file order and
// returns 1, or 0 when it cannot read its file.
using FacetSource = std::function<int(const std::function<void(const FacetVertices&)>&)>;

// Draws each facet as the polyline of four points (the first repeated),
// each vertex projected relative to the work origin (project_point_int),
// into the current drawing target or the window image; the message queue
// gets a turn after each facet. Nothing in batch mode or without a window.
// Returns the facets drawn.
int64_t draw_stl_wireframe(const FacetSource& facets);
