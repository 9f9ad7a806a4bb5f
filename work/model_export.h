// The work as a closed triangle mesh for other programs: STL text, STL
// binary little- or big-endian, or a VRML 2.0 IndexedFaceSet, all from one
// mesher that merges flat and ruled regions of the height field into large
// blocks and closes the solid with walls and a bottom (work/closed_mesh.h:
// every edge shared by two faces); and the VRML 2.0 ElevationGrid that lists
// every height.
//
// Invariants:
//  - Files are written through a replacement: every write, the seek back
//    to the facet count, the flush and the close are checked, and the
//    target changes only when all succeeded.
//  - Numbers are written by "%f" in the C locale, whatever the process's.
//  - A count the format cannot hold (a binary facet count beyond 32 bits,
//    VRML indices beyond int32) refuses the export instead of wrapping.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

// Results of the exports.
enum ModelExportResult : int {
  kModelExportOk = 1,
  kModelExportFailed = 0,  // cannot create, a write or the close failed, no work, a size too large
};

// Why the last export failed (empty after a success), for the log.
extern std::string model_export_error;

// Where a mesh goes: bytes gather in `buffer` and go to `stream` in large
// checked writes; `failed` stays set once a write failed.
struct MeshOutput {
  std::FILE* stream = nullptr;
  std::string buffer;
  bool failed = false;
};
// Writes the gathered bytes to the stream; false once any write failed.
bool flush_mesh_output(MeshOutput& out);

// Writes the quad Q0 Q1 Q2 Q3 (Q0 to Q1 along the first direction, Q0 to
// Q2 along the second) as the facets Q0 Q1 Q2 and Q3 Q2 Q1, each with its
// normal computed in double and divided by its length; a facet whose normal
// has length 0 is left out. `facets` counts the facets written.
void write_stl_quad(int32_t kind, MeshOutput& out, const std::array<std::array<float, 3>, 4>& q,
                    uint64_t& facets);

// The closed mesh of the current work to `path`: kind 2 STL text, 3 STL
// binary, 4 STL binary big-endian, 5 VRML IndexedFaceSet (its N + 4 points,
// heights below the bottom written at the bottom; faces as triangles where
// a block's sides are split). Streamed: memory beyond the work is one flag
// byte per grid point and the 1 MB output buffer. ModelExportResult.
int export_work_mesh(int32_t kind, const std::string& path);
// The ElevationGrid of the current work to `path`. ModelExportResult.
int export_work_elevation_grid(const std::string& path);
// By save kind: 6 the ElevationGrid, 2 to 5 the mesh; anything else fails.
int export_work_model(int32_t kind, const std::string& path);

// The message of a failed export, as a failed DMF save shows it ("Write
// Error" / "Disk Over?"); empty for a success.
void model_export_message(int code, std::string& text, std::string& caption);
// The message box of a failed export, top-most, the reason in the program
// log. Nothing for a success.
void report_model_export_result(int code, const std::string& path);
